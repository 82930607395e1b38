// The test tools themselves: the simulated caller (played against a real
// pseudo-terminal, with this test standing in for the door), the console
// reader, the node fixtures, and the protocol driver talvire-zmodem sending
// to the simulated caller with the real sz and rz.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cp437.h"
#include "harness.h"
#include "harness_screen.h"
#include "process.h"

extern char** environ;

namespace {

const std::string Esc = "\x1b";

// A line whose slave side this test plays as the door.
struct Line {
    int slave = -1;
    std::string path;
    std::unique_ptr<SimCaller, void (*)(SimCaller*)> caller{nullptr, nullptr};

    explicit Line(const CallerProfile& profile) {
        int master = -1;
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        termios t {};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        path = name;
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

std::string Query(const std::string& name) { return "\n\r!|1F030000" + name + "\n\r"; }

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

struct TempDir {
    std::string path;
    explicit TempDir(const std::string& tag) : path(MakeTempDir(tag)) {}
    ~TempDir() { RemoveTree(path); }
};

// ------------------------------------------------------ the terminal side

TEST(SimCaller, AnswersTheVersionQueryBothWays) {
    Line line{CallerProfile{}};
    line.Send(Esc + "[!\n\r");
    EXPECT_EQ(line.Read(3, 14), "RIPSCRIP015410");
    line.Send(Esc + "[0!");
    EXPECT_EQ(line.Read(3, 14), "RIPSCRIP015410");
    EXPECT_EQ(line.Read(0.3), "");  // no CR after it
}

TEST(SimCaller, IgnoresTheVersionQueryWithAnEmptyReply) {
    CallerProfile profile;
    profile.versionReply = "";
    Line line{profile};
    line.Send(Esc + "[!");
    EXPECT_EQ(line.Read(0.5), "");
    EXPECT_NE(CallerWaitFor(*line.caller, Esc + "[!", 2), -1);  // still recorded
}

TEST(SimCaller, AnswersFileQueriesFromItsDiskIgnoringCase) {
    TempDir disk("simcaller_disk");
    WriteFile(disk.path + "/Door.Icn", std::string(1234, 'x'));
    SetFileDate(disk.path + "/Door.Icn", "01-31-94", "13:05:09");
    mkdir((disk.path + "/FOLDER.ICN").c_str(), 0777);
    CallerProfile profile;
    profile.diskDir = disk.path;
    Line line{profile};
    struct Case {
        std::string name, answer;
    } cases[] = {
        {"DOOR.ICN", "1.1234.01/31/94.13:05:09\r"},
        {"door.icn", "1.1234.01/31/94.13:05:09\r"},
        {"NONE.ICN", "0\r"},
        {"FOLDER.ICN", "0\r"},  // a directory is no file
        {"../DOOR.ICN", "0\r"},
    };
    for (const Case& c : cases) {
        line.Send(Query(c.name));
        EXPECT_EQ(line.Read(3, c.answer.size()), c.answer) << c.name;
    }
}

TEST(SimCaller, SyncTermEndsWithCrLfAndSkipsPathNames) {
    TempDir disk("simcaller_sync");
    WriteFile(disk.path + "/A.ICN", "abc");
    SetFileDate(disk.path + "/A.ICN", "12-01-1999", "23:59:58");
    CallerProfile profile;
    profile.diskDir = disk.path;
    profile.syncTerm = true;
    Line line{profile};
    line.Send(Query("A.ICN"));
    EXPECT_EQ(line.Read(3, 23), "1.3.12/01/99.23:59:58\r\n");
    for (const std::string name : {"..A.ICN", "X/A.ICN", "X\\A.ICN"}) {
        line.Send(Query(name));
        EXPECT_EQ(line.Read(0.4), "") << name;
    }
    line.Send(Query("B.ICN"));
    EXPECT_EQ(line.Read(3, 3), "0\r\n");
}

TEST(SimCaller, RipOffSilencesFileQueries) {
    CallerProfile ripterm;
    Line line{ripterm};
    line.Send(Esc + "[1!" + Query("A.ICN"));
    EXPECT_EQ(line.Read(0.4), "");
    line.Send(Esc + "[!");  // RIPterm answers the version query even with RIP off
    EXPECT_EQ(line.Read(3, 14), "RIPSCRIP015410");
    line.Send(Esc + "[2!" + Query("A.ICN"));
    EXPECT_EQ(line.Read(3, 2), "0\r");
}

TEST(SimCaller, SyncTermRipOffIsForGood) {
    CallerProfile profile;
    profile.syncTerm = true;
    Line line{profile};
    line.Send(Esc + "[!");
    EXPECT_EQ(line.Read(3, 14), "RIPSCRIP015410");
    line.Send(Esc + "[1!" + Esc + "[2!" + Esc + "[!" + Query("A.ICN"));
    EXPECT_EQ(line.Read(0.5), "");
}

TEST(SimCaller, QueriesSplitAcrossWritesAreAnswered) {
    Line line{CallerProfile{}};
    line.Send("\n\r!|1F0");
    usleep(100000);
    line.Send("30000NAME.IC");
    usleep(100000);
    line.Send("N\n\r" + Esc);
    usleep(100000);
    line.Send("[!");
    EXPECT_EQ(line.Read(3, 16), "0\rRIPSCRIP015410");
}

TEST(SimCaller, LateRepliesDoNotHoldUpOtherAnswers) {
    CallerProfile profile;
    profile.replyDelaySeconds = 1.5;
    Line line{profile};
    auto start = std::chrono::steady_clock::now();
    line.Send(Query("A.ICN") + Esc + "[!");
    EXPECT_EQ(line.Read(1.0, 14), "RIPSCRIP015410");
    std::string late = line.Read(3, 2);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(late, "0\r");
    EXPECT_GE(took, 1.4);
}

TEST(SimCaller, RecordsBytesSendsKeysAndHangsUp) {
    Line line{CallerProfile{}};
    line.Send("hello\n\rworld");
    EXPECT_EQ(CallerWaitFor(*line.caller, "world", 3), 12);
    EXPECT_EQ(CallerWaitFor(*line.caller, "hello", 1, 1), -1);
    EXPECT_EQ(CallerReceived(*line.caller), "hello\n\rworld");
    CallerSend(*line.caller, "sQ");
    EXPECT_EQ(line.Read(3, 2), "sQ");
    CallerHangUp(*line.caller);
    pollfd p{line.slave, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    char b;
    EXPECT_LE(read(line.slave, &b, 1), 0);
}

// A 2 400 bit/s line carries 240 bytes a second each way (lower bounds
// only: a loaded machine may be slower, never faster).
TEST(SimCaller, LineSpeedPacesWhatItReceivesAndSends) {
    CallerProfile p;
    p.bps = 2400;
    Line line{p};
    auto start = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    line.Send(std::string(477, 'x') + "END");  // 480 bytes: 2 s
    ASSERT_NE(CallerWaitFor(*line.caller, "END", 20), -1);
    EXPECT_GE(seconds(), 1.95);
    EXPECT_EQ(CallerReceived(*line.caller).size(), 480u);
    start = std::chrono::steady_clock::now();
    CallerSend(*line.caller, std::string(240, 'y'));  // 1 s
    EXPECT_EQ(line.Read(20, 240), std::string(240, 'y'));
    EXPECT_GE(seconds(), 0.97);
}

// ------------------------------------------------------------ the console

TEST(ConsoleParser, MapsEveryCodePageByteBack) {
    for (int b = 0; b < 256; b++) {
        unsigned char expected = b == 0 ? ' ' : static_cast<unsigned char>(b);
        EXPECT_EQ(Cp437ByteOf(Cp437Glyph(static_cast<unsigned char>(b))), expected) << b;
    }
}

TEST(ConsoleParser, PlacesColouredGlyphs) {
    ConsoleParser p;
    std::string bytes = Esc + "[0;37;40m" + Esc + "[2J" + Esc + "[?25l" + Esc + "[12;22H" + Esc +
                        "[0;95;41m" + "AB" + Cp437Glyph(179) + Cp437Glyph(0) + Esc + "[0;33;44m" + "z" + Esc +
                        "[0m" + Esc + "]0;title\x07" + Esc + "[5X" + "q" + Esc + "[?25h";
    p.Feed(bytes.data(), bytes.size());
    const ConsoleScreen& s = p.screen;
    EXPECT_EQ(s.Text(12, 22, 6), std::string("AB\xb3 zq"));
    EXPECT_EQ(s.foreground[11][21], 13);  // bright magenta: PC 13
    EXPECT_EQ(s.background[11][21], 4);   // red: PC 4
    EXPECT_EQ(s.foreground[11][25], 6);   // yellow (brown): PC 6
    EXPECT_EQ(s.background[11][25], 1);   // blue: PC 1
    EXPECT_EQ(s.foreground[11][26], 7);
    EXPECT_EQ(s.background[11][26], 0);
    EXPECT_EQ(s.FindRow("AB"), 12);
    EXPECT_EQ(s.Row(1), "");
    EXPECT_EQ(s.cursorRow, 12);
    EXPECT_EQ(s.cursorColumn, 28);
}

TEST(ConsoleParser, WrapsAndScrollsLikeATerminal) {
    ConsoleParser p;
    std::string bytes = Esc + "[25;80H" + "X";  // the last cell, no scroll yet
    p.Feed(bytes.data(), bytes.size());
    EXPECT_EQ(p.screen.Text(25, 80, 1), "X");
    std::string more = "Y\r\nZ";
    p.Feed(more.data(), more.size());
    EXPECT_EQ(p.screen.Row(23), std::string(79, ' ') + "X");
    EXPECT_EQ(p.screen.Row(24), "Y");
    EXPECT_EQ(p.screen.Row(25), "Z");
}

// ------------------------------------------------------------ the fixtures

TEST(Fixtures, RecordsHaveTheirLayout) {
    DoorEntry e;
    e.code = "GAME";
    e.hotKey = "G";
    e.title = "The Game";
    e.iconDir = "ICONS";
    e.securityLevel = "50";
    e.askLimit = "5";
    std::string r = DoorRecordBytes(e);
    ASSERT_EQ(r.size(), 260u);
    EXPECT_EQ(r.substr(0, 7), "GAME  G");
    EXPECT_EQ(r.substr(7, 40), "The Game" + std::string(32, ' '));
    EXPECT_EQ(r.substr(207, 40), "ICONS" + std::string(35, ' '));
    EXPECT_EQ(r.substr(247, 10), "        50");
    EXPECT_EQ(r.substr(257, 3), "  5");
    e.securityLevel = "12345678901";  // full width and more: stored as given, cut to the field
    EXPECT_EQ(DoorRecordBytes(e).substr(247, 10), "1234567890");

    std::string icon = IconRecordBytes({"A.ICN", 0x01020304, "1-31-94"});
    ASSERT_EQ(icon.size(), 38u);
    EXPECT_EQ(icon.substr(0, 12), "A.ICN       ");
    EXPECT_EQ(icon.substr(12, 4), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(icon.substr(16, 8), "1-31-94 ");
    EXPECT_EQ(icon.substr(24), std::string(14, '\0'));
}

TEST(Fixtures, TextFilesHaveTheirLines) {
    ConfigLines c;
    c.protocolDriver = "/x/talvire-zmodem";
    std::string config = ConfigText(c);
    EXPECT_EQ(config, "GENERIC\r\n0\r\n\r\n0\r\nN\r\n.\r\nDOORSYS\r\n\r\n/x/talvire-zmodem\r\n/usr/bin/7z\r\n"
                      "a -tzip -bd -y\r\nN\r\nTest BBS\r\n");
    DropFileLines d;
    std::string drop = DoorSysText(d, "\n");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = drop.find('\n', start)) != std::string::npos; start = at + 1)
        lines.push_back(drop.substr(start, at - start));
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0], "COM1:");
    EXPECT_EQ(lines[1], "38400");
    EXPECT_EQ(lines[9], "JOHN CALLER");
    EXPECT_EQ(lines[14], "100");
    EXPECT_EQ(lines[18], "45");
    d.lineCount = 19;
    EXPECT_EQ(LineCount(DoorSysText(d)), 19);
}

TEST(Fixtures, SetFileDateUsesLocalTime) {
    TempDir dir("fixtures_date");
    std::string f = dir.path + "/F";
    WriteFile(f, "x");
    SetFileDate(f, "02-29-1996", "07:08:09");
    struct stat st {};
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    struct tm local {};
    localtime_r(&st.st_mtime, &local);
    EXPECT_EQ(local.tm_year, 96);
    EXPECT_EQ(local.tm_mon, 1);
    EXPECT_EQ(local.tm_mday, 29);
    EXPECT_EQ(local.tm_hour, 7);
    EXPECT_EQ(local.tm_min, 8);
    EXPECT_EQ(local.tm_sec, 9);
}

// --------------------------------------------------------------- door runs

TEST(DoorRun, RunsTheDoorOnItsTerminalAndLeavesNothing) {
    TempDir dir("doorrun_empty");  // no configuration: the door halts at once
    DoorOptions door;
    door.dir = dir.path;
    auto run = StartDoor(door, CallerProfile{});
    int code = -1;
    ASSERT_TRUE(WaitForExit(*run, 30, &code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(ConsoleBytes(*run).empty());
    EXPECT_GT(RunSeconds(*run), 0);
    EXPECT_TRUE(LeftoverProcesses(*run).empty());
}

TEST(DoorRun, ManyRunsAtOnceEndCleanly) {
    std::vector<TempDir> dirs;
    for (int i = 0; i < 4; i++) dirs.emplace_back("doorrun_many");
    std::vector<DoorRunPtr> runs;
    for (auto& d : dirs) {
        DoorOptions door;
        door.dir = d.path;
        door.args = {"1", "DOOR"};
        runs.push_back(StartDoor(door, CallerProfile{}));
    }
    for (auto& r : runs) EXPECT_TRUE(WaitForExit(*r, 30));
    auto start = std::chrono::steady_clock::now();
    runs.clear();  // the deleter never hangs
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10);
}

// ----------------------------------------------------- the protocol driver

struct DriverResult {
    int code = -1;
    std::string errors;
};

// Runs talvire-zmodem with `args` and extra environment; `lineFd` >= 0 is
// passed to it as descriptor 3.
DriverResult RunDriver(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env, int lineFd = -1,
                       const std::string& cwd = "/") {
    ExecArgs argv, envp;
    argv.words.push_back(ZmodemDriverBinary());
    argv.words.insert(argv.words.end(), args.begin(), args.end());
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "TALVIRE_", 8) != 0) envp.words.push_back(*e);
    for (const auto& [k, v] : env) envp.words.push_back(k + "=" + v);
    char** a = argv.Build();
    char** e = envp.Build();
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(errPipe[1], 2);
        if (lineFd >= 0) dup2(lineFd, 3);
        CloseDescriptorsFrom(4);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(a[0], a, e);
        _exit(127);
    }
    close(errPipe[1]);
    DriverResult result;
    char buf[1024];
    ssize_t n;
    while ((n = read(errPipe[0], buf, sizeof buf)) > 0) result.errors.append(buf, static_cast<size_t>(n));
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

