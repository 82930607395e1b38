// Helpers for the start-up unit tests: a private working directory, small
// files, a pseudo-terminal to stand for a COM port, and a way to see the
// console of a run that ends the process.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform.h"
#include "session.h"
#include "talvire.h"

// Removes, when the process ends, the directories that this very process
// made: a death test's child ends inside the door's own exit and never
// runs the destructor of the directory it made for itself.
inline void RemoveAtExit(const std::string& path) {
    static std::vector<std::pair<pid_t, std::string>> made;
    static bool registered = false;
    made.emplace_back(getpid(), path);
    if (!registered) {
        registered = true;
        atexit([] {
            for (const auto& [pid, dir] : made) {
                std::error_code ec;
                if (pid == getpid()) std::filesystem::remove_all(dir, ec);
            }
        });
    }
}

// A fresh directory that is the current directory for the test's life.
struct WorkDirectory {
    std::string path;
    std::string previous;
    WorkDirectory() {
        char pattern[] = "/tmp/talvire-startup-XXXXXX";
        path = mkdtemp(pattern);
        RemoveAtExit(path);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(path);
    }
    ~WorkDirectory() {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(path);
    }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path + "/" + name, std::ios::binary) << bytes;
    }
    bool Has(const std::string& name) const { return std::filesystem::exists(path + "/" + name); }
};

// A pseudo-terminal pair; the slave's name is what a COM port stands for.
struct PseudoLine {
    int master = -1, slave = -1;
    std::string slaveName;
    PseudoLine() {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) slaveName = name;
    }
    ~PseudoLine() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
};

// Writes the console's rows to standard error when the process ends, so
// that a death test can match what the sysop would have seen.
inline void ShowConsoleOnExit() {
    static auto dump = [] {
        for (int r = 1; r <= 25; r++) {
            std::string row;
            for (int c = 1; c <= 80; c++) row += (char)ConsoleCellAt(r, c).character;
            row.erase(row.find_last_not_of(' ') + 1);
            if (!row.empty()) fprintf(stderr, "[%s]\n", row.c_str());
        }
    };
    std::atexit([] { dump(); });
}

// Standard output that is no terminal, whatever runs the tests: the
// console is then never drawn, and the door's last lines are also written
// to standard error (ConsoleBeginReport), where a death test sees them.
inline void ConsoleOnNoTerminal() {
    FILE* none = fopen("/dev/null", "w");
    if (none != nullptr) dup2(fileno(none), STDOUT_FILENO);
}

// The statement ends the process with exit code 0 and the console then
// shows text matching the pattern (POSIX extended regular expression).
#define EXPECT_ENDS_SHOWING(statement, pattern) \
    EXPECT_EXIT(                                \
        {                                       \
            ConsoleOnNoTerminal();              \
            InstallErrorHandler();              \
            ShowConsoleOnExit();                \
            statement;                          \
        },                                      \
        ::testing::ExitedWithCode(0), pattern)
