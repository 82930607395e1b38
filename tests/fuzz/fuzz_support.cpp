// The helpers every fuzz target shares.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

// ------------------------------------------------------------ helpers
void EnterFuzzDirectory() {
    static std::string dir;
    if (!dir.empty()) return;
    char pattern[] = "/tmp/talvire-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    dir = pattern;
    if (chdir(dir.c_str()) != 0) std::abort();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    });
}

void WriteFuzzFile(const std::string& name, const uint8_t* data, size_t size) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), (std::streamsize)size);
    if (!out) std::abort();
}

void Require(bool condition, const char* what) {
    if (condition) return;
    fprintf(stderr, "fuzz: broken expectation: %s\n", what);
    std::abort();
}

bool IsCleanLine(const std::string& line) {
    return line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}
