// Runs documented commands and scripts as a user would type them: through
// /bin/sh, in a chosen directory, with standard input from /dev/null (no
// terminal), standard output and error captured together.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "simcaller.h"

struct CommandResult {
    int exitCode = -1;  // 128 + signal when killed
    std::string output;
};

CommandResult RunShell(const std::string& command, const std::string& dir,
                       const std::vector<std::pair<std::string, std::string>>& env = {});

// The source tree and the build directory these tests were built from.
std::string SourceDir();
std::string BuildDir();

// A program started with a pseudo-terminal as its standard input, output
// and error, the way a BBS starts a door on the caller's line; the
// simulated caller serves the other side.
struct LineRun {
    pid_t pid = -1;
    std::unique_ptr<SimCaller, void (*)(SimCaller*)> caller{nullptr, nullptr};
};
bool StartOnLine(LineRun& run, const std::vector<std::string>& argv, const std::string& dir,
                 const CallerProfile& profile);
// Waits for the program to end; -1 on time-out (the program is then killed).
int WaitForLineRun(LineRun& run, double seconds);
