// RunProgram with small programs of our own: results as the door reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <ftw.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform.h"
#include "toolbox.h"

namespace {

class Programs : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char name[] = "/tmp/talvire-run-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        nftw(dir.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
    std::string Script(const std::string& name, const std::string& body, mode_t mode = 0755) {
        std::string path = dir + "/" + name;
        FILE* f = fopen(path.c_str(), "w");
        fprintf(f, "#!/bin/sh\n%s\n", body.c_str());
        fclose(f);
        chmod(path.c_str(), mode);
        return path;
    }
};

TEST_F(Programs, ResultWords) {
    struct Case {
        std::string name, body;
        mode_t mode;
        uint16_t result;
    } cases[] = {
        {"ok.sh", "exit 0", 0755, 0},
        {"three.sh", "exit 3", 0755, 3},
        {"killed.sh", "kill -9 $$", 0755, 256 + 9},     // ended by a signal: kind 1
        {"plain.txt", "exit 0", 0644, 5},               // not executable: access denied
    };
    for (auto& c : cases) EXPECT_EQ(RunProgram(Script(c.name, c.body, c.mode), {}), c.result) << c.name;
    EXPECT_EQ(RunProgram(dir + "/absent.exe", {"a", "b"}), 2);          // file not found
    EXPECT_EQ(RunProgram(dir + "/nodir/absent.exe", {}), 3);       // path not found
    EXPECT_EQ(RunProgram(dir, {}), 5);                             // a directory
    EXPECT_EQ(RunProgram("", {}), 2);
    std::string garbage = dir + "/garbage.exe";
    FILE* f = fopen(garbage.c_str(), "w");
    fputs("MZ not an ELF", f);
    fclose(f);
    chmod(garbage.c_str(), 0755);
    EXPECT_EQ(RunProgram(garbage, {}), 11);                        // invalid format
}

// The tail is split on blanks; a word added after that (a name the door
// resolved) stays one argument, blanks and all.
TEST_F(Programs, WordsAsArgumentsNoShellNoLengthCut) {
    std::string out = dir + "/args.out";
    std::string program = Script("args.sh", "for a in \"$@\"; do echo \"[$a]\"; done > " + out);
    std::string longName = "/" + std::string(200, 'n') + "/file.lst";
    CommandWords words = TailWords("  port \t 1 pB1024 sz @" + longName + " $HOME;x ");
    words.push_back("@/srv/my bbs/work/2715.LST");
    EXPECT_EQ(RunProgram(program, words), 0);
    FILE* f = fopen(out.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string got;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) got.append(buf, n);
    fclose(f);
    EXPECT_EQ(got, "[port]\n[1]\n[pB1024]\n[sz]\n[@" + longName + "]\n[$HOME;x]\n[@/srv/my bbs/work/2715.LST]\n");
}

TEST_F(Programs, FoundThroughTheDosNameResolver) {
    Script("Driver.SH", "exit 7");
    std::string dosDir = dir;
    for (char& c : dosDir)
        if (c == '/') c = '\\';
    EXPECT_EQ(RunProgram(dosDir + "\\DRIVER.sh", {}), 7);
}

// The BBS ends the door while an outside program runs: the program gets
// SIGTERM, and SIGKILL when it ignores that, and the door waits for it, so
// nothing is left behind.
TEST_F(Programs, HangUpWhileWaitingEndsTheProgramToo) {
    const struct {
        const char* body;
        uint16_t result;
    } cases[] = {
        {"", 256 + SIGTERM},
        {"trap '' TERM", 256 + SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        std::string ready = dir + "/ready";
        unlink(ready.c_str());
        std::string program = Script("long.sh", std::string(c.body) + "\n: > " + ready + "\nexec sleep 30");
        int result[2];
        ASSERT_EQ(pipe(result), 0);
        pid_t door = fork();
        ASSERT_GE(door, 0);
        if (door == 0) {
            PlatformStart();
            (void)!write(result[1], "s", 1);
            uint16_t word = RunProgram(program, {});
            (void)!write(result[1], &word, sizeof word);
            _exit(0);
        }
        char started;
        ASSERT_EQ(read(result[0], &started, 1), 1);
        for (int i = 0; i < 1000 && access(ready.c_str(), F_OK) != 0; i++) usleep(10000);
        kill(door, SIGTERM);
        uint16_t word = 0;
        ASSERT_EQ(read(result[0], &word, sizeof word), (ssize_t)sizeof word);
        EXPECT_EQ(word, c.result);
        waitpid(door, nullptr, 0);
        close(result[0]);
        close(result[1]);
    }
}

}  // namespace
