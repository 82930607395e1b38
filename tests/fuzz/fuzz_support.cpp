// The fuzz build leaves out the program's spine (src/main/talvire.cpp),
// whose ways out end the process, and the console, clock, speaker and
// serial line, which the readers only report through.  Everything the
// readers themselves use (file names, text and record files, number
// reading) is the door's own code.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform.h"
#include "session.h"
#include "talvire.h"
#include "toolbox.h"

SessionFacts Session;

// ------------------------------------------------------ the ways out
void ErrorHandler(int errorNumber, int) {
    CloseAllFiles();
    throw DoorEnded{errorNumber};
}
void EndProgram() {
    CloseAllFiles();
    throw DoorEnded{};
}
void HaltWithCode(const std::string&) { EndProgram(); }
// The call log of the ways out stays off: fuzzing writes no log.
void LogEnd(const std::string&) {}

// -------------------------------------------- console, clock, speaker
// The readers' console lines are checked for what they may hold, then
// dropped.
void ConsoleClear() {}
void ConsoleColour(int foreground, int background) {
    Require(foreground >= 0 && foreground <= 15 && background >= 0 && background <= 7, "colour");
}
void ConsoleLocate(int row, int column) {
    Require(row >= 1 && row <= 25 && column >= 1 && column <= 80, "cursor");
}
void ConsolePrint(const std::string&) {}
void ConsolePrintLine(const std::string&) {}
void TickDelay(int) {}
void SoundEffect(int) {}

// ------------------------------------------------------- serial line
// Only what OpenCallerPort passes is of interest; nothing is opened.
static OpenPortRecord lastOpen;
void OpenPort(int16_t port, int16_t& irq, int16_t dataBits, int16_t parity, int32_t speed,
              int16_t flowControl, int16_t accessMode) {
    lastOpen = OpenPortRecord{true, port, irq, dataBits, parity, speed, flowControl, accessMode, ""};
}
void ClosePort() {}
const OpenPortRecord& LastOpenPort() { return lastOpen; }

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
