// RunProgram with small programs of our own: results as the door reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <ftw.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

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

    // RunProgram in a process of its own that stands for the door: it
    // writes "s" once started, then the result word.
    struct DoorProcess {
        pid_t pid = -1;
        int pipe[2] = {-1, -1};
    };
    DoorProcess RunInDoorProcess(const std::string& program, bool childSignalIgnored) {
        DoorProcess door;
        if (pipe(door.pipe) != 0) return door;
        door.pid = fork();
        if (door.pid == 0) {
            PlatformStart();
            if (childSignalIgnored) signal(SIGCHLD, SIG_IGN);
            (void)!write(door.pipe[1], "s", 1);
            uint16_t word = RunProgram(program, {});
            (void)!write(door.pipe[1], &word, sizeof word);
            _exit(0);
        }
        char started = 0;
        if (door.pid < 0 || read(door.pipe[0], &started, 1) != 1) door.pid = -1;
        return door;
    }
    uint16_t ResultWord(DoorProcess& door) {
        uint16_t word = 0xFFFF;
        if (read(door.pipe[0], &word, sizeof word) != (ssize_t)sizeof word) word = 0xFFFF;
        waitpid(door.pid, nullptr, 0);
        close(door.pipe[0]);
        close(door.pipe[1]);
        return word;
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

// A program given a report channel finds it named in TALVIRE_REPORT, a
// pipe; each line it writes there, and a last one without its LF, is
// handed over in order, a line longer than any record is dropped.  A
// program given none never sees the door's own setting.
std::vector<std::string> reports;
void TakeReport(const std::string& record) { reports.push_back(record); }

TEST_F(Programs, AReportChannelHandsOverEachLine) {
    setenv("TALVIRE_REPORT", "fd:1", 1);
    std::string program = Script("report.sh",
                                 "n=${TALVIRE_REPORT#fd:}\n"
                                 "[ -p /dev/fd/$n ] || exit 9\n"
                                 "printf 'file 1 10 A B\\nsent 1 ' >&$n; sleep 0.2; printf '5 100\\n' >&$n\n"
                                 "head -c 5000 /dev/zero | tr '\\0' x >&$n; printf '\\nlast' >&$n");
    ProgramHandles handles;
    handles.onReport = TakeReport;
    reports.clear();
    EXPECT_EQ(RunProgram(program, {}, handles), 0);
    EXPECT_EQ(reports, (std::vector<std::string>{"file 1 10 A B", "sent 1 5 100", "last"}));
    EXPECT_EQ(RunProgram(Script("none.sh", "[ -z \"$TALVIRE_REPORT\" ]"), {}), 0);
    unsetenv("TALVIRE_REPORT");
}

TEST_F(Programs, FoundThroughTheDosNameResolver) {
    Script("Driver.SH", "exit 7");
    std::string dosDir = dir;
    for (char& c : dosDir)
        if (c == '/') c = '\\';
    EXPECT_EQ(RunProgram(dosDir + "\\DRIVER.sh", {}), 7);
}

// With SIGCHLD ignored the kernel reaps the program itself and its status
// is lost: that is never a good run, whatever the program did.
TEST_F(Programs, LostStatusIsNeverSuccess) {
    DoorProcess door = RunInDoorProcess(Script("ok.sh", "exit 0"), true);
    ASSERT_GT(door.pid, 0);
    EXPECT_EQ(ResultWord(door), 2 * 256);  // reported as a critical-error end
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
        DoorProcess door = RunInDoorProcess(program, false);
        ASSERT_GT(door.pid, 0);
        for (int i = 0; i < 1000 && access(ready.c_str(), F_OK) != 0; i++) usleep(10000);
        kill(door.pid, SIGTERM);
        EXPECT_EQ(ResultWord(door), c.result);
    }
}

}  // namespace