class Driver : public ::testing::Test {
protected:
    std::string dir, disk, files;

    void SetUp() override {
        ASSERT_FALSE(ZmodemDriverBinary().empty());
        dir = MakeTempDir("zmodem_driver");
        disk = dir + "/disk";
        files = dir + "/bbs";
        mkdir(disk.c_str(), 0777);
        mkdir(files.c_str(), 0777);
    }
    void TearDown() override { RemoveTree(dir); }

    CallerProfile Profile() const {
        CallerProfile p;
        p.diskDir = disk;
        return p;
    }
    std::string Make(const std::string& name, size_t size, unsigned seed) {
        std::string path = files + "/" + name;
        WriteFile(path, RandomBytes(size, seed));
        return path;
    }
};

TEST_F(Driver, SendsEveryFileOfAListByteForByte) {
    std::vector<std::string> names = {Make("ONE.ICN", 1, 1), Make("TWO.ICN", 70000, 2),
                                      Make("THREE.ICN", 300000, 3)};
    std::string list = dir + "/123.LST";
    WriteFile(list, JoinLines({names[0], "", names[1], names[2]}));
    Line line{Profile()};
    line.Send("before");
    DriverResult r = RunDriver({"port", "1", "pB1024", "sz", "@" + list}, {{"TALVIRE_COM1", line.path}});
    EXPECT_EQ(r.code, 0) << r.errors;
    EXPECT_EQ(r.errors, "");
    ASSERT_TRUE(CallerWaitTransfers(*line.caller, 1, 10));
    EXPECT_EQ(CallerTransfers(*line.caller), std::vector<int>{0});
    for (const std::string n : {"ONE.ICN", "TWO.ICN", "THREE.ICN"})
        EXPECT_EQ(ReadFile(disk + "/" + n), ReadFile(files + "/" + n)) << n;
    line.Send("after");
    ASSERT_NE(CallerWaitFor(*line.caller, "after", 5), -1);
    std::string seen = CallerReceived(*line.caller);
    EXPECT_EQ(seen.substr(0, 6), "before");
    EXPECT_EQ(seen.find(std::string("**\x18") + "B"), std::string::npos);  // no ZMODEM traffic kept
    EXPECT_LT(seen.size(), 40u) << seen;
}

