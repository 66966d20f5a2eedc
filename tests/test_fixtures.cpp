// The bundled sample stays what the builder writes, and reads to its end.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "recording.h"
#include "sample.h"

TEST(Fixtures, SampleIsUpToDate) {
    std::ifstream in(EMF_SOURCE_DIR "/tests/fixtures/sample.emf", std::ios::binary);
    ASSERT_TRUE(in) << "tests/fixtures/sample.emf is missing; run emf_make_sample";
    // The empty braces make an end-of-stream iterator, so the vector takes every byte of the file;
    // binary mode above keeps those bytes untranslated, as the exact comparison needs.
    std::vector<uint8_t> committed{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(committed, emftest::SampleEmf())
        << "regenerate with: build/bin/emf_make_sample tests/fixtures/sample.emf";
}

TEST(Fixtures, SampleReadsToItsEnd) {
    // Runs on the bytes in memory, so a stale or missing sample file cannot fail this test.
    auto run = emftest::RunBytes(emftest::SampleEmf());
    EXPECT_EQ(run.result.status, emfhost::RunResult::Status::Ok) << run.result.Describe();
}
