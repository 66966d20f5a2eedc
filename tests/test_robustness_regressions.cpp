// Replays every input saved in tests/regressions/ (inputs the fuzz targets
// once failed on, minimised) through the paths of all three fuzz targets,
// under the heap books: no crash (the sanitizer build watches memory), no
// module block left after the closing calls, and no allocation beyond what
// the input can justify.  A new finding is added here as a file, named
// <target>-<what>.emf.
#include "test_robustness_heap.h"

#include <algorithm>
#include <filesystem>

#include "../fuzz/fuzz_driver.h"

using namespace emftest;
using namespace emftest::heap;

namespace {

std::vector<std::string> RegressionFiles() {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    for (const fs::directory_entry &e :
         fs::directory_iterator(fs::path(EMF_SOURCE_DIR) / "tests" / "regressions", ec))
        if (e.path().extension() == ".emf") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

using Target = void (*)(const emfhost::Module &, const uint8_t *, size_t, const emffuzz::Hooks *);

TEST(Regressions, EverySavedInputReplaysCleanlyOnEveryPath) {
    const std::vector<std::string> files = RegressionFiles();
    ASSERT_FALSE(files.empty()) << "tests/regressions/ holds the fuzz findings";
    const struct {
        const char *name;
        Target run;
    } targets[] = {{"lifecycle", &emffuzz::Lifecycle},
                   {"snapshots", &emffuzz::Snapshots},
                   {"substreams", &emffuzz::Substreams}};
    for (const std::string &path : files) {
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        for (const auto &t : targets) {
            SCOPED_TRACE(std::filesystem::path(path).filename().string() + " on the " + t.name +
                         " path");
            Arm(0);
            t.run(M(), bytes.data(), bytes.size(), nullptr);
            Disarm();
            EXPECT_EQ(gBooks.liveBlocks, 0u) << "module blocks left after the closing calls";
            EXPECT_LE(gBooks.largest, emffuzz::AllocationBound(bytes.size()));
        }
    }
}

} // namespace