TEST_F(Driver, SendsOneFileOnAnInheritedLine) {
    std::string name = Make("GAME.ZIP", 50000, 4);
    Line line{Profile()};
    DriverResult r = RunDriver({"port", "2", "pB1024", "sz", name}, {{"TALVIRE_COM2", "fd:3"}}, line.slave);
    EXPECT_EQ(r.code, 0) << r.errors;
    ASSERT_TRUE(CallerWaitTransfers(*line.caller, 1, 10));
    EXPECT_EQ(ReadFile(disk + "/GAME.ZIP"), ReadFile(name));
}

TEST_F(Driver, RelativeNamesAreTakenFromTheCurrentDirectory) {
    Make("DOOR1.zip", 1000, 5);
    Line line{Profile()};
    DriverResult r = RunDriver({"port", "1", "pB1024", "sz", "DOOR1.zip"}, {{"TALVIRE_COM1", line.path}}, -1, files);
    EXPECT_EQ(r.code, 0) << r.errors;
    ASSERT_TRUE(CallerWaitTransfers(*line.caller, 1, 10));
    EXPECT_EQ(ReadFile(disk + "/DOOR1.zip"), ReadFile(files + "/DOOR1.zip"));
}

TEST_F(Driver, FailuresGiveNonzeroCodesAndOneLine) {
    std::string present = Make("HERE.ICN", 100, 6);
    std::string list = dir + "/1.LST";
    WriteFile(list, JoinLines({present, files + "/GONE.ICN"}));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        int code;
    } cases[] = {
        {"missing file in list", {"port", "1", "pB1024", "sz", "@" + list}, {}, 2},
        {"missing single file", {"port", "1", "pB1024", "sz", files + "/GONE.ZIP"}, {}, 2},
        {"no file name", {"port", "1", "pB1024", "sz"}, {}, 2},
        {"missing list file", {"port", "1", "pB1024", "sz", "@" + dir + "/NONE.LST"}, {}, 2},
        {"missing sz", {"port", "1", "pB1024", "sz", present}, {{"TALVIRE_SZ", dir + "/no/sz"}}, 3},
        {"no line for the port", {"port", "3", "pB1024", "sz", present}, {{"TALVIRE_COM3", dir + "/no-tty"}}, 4},
    };
    for (const Case& c : cases) {
        Line line{Profile()};
        auto env = c.env;
        env.emplace_back("TALVIRE_COM1", line.path);
        DriverResult r = RunDriver(c.args, env);
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.errors;
        EXPECT_EQ(LineCount(r.errors), 1) << c.what << ": " << r.errors;
        EXPECT_EQ(r.errors.rfind("talvire-zmodem: ", 0), 0u) << c.what << ": " << r.errors;
    }
    // The file that was there still reached the caller.
    EXPECT_EQ(ReadFile(disk + "/HERE.ICN"), ReadFile(present));
}

