// What the fuzz targets share: the door's ways out turned into an
// exception that the target catches (the real ones end the process), and a
// private working directory for the files the readers read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Thrown by ErrorHandler, EndProgram and HaltWithCode in the fuzz build.
struct DoorEnded {
    int errorNumber = 0;  // 0 for a halt or stop
};

// Makes (once) a fresh directory under /tmp and moves into it.
void EnterFuzzDirectory();
// Writes the bytes to a file of that name in the current directory.
void WriteFuzzFile(const std::string& name, const uint8_t* data, size_t size);
// Aborts (a crash for the fuzzer) when a condition the door relies on fails.
void Require(bool condition, const char* what);
// No line the text reader hands out may hold a line end or a NUL.
bool IsCleanLine(const std::string& line);

// The caller's line in the fuzz build.  The script's bytes arrive in bursts
// cut at LinePause (the byte itself is not delivered): the first burst at
// once, each further one when the door waits.  Once the door has read the
// whole script the carrier drops.  The clock starts at startMilliseconds
// after midnight and moves only while the door waits.
constexpr char LinePause = '\xfe';
void FeedLine(const std::string& script, long startMilliseconds);
// Everything the door sent on the line since FeedLine (the first 64 KB).
const std::string& LineSent();
