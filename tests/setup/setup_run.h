// Runs the real talvire-setup binary in a directory and collects what it
// printed and how it ended; and the small node pieces the set-up tests share.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ToolRun {
    int exitCode = -1;   // -1 when it was killed
    int signal = 0;      // the signal that killed it
    std::string out, err;
};

struct ToolOptions {
    std::string dir;  // the current directory
    std::vector<std::pair<std::string, std::string>> env;  // besides the test's own
    std::string input;  // standard input
    std::string inputPath;  // standard input opened from this file (a terminal) instead of `input`
    long fileSizeLimit = -1;         // RLIMIT_FSIZE in bytes; -1: none
    bool ignoreFileSizeSignal = false;  // SIGXFSZ ignored: writes past the limit fail instead
    bool asUnprivilegedUser = false;    // when the test runs as root, run as "nobody"
};

// The settings the checker notes are left out of the environment (and
// WCNODEID), unless env gives them.  A run still going after 60 s (an open
// that waits for ever) is killed: signal SIGKILL.
ToolRun RunSetup(const std::vector<std::string>& args, const ToolOptions& options);

std::string SetupBinary();