// rz's process, a child of this test process.
pid_t FindRz() {
    DIR* proc = opendir("/proc");
    pid_t found = -1;
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        std::string stat = ReadFile("/proc/" + std::string(entry->d_name) + "/stat");
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        long ppid = 0;
        char state;
        sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid);
        if (stat.substr(open + 1, close - open - 1) == "rz" && ppid == getpid()) found = atoi(entry->d_name);
    }
    if (proc) closedir(proc);
    return found;
}

bool WaitForFileOnDisk(const std::string& path, double seconds) {
    for (int i = 0; i < seconds * 100; i++) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
        usleep(10000);
    }
    return false;
}

TEST_F(Driver, HangUpMidTransferFails) {
    std::string big = Make("BIG.ZIP", 40 << 20, 7);
    Line line{Profile()};
    DriverResult r;
    std::thread driver([&] { r = RunDriver({"port", "1", "pB1024", "sz", big}, {{"TALVIRE_COM1", line.path}}); });
    bool started = WaitForFileOnDisk(disk + "/BIG.ZIP", 20);
    CallerHangUp(*line.caller);
    driver.join();
    ASSERT_TRUE(started);
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(LineCount(r.errors), 1) << r.errors;
    EXPECT_NE(ReadFile(disk + "/BIG.ZIP").size(), static_cast<size_t>(40 << 20));
}

