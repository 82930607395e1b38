// Runs documented commands and scripts as a user would type them: through
// /bin/sh, in a chosen directory, with standard input from /dev/null (no
// terminal), standard output and error captured together.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct CommandResult {
    int exitCode = -1;  // 128 + signal when killed
    std::string output;
};

CommandResult RunShell(const std::string& command, const std::string& dir,
                       const std::vector<std::pair<std::string, std::string>>& env = {});

// The source tree and the build directory these tests were built from.
std::string SourceDir();
std::string BuildDir();
