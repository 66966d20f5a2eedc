// Pins the traces of the whole shared corpus to one digest, so that work on
// the input path or the record loop can show that no output changed.
//
// The digest covers, for every .emf under the corpus (sorted by relative
// path): "== PATH\n", the trace as `emfhost trace` prints it, and
// "-- RESULT\n" (the run's one-line result, "ok" or the abort).  The
// expected value is tests/fixtures/corpus-trace.sha256; the traces change
// legitimately while record handlers are added, so a mismatch prints the
// new digest and scripts/update-trace-digest.sh rewrites the file.
//
// Environment: EMF_TRACE_DIGEST_WRITE=FILE writes the computed digest to
// FILE (the update script); EMF_TRACE_DIGEST_DUMP=FILE writes the hashed
// text itself, for a diff between two builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <emfhost/host.h>
#include <emfhost/trace_sink.h>

namespace {

namespace fs = std::filesystem;

// SHA-256 (FIPS 180-4), streamed.
class Sha256 {
  public:
    void Update(const void *data, size_t size) {
        const auto *p = static_cast<const uint8_t *>(data);
        length_ += size;
        while (size > 0) {
            const size_t n = std::min(size, sizeof block_ - used_);
            std::memcpy(block_ + used_, p, n);
            used_ += n;
            p += n;
            size -= n;
            if (used_ == sizeof block_) {
                Compress(block_);
                used_ = 0;
            }
        }
    }
    void Update(const std::string &s) { Update(s.data(), s.size()); }

    std::string HexDigest() {
        const uint64_t bits = length_ * 8;
        const uint8_t one = 0x80, zero = 0;
        Update(&one, 1);
        while (used_ != 56)
            Update(&zero, 1);
        uint8_t tail[8];
        for (int i = 0; i < 8; ++i)
            tail[i] = uint8_t(bits >> (56 - 8 * i));
        Update(tail, 8);
        static const char kHex[] = "0123456789abcdef";
        std::string out;
        for (uint32_t word : h_)
            for (int shift = 28; shift >= 0; shift -= 4)
                out += kHex[(word >> shift) & 0xF];
        return out;
    }

  private:
    static uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    void Compress(const uint8_t *b) {
        static const uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
            0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
            0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
            0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
            0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
            0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
            0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
            0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
            0xc67178f2};
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(b[4 * i]) << 24 | uint32_t(b[4 * i + 1]) << 16 |
                   uint32_t(b[4 * i + 2]) << 8 | b[4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h_[0], bb = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6],
                 h = h_[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 =
                h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const uint32_t t2 =
                (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & bb) ^ (a & c) ^ (bb & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = bb;
            bb = a;
            a = t1 + t2;
        }
        const uint32_t add[8] = {a, bb, c, d, e, f, g, h};
        for (int i = 0; i < 8; ++i)
            h_[i] += add[i];
    }

    std::array<uint32_t, 8> h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t block_[64] = {};
    size_t used_ = 0;
    uint64_t length_ = 0;
};

TEST(Sha256, KnownDigests) {
    const std::pair<std::string, const char *> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000, 'a'),
         "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const auto &[text, digest] : cases) {
        Sha256 h;
        h.Update(text);
        EXPECT_EQ(h.HexDigest(), digest) << text.size() << " bytes";
    }
}

// Every .emf under the corpus, relative to it, sorted; empty when absent.
std::vector<fs::path> CorpusFiles(const fs::path &corpus) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(corpus, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".emf")
            files.push_back(fs::relative(it->path(), corpus));
    std::sort(files.begin(), files.end());
    return files;
}

// The trace of one file and the run's result line.
std::string TraceOf(const emfhost::Module &module, const fs::path &path,
                    const emfhost::RunOptions &run, const emfhost::TraceOptions &trace) {
    std::string error;
    auto file = emfhost::OpenPath(path.string(), &error);
    if (file == nullptr) return "cannot open: " + error;
    emfhost::TraceSink sink(nullptr, trace);
    const emfhost::RunResult r = emfhost::RunFile(module, *file, sink, run);
    return sink.text() + "-- " + r.Describe() + "\n";
}

std::string ReadFirstWord(const fs::path &path) {
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

TEST(TraceDigest, CorpusTracesMatchThePinnedDigest) {
    const fs::path corpus = EMF_CORPUS_DIR;
    const std::vector<fs::path> files = CorpusFiles(corpus);
    if (files.empty()) GTEST_SKIP() << "no corpus at " << corpus;
    std::string error;
    auto module = emfhost::Module::Load(nullptr, &error);
    ASSERT_NE(module, nullptr) << error;

    const char *dumpPath = std::getenv("EMF_TRACE_DIGEST_DUMP");
    std::ofstream dump;
    if (dumpPath != nullptr && *dumpPath != '\0') dump.open(dumpPath, std::ios::binary);
    Sha256 digest;
    for (const fs::path &rel : files) {
        const std::string text =
            "== " + rel.generic_string() + "\n" + TraceOf(*module, corpus / rel, {}, {});
        digest.Update(text);
        if (dump.is_open()) dump << text;
    }
    const std::string actual = digest.HexDigest();

    if (const char *out = std::getenv("EMF_TRACE_DIGEST_WRITE"); out != nullptr && *out != '\0') {
        std::ofstream(out) << actual << "\n";
        std::printf("wrote %s to %s (%zu files)\n", actual.c_str(), out, files.size());
        return;
    }
    const fs::path pinned = fs::path(EMF_SOURCE_DIR) / "tests/fixtures/corpus-trace.sha256";
    const std::string expected = ReadFirstWord(pinned);
    EXPECT_EQ(actual, expected)
        << "the traces of the " << files.size() << " corpus files changed.\n"
        << "new digest: " << actual << "\n"
        << "If the change is intended (a handler landed), run scripts/update-trace-digest.sh;\n"
        << "to see what changed, diff the EMF_TRACE_DIGEST_DUMP files of two builds.";
}

// The input buffer's size and the stop policy decide only how the work is
// cut into host calls, never what comes out: a 1 KiB buffer (a refill inside
// almost every large record) with a return after every break gives the
// default run's trace, file by file.
TEST(TraceDigest, CorpusTracesDoNotDependOnBufferOrStops) {
    const fs::path corpus = EMF_CORPUS_DIR;
    const std::vector<fs::path> files = CorpusFiles(corpus);
    if (files.empty()) GTEST_SKIP() << "no corpus at " << corpus;
    std::string error;
    auto module = emfhost::Module::Load(nullptr, &error);
    ASSERT_NE(module, nullptr) << error;
    emfhost::TraceOptions noAnswers;
    noAnswers.breakAnswers = false;
    emfhost::RunOptions cut;
    cut.bufferKb = 1;
    cut.policy = emfhost::StopPolicy::EveryBreak;
    for (const fs::path &rel : files) {
        const std::string whole = TraceOf(*module, corpus / rel, {}, noAnswers);
        const std::string pieces = TraceOf(*module, corpus / rel, cut, noAnswers);
        if (whole == pieces) continue;
        const auto diff = std::mismatch(whole.begin(), whole.end(), pieces.begin(), pieces.end());
        const size_t at = size_t(diff.first - whole.begin());
        const size_t line = size_t(std::count(whole.begin(), diff.first, '\n')) + 1;
        ADD_FAILURE() << rel << ": the traces differ from line " << line
                      << ":\n  default: " << whole.substr(at - std::min<size_t>(at, 40), 120)
                      << "\n  1 KiB:   " << pieces.substr(at - std::min<size_t>(at, 40), 120);
    }
}

} // namespace