TEST_F(Driver, StalledFarEndIsGivenUp) {
    std::string big = Make("STALL.ZIP", 40 << 20, 8);
    Line line{Profile()};
    DriverResult r;
    auto start = std::chrono::steady_clock::now();
    std::thread driver([&] {
        r = RunDriver({"port", "1", "pB1024", "sz", big}, {{"TALVIRE_COM1", line.path}, {"TALVIRE_ZMODEM_STALL", "3"}});
    });
    bool started = WaitForFileOnDisk(disk + "/STALL.ZIP", 20);
    pid_t rz = FindRz();
    if (rz > 0) kill(rz, SIGSTOP);  // the caller's side stops reading but stays connected
    driver.join();
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rz > 0) kill(rz, SIGCONT);
    ASSERT_TRUE(started);
    ASSERT_GT(rz, 0);
    EXPECT_EQ(r.code, 1) << r.errors;
    EXPECT_NE(r.errors.find("stalled"), std::string::npos) << r.errors;
    EXPECT_EQ(LineCount(r.errors), 1) << r.errors;
    EXPECT_LT(took, 30);
}

// A receiver that stops answering mid-file for longer than sz's own
// time-outs and the old stall limit, as a terminal does while it asks its
// user, and then goes on.  The file is small enough that sz has sent all
// of it and waits for the receiver's answer during the pause.  (The stall
// limit is below the default only so that a fault ends within the test's
// time; it is still well above the pause.)
TEST_F(Driver, WaitsForAReceiverThatPausesNinetySeconds) {
    std::string name = Make("PAUSE.ZIP", 200000, 9);
    CallerProfile p = Profile();
    p.receiverPauseAfter = 60000;
    p.receiverPauseSeconds = 90;
    Line line{p};
    auto start = std::chrono::steady_clock::now();
    DriverResult r = RunDriver({"port", "1", "pB1024", "sz", name}, {{"TALVIRE_COM1", line.path}, {"TALVIRE_ZMODEM_STALL", "150"}});
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.code, 0) << r.errors;
    EXPECT_GE(took, 90);
    // rz ends once it has read sz's last "OO", or by its own time-out when
    // that was lost; on a loaded machine that can take a while.
    ASSERT_TRUE(CallerWaitTransfers(*line.caller, 1, 60));
    EXPECT_EQ(CallerTransfers(*line.caller), std::vector<int>{0});
    EXPECT_EQ(ReadFile(disk + "/PAUSE.ZIP"), ReadFile(name));
}

