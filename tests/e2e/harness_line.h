// A caller's line on a real pseudo-terminal, for the tests that play the
// door themselves: the simulated caller serves the master side, the test
// (or a program it starts, such as the protocol driver) uses the slave.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "simcaller.h"

struct Line {
    int slave = -1;
    std::string path;
    std::unique_ptr<SimCaller, void (*)(SimCaller*)> caller{nullptr, nullptr};

    explicit Line(const CallerProfile& profile) {
        int master = -1;
        if (!OpenCallerLine(master, slave, path)) return;
        caller = StartSimCaller(master, profile);
    }
    ~Line() {
        caller.reset();
        if (slave >= 0) close(slave);
    }
    void Send(const std::string& bytes) const {
        ASSERT_EQ(write(slave, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the caller's terminal answers within `seconds` (stops early
    // once `expected` bytes have come).
    std::string Read(double seconds, size_t expected = 1 << 20) const {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (got.size() < expected) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0) break;
            pollfd p{slave, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) break;
            char buf[4096];
            ssize_t n = read(slave, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
};
