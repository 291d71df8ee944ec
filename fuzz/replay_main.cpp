// A plain main over a fuzz target's entry point: replays the family's built-in fixtures
// and every file under the directories named after it, so that the seeds and the kept
// regressions run in every build, with or without libFuzzer.
//   replay_FAMILY [DIR...]
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    const char* family = BRANTOR_FUZZ_FAMILY;
    int runs = 0;
    for (const Fixture& f : ReaderFixtures()) {
        if (std::strcmp(family, "probe") != 0 && std::strcmp(family, f.family) != 0) continue;
        LLVMFuzzerTestOneInput(f.bytes.data(), f.bytes.size());
        ++runs;
    }
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        for (auto& e : std::filesystem::recursive_directory_iterator(argv[i], ec)) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++runs;
        }
    }
    std::printf("replay_%s: %d inputs\n", family, runs);
    return runs > 0 ? 0 : 1;
}