// The line-speed model holds for ZMODEM too: 6 000 bytes of random data
// at 9 600 bit/s take at least 6 s.
TEST_F(Driver, LineSpeedPacesTheTransfer) {
    std::string name = Make("SLOW.ICN", 6000, 11);
    CallerProfile p = Profile();
    p.bps = 9600;
    Line line{p};
    auto start = std::chrono::steady_clock::now();
    DriverResult r = RunDriver({"port", "1", "pB1024", "sz", name}, {{"TALVIRE_COM1", line.path}});
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.code, 0) << r.errors;
    EXPECT_GE(took, 6);
    ASSERT_TRUE(CallerWaitTransfers(*line.caller, 1, 10));
    EXPECT_EQ(ReadFile(disk + "/SLOW.ICN"), ReadFile(name));
}

// Over a telnet socket every 0xFF of the file is doubled on the way and
// undoubled by the caller's client, whose own negotiation (still waiting
// when the driver starts) the driver answers and keeps out of sz's way.
TEST_F(Driver, SendsOverATelnetSocketByteForByte) {
    std::string ones(40000, '\xff');
    std::string mixed = RandomBytes(60000, 12);
    for (size_t i = 0; i < mixed.size(); i += 3) mixed[i] = '\xff';
    std::string list = dir + "/7.LST";
    WriteFile(files + "/ONES.ICN", ones);
    WriteFile(files + "/MIXED.ICN", mixed);
    WriteFile(list, JoinLines({files + "/ONES.ICN", files + "/MIXED.ICN"}));
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    CallerProfile p = Profile();
    p.telnet = true;
    auto caller = StartSimCaller(pair[0], p);
    DriverResult r = RunDriver({"port", "1", "pB1024", "sz", "@" + list},
                               {{"TALVIRE_COM1", "fd:3"}, {"TALVIRE_TELNET", "Y"}}, pair[1]);
    EXPECT_EQ(r.code, 0) << r.errors;
    ASSERT_TRUE(CallerWaitTransfers(*caller, 1, 10));
    EXPECT_EQ(CallerTransfers(*caller), std::vector<int>{0});
    EXPECT_EQ(ReadFile(disk + "/ONES.ICN"), ones);
    EXPECT_EQ(ReadFile(disk + "/MIXED.ICN"), mixed);
    close(pair[1]);
}

