// A fresh directory for one test, removed with all it holds when the test
// leaves the scope, also when a failed ASSERT ends it early.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

struct TestDirectory {
    std::string path;      // empty when it could not be made
    std::string previous;  // the current directory before Enter

    // `pattern` ends in XXXXXX, as mkdtemp has it.
    explicit TestDirectory(std::string pattern) {
        if (mkdtemp(pattern.data())) path = pattern;
        EXPECT_FALSE(path.empty()) << pattern;
    }
    TestDirectory(const TestDirectory&) = delete;
    TestDirectory& operator=(const TestDirectory&) = delete;

    // Makes it the current directory until the test leaves the scope.
    bool Enter() {
        std::error_code ec;
        previous = std::filesystem::current_path(ec).string();
        return !ec && chdir(path.c_str()) == 0;
    }

    ~TestDirectory() {
        if (!previous.empty()) {
            EXPECT_EQ(chdir(previous.c_str()), 0) << previous;
        }
        if (path.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        EXPECT_FALSE(ec) << path << ": " << ec.message();
    }
};
