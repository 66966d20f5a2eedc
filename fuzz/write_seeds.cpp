// Writes the fixtures of the robustness tests (files built with the record
// builder, one or more per subsystem) into a folder, as fuzz seeds.
//
//   fuzz_write_seeds DIR
#include <cstdio>
#include <string>
#include <vector>

#include "test_robustness_fixtures.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_write_seeds DIR\n");
        return 1;
    }
    for (const emftest::Fixture &f : emftest::RobustnessFixtures()) {
        const std::string path = std::string(argv[1]) + "/" + f.name + ".emf";
        FILE *out = std::fopen(path.c_str(), "wb");
        if (out == nullptr ||
            std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) != f.bytes.size() ||
            std::fclose(out) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