// Bytes from a caller with no receiver behind them are no progress.
TEST_F(Driver, JunkWithoutAReceiverIsStoppedAtTheStallLimit) {
    std::string name = Make("JUNK.ZIP", 1000, 10);
    CallerProfile p = Profile();
    p.receiveZmodem = false;
    Line line{p};
    std::atomic<bool> done{false};
    std::thread junk([&] {
        // A user pressing keys (and stray ZMODEM-looking bytes) every half second.
        const char* keys[] = {"a", "\r", "**\x18" "B0100000023be50\r\n", "\x1b[A", "**\x18" "B09"};
        for (int i = 0; i < 60 && !done; i++) {
            CallerSend(*line.caller, keys[i % 5]);
            usleep(500000);
        }
    });
    auto start = std::chrono::steady_clock::now();
    DriverResult r = RunDriver({"port", "1", "pB1024", "sz", name},
                               {{"TALVIRE_COM1", line.path}, {"TALVIRE_ZMODEM_STALL", "4"}});
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    junk.join();
    EXPECT_EQ(r.code, 1) << r.errors;
    EXPECT_NE(r.errors.find("stalled"), std::string::npos) << r.errors;
    EXPECT_GE(took, 4);
    EXPECT_LT(took, 20) << r.errors;
}

}  // namespace
