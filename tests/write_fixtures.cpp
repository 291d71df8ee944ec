// brantor-fixtures DIR: writes every reader fixture to DIR/FAMILY/NAME (the fuzzers'
// seeds, the CLI test's pictures).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: brantor-fixtures DIR\n");
        return 2;
    }
    for (const Fixture& f : ReaderFixtures()) {
        std::filesystem::path dir = std::filesystem::path(argv[1]) / f.family;
        std::filesystem::create_directories(dir);
        std::ofstream out(dir / f.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.bytes.data()), (std::streamsize)f.bytes.size());
        if (!out) return 1;
    }
    return 0;
}
