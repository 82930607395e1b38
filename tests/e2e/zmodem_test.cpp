// The protocol driver talvire-zmodem, run as the door runs it, sending to
// the simulated caller with the real sz and rz.
#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "harness_line.h"
#include "process.h"
#include "zstreams.h"

extern char** environ;

namespace {

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

struct DriverResult {
    int code = -1;
    std::string errors;
};

// Runs talvire-zmodem with `args` and extra environment; `lineFd` >= 0 is
// passed to it as descriptor 3 and `reportFd` >= 0 as descriptor 4;
// `childSignalIgnored` starts it with SIGCHLD ignored, as a wrapper may.
DriverResult RunDriver(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env, int lineFd = -1,
                       const std::string& cwd = "/", bool childSignalIgnored = false, int reportFd = -1) {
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
        if (lineFd >= 0) {
            dup2(lineFd, 3);
            fcntl(3, F_SETFD, 0);  // also when it was descriptor 3 already (dup2 then does nothing)
        }
        if (reportFd >= 0) {
            dup2(reportFd, 4);
            fcntl(4, F_SETFD, 0);
        }
        CloseDescriptorsFrom(5);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (childSignalIgnored) signal(SIGCHLD, SIG_IGN);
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

// The driver failed (exit code 1) with one line on standard error that
// says `what`.
void ExpectFailedWith(const DriverResult& r, const std::string& what) {
    EXPECT_EQ(r.code, 1) << r.errors;
    EXPECT_NE(r.errors.find(what), std::string::npos) << r.errors;
    EXPECT_EQ(LineCount(r.errors), 1) << r.errors;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
        {"no descriptor of that number", {"port", "3", "pB1024", "sz", present}, {{"TALVIRE_COM3", "fd:9"}}, 4},
        {"no device at the UART address", {"port", "65535", "pB1024", "sz", present}, {}, 4},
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

    // Started with SIGCHLD ignored, the driver still learns that sz failed.
    Line line{Profile()};
    DriverResult r = RunDriver({"port", "1", "pB1024", "sz", present},
                               {{"TALVIRE_COM1", line.path}, {"TALVIRE_SZ", "/bin/false"}}, -1, "/", true);
    EXPECT_EQ(r.code, 1) << r.errors;
    EXPECT_EQ(LineCount(r.errors), 1) << r.errors;
}

// A node that gives its port by UART address: the driver, given that
// address as its port, sends on the device the door has open there, and
// nothing on COM1's.
TEST_F(Driver, SendsOnTheDeviceOfAUartAddress) {
    std::string name = Make("UART.ICN", 20000, 13);
    Line line{Profile()};
    CallerProfile bystander;
    bystander.receiveZmodem = false;
    Line com1{bystander};
    DriverResult r = RunDriver({"port", "744", "pB1024", "sz", name},
                               {{"TALVIRE_UART_2E8", line.path}, {"TALVIRE_COM1", com1.path}});
    EXPECT_EQ(r.code, 0) << r.errors;
    ASSERT_TRUE(CallerWaitTransfers(*line.caller, 1, 10));
    EXPECT_EQ(ReadFile(disk + "/UART.ICN"), ReadFile(name));
    uint64_t fromDriver = 0, toDriver = 0;
    CallerLineBytes(*com1.caller, &fromDriver, &toDriver);
    EXPECT_EQ(fromDriver, 0u);
}

// A socket with no one at its far end: poll shows nothing, and only the
// write's ENOTCONN tells that the caller is gone.  That is a hang-up at
// once, not a transfer that waits out the stall limit.
TEST_F(Driver, AWriteFindingTheCallerGoneIsAHangUp) {
    std::string name = Make("GONE.ICN", 1000, 14);
    int unconnected = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(unconnected, 0);
    sockaddr_un anyName{};
    anyName.sun_family = AF_UNIX;  // a name of the kernel's choosing, so that it can listen
    ASSERT_EQ(bind(unconnected, reinterpret_cast<sockaddr*>(&anyName), sizeof anyName.sun_family), 0);
    ASSERT_EQ(listen(unconnected, 1), 0);  // listening: never connected, never readable
    DriverResult r = RunDriver({"port", "1", "pB1024", "sz", name},
                               {{"TALVIRE_COM1", "fd:3"}, {"TALVIRE_ZMODEM_STALL", "20"}}, unconnected);
    close(unconnected);
    ExpectFailedWith(r, "hung up");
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
    double took = SecondsSince(start);
    if (rz > 0) kill(rz, SIGCONT);
    ASSERT_TRUE(started);
    ASSERT_GT(rz, 0);
    ExpectFailedWith(r, "stalled");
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
    double took = SecondsSince(start);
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
    double took = SecondsSince(start);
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


// A BBS that turns every LF the door writes into CR LF on its way to the
// caller (ENiGMA½'s terminal output): with control characters escaped, as
// by default, no LF crosses bare and the delivery arrives byte for byte,
// 0xFF runs included; without, every subpacket holding an LF arrives with
// a CR more, at every retry, and the transfer fails.
TEST_F(Driver, DeliversThroughABbsThatTurnsLineFeedsIntoCrLf) {
    std::string content = RandomBytes(20000, 15) + std::string(3000, '\xff') + "\n\r\n" + std::string(300, '\n');
    WriteFile(files + "/LF.ICN", content);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;
        int code;
    } cases[] = {
        {"the default", {}, 0},
        {"TALVIRE_ZMODEM_ESCAPE=N", {{"TALVIRE_ZMODEM_ESCAPE", "N"}, {"TALVIRE_ZMODEM_STALL", "20"}}, 1},
    };
    for (const Case& c : cases) {
        unlink((disk + "/LF.ICN").c_str());
        CallerProfile p = Profile();
        p.lineFeedsToCrLf = true;
        Line line{p};
        auto env = c.env;
        env.emplace_back("TALVIRE_COM1", line.path);
        DriverResult r = RunDriver({"port", "1", "pB1024", "sz", files + "/LF.ICN"}, env);
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.errors;
        EXPECT_EQ(LineCount(r.errors), c.code ? 1 : 0) << c.what << ": " << r.errors;
        ASSERT_TRUE(CallerWaitTransfers(*line.caller, 1, 30)) << c.what;
        EXPECT_EQ(ReadFile(disk + "/LF.ICN") == content, c.code == 0) << c.what;
    }
}

// "*" followed by 0x01 goes out escaped as "*" ZDLE "A", the start of a
// binary header; inside a subpacket it is file data like any other, so a
// transfer that takes more than twice the stall limit runs to its end.
TEST_F(Driver, StarsBeforeEscapedControlCharactersAreFileData) {
    std::string stars;
    for (int i = 0; i < 50000; i++) stars += "*\x01";  // 150 000 bytes on the line, 13 s
    WriteFile(files + "/STARS.ICN", stars);
    CallerProfile p = Profile();
    p.bps = 115200;
    Line line{p};
    auto start = std::chrono::steady_clock::now();
    DriverResult r = RunDriver({"port", "1", "pB1024", "sz", files + "/STARS.ICN"},
                               {{"TALVIRE_COM1", line.path}, {"TALVIRE_ZMODEM_STALL", "5"}});
    double took = SecondsSince(start);
    EXPECT_EQ(r.code, 0) << r.errors;
    EXPECT_GT(took, 10);
    ASSERT_TRUE(CallerWaitTransfers(*line.caller, 1, 30));
    EXPECT_EQ(ReadFile(disk + "/STARS.ICN"), stars);
}

// A terminal whose user gives the download up sends five CAN: sz ends at
// once and nothing more of the file goes down the line, though the line
// would have carried it for minutes yet.
TEST_F(Driver, ACallerWhoCancelsEndsTheTransferAtOnce) {
    std::string big = Make("CANCEL.ZIP", 2 << 20, 16);
    CallerProfile p = Profile();
    p.bps = 115200;
    p.receiverCancelAfter = 20000;
    Line line{p};
    DriverResult r;
    std::thread driver([&] { r = RunDriver({"port", "1", "pB1024", "sz", big}, {{"TALVIRE_COM1", line.path}}); });
    bool cancelled = CallerWaitTransfers(*line.caller, 1, 30);  // rz is gone and the CANs are out
    auto at = std::chrono::steady_clock::now();
    driver.join();
    double took = SecondsSince(at);
    ASSERT_TRUE(cancelled);
    ExpectFailedWith(r, "cancelled");
    EXPECT_LT(took, 3);
}

// What a caller sends each half second, in valid headers and no receiver
// behind them: ZRINIT and ZNAK in turn, so that sz offers its file again
// and again and never gets an answer to it.
std::string ZrinitAndZnak(int i) { return HexHeader(i % 2 ? ZNAK : ZRINIT, 0); }

// Without escaping sz offers its file again at each ZNAK for good (with
// it, it gives up after twenty refused ZSINIT).
const std::pair<std::string, std::string> NoEscapes = {"TALVIRE_ZMODEM_ESCAPE", "N"};

// Plays a caller that sends bytes(i) every half second, from now until
// the driver has ended.
struct HeaderCaller {
    std::atomic<bool> done{false};
    std::thread thread;
    HeaderCaller(SimCaller& caller, std::function<std::string(int)> bytes)
        : thread([this, &caller, bytes] {
              for (int i = 0; i < 240 && !done; i++) {
                  CallerSend(caller, bytes(i));
                  usleep(500000);
              }
          }) {}
    ~HeaderCaller() {
        done = true;
        thread.join();
    }
};

// What a caller with no rz behind it sends moves nothing on, and the
// driver ends sz at the stall limit: a user pressing keys and stray
// ZMODEM-looking bytes, a receiver that asks for the start of the file
// again and again, as one does whose every subpacket arrives broken (sz
// sends the same data each time, and would go on for a dozen retries), or
// valid headers that acknowledge no data.
TEST_F(Driver, WhatMovesNothingOnIsStoppedAtTheStallLimit) {
    std::string name = Make("AGAIN.ICN", 3000, 17);
    struct Case {
        const char* what;
        std::function<std::string(int)> bytes;  // what the caller sends at each half second
        std::vector<std::pair<std::string, std::string>> env;
    } cases[] = {
        {"junk", [](int i) {
             const char* keys[] = {"a", "\r", "**\x18" "B0100000023be50\r\n", "\x1b[A", "**\x18" "B09"};
             return std::string(keys[i % 5]);
         }, {}},
        {"the same ZRPOS", [](int i) {
             if (i == 0) return HexHeader(ZRINIT, ESCCTL << 24);
             return i % 2 ? HexHeader(ZRPOS, 0) : std::string();
         }, {}},
        {"valid ZRINIT and ZNAK in turn", ZrinitAndZnak, {NoEscapes}},
        {"valid ZRINIT and ZNAK in turn, escaping", ZrinitAndZnak, {}},
    };
    for (const Case& c : cases) {
        CallerProfile p = Profile();
        p.receiveZmodem = false;
        Line line{p};
        auto env = c.env;
        env.insert(env.end(), {{"TALVIRE_COM1", line.path}, {"TALVIRE_ZMODEM_STALL", "3"}});
        auto start = std::chrono::steady_clock::now();
        DriverResult r;
        {
            HeaderCaller caller(*line.caller, c.bytes);
            r = RunDriver({"port", "1", "pB1024", "sz", name}, env);
        }
        double took = SecondsSince(start);
        SCOPED_TRACE(c.what);
        ExpectFailedWith(r, "stalled");
        EXPECT_GE(took, 3);
        EXPECT_LT(took, 10);
    }
}

// Whatever moves, a whole transfer ends at its limit: a healthy one on a
// line too slow for it, and one that valid headers keep busy while the
// stall limit is long.  sz is ended as at a stall.
TEST_F(Driver, ATransferEndsAtItsLimit) {
    std::string name = Make("LIMIT.ICN", 40000, 19);  // 42 s at 9 600 bit/s
    struct Case {
        const char* what;
        bool receiver;
        std::vector<std::pair<std::string, std::string>> env;
    } cases[] = {
        {"a slow line", true, {{"TALVIRE_ZMODEM_LIMIT", "4"}}},
        {"valid headers", false, {NoEscapes, {"TALVIRE_ZMODEM_LIMIT", "4"}, {"TALVIRE_ZMODEM_STALL", "60"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallerProfile p = Profile();
        p.bps = 9600;
        p.receiveZmodem = c.receiver;
        Line line{p};
        auto env = c.env;
        env.emplace_back("TALVIRE_COM1", line.path);
        auto start = std::chrono::steady_clock::now();
        std::optional<HeaderCaller> headers;
        if (!c.receiver) headers.emplace(*line.caller, ZrinitAndZnak);
        DriverResult r = RunDriver({"port", "1", "pB1024", "sz", name}, env);
        headers.reset();
        double took = SecondsSince(start);
        ExpectFailedWith(r, "longer than its limit of 4 s");
        EXPECT_GE(took, 4);
        EXPECT_LT(took, 10);
        // The receiver is told the session is over, rather than left to
        // its own time-outs of a minute and more.
        if (c.receiver) {
            ASSERT_TRUE(CallerWaitTransfers(*line.caller, 1, 20));
            EXPECT_NE(CallerTransfers(*line.caller), std::vector<int>{0});
        }
    }
}

// The records of one report channel (a pipe), once the driver has ended.
std::vector<std::string> ReportRecords(int readEnd) {
    std::string bytes;
    char buf[4096];
    ssize_t n;
    while ((n = read(readEnd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
    std::vector<std::string> records;
    size_t at = 0;
    for (size_t lf; (lf = bytes.find('\n', at)) != std::string::npos; at = lf + 1) records.push_back(bytes.substr(at, lf - at));
    EXPECT_EQ(at, bytes.size()) << "a record without its LF";
    return records;
}

// Given a report channel, the driver names its files and their sizes
// first, then tells how far each has gone, in order, every half second or
// so, and that the receiver took it; the bytes end at the file's size and
// the time at no less than the line needs for them.  What the caller gets
// is the same, byte for byte.
TEST_F(Driver, ReportsEachFilesBytesOnTheChannelItIsGiven) {
    std::vector<std::string> names = {Make("FIRST.ICN", 40000, 20), Make("SECOND.ICN", 300, 21)};
    std::string list = dir + "/2.LST";
    WriteFile(list, JoinLines(names));
    CallerProfile p = Profile();
    p.bps = 57600;  // the first file takes about 9 s, escapes included
    Line line{p};
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    DriverResult r = RunDriver({"port", "1", "pB1024", "sz", "@" + list},
                               {{"TALVIRE_COM1", "fd:3"}, {"TALVIRE_REPORT", "fd:4"}}, line.slave, "/", false,
                               pipeEnds[1]);
    close(pipeEnds[1]);
    std::vector<std::string> records = ReportRecords(pipeEnds[0]);
    close(pipeEnds[0]);
    EXPECT_EQ(r.code, 0) << r.errors;
    ASSERT_TRUE(CallerWaitTransfers(*line.caller, 1, 10));
    EXPECT_EQ(ReadFile(disk + "/FIRST.ICN"), ReadFile(names[0]));
    EXPECT_EQ(ReadFile(disk + "/SECOND.ICN"), ReadFile(names[1]));

    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0], "file 1 40000 FIRST.ICN");
    EXPECT_EQ(records[1], "file 2 300 SECOND.ICN");
    int file = 1, sentRecords = 0;
    long bytes = 0, ms = 0;
    std::vector<std::string> done;
    for (size_t i = 2; i < records.size(); i++) {
        int number = 0;
        long b = 0, m = 0;
        char outcome[16] = "";
        if (sscanf(records[i].c_str(), "sent %d %ld %ld", &number, &b, &m) == 3) {
            if (number != file) {
                EXPECT_EQ(number, file + 1) << records[i];
                file = number;
                bytes = ms = 0;
            }
            EXPECT_GE(b, bytes) << records[i];
            EXPECT_GE(m, ms) << records[i];
            bytes = b;
            ms = m;
            if (file == 1) sentRecords++;
        } else if (sscanf(records[i].c_str(), "done %d %15s", &number, outcome) == 2) {
            EXPECT_EQ(number, file) << records[i];
            EXPECT_EQ(bytes, file == 1 ? 40000 : 300) << records[i];
            if (file == 1) {
                EXPECT_GE(ms, 40000 * 10 * 1000 / 57600) << records[i];
            }
            done.push_back(outcome);
        } else {
            ADD_FAILURE() << "no record of the driver's: " << records[i];
        }
    }
    EXPECT_EQ(done, (std::vector<std::string>{"taken", "taken"}));
    EXPECT_GE(sentRecords, 5);
}

// A report setting that names no pipe (here the caller's line itself) is
// never written on: the caller gets the transfer and nothing else.
TEST_F(Driver, AReportSettingThatNamesNoPipeIsNotWrittenOn) {
    std::string name = Make("PLAIN.ICN", 2000, 22);
    Line line{Profile()};
    line.Send("before");
    DriverResult r = RunDriver({"port", "1", "pB1024", "sz", name}, {{"TALVIRE_COM1", "fd:3"}, {"TALVIRE_REPORT", "fd:3"}},
                               line.slave);
    EXPECT_EQ(r.code, 0) << r.errors;
    ASSERT_TRUE(CallerWaitTransfers(*line.caller, 1, 10));
    EXPECT_EQ(ReadFile(disk + "/PLAIN.ICN"), ReadFile(name));
    line.Send("after");
    ASSERT_NE(CallerWaitFor(*line.caller, "after", 5), -1);
    EXPECT_EQ(CallerReceived(*line.caller).find("file 1"), std::string::npos);
}

// sz has ended, but the line takes nothing more (a far end that stopped
// reading): what is left is given up after 10 s without a byte leaving,
// and the transfer counts as failed.  The stand-in sz writes and ends.
TEST_F(Driver, AnEndTheLineDoesNotTakeIsGivenUpAfterTenSeconds) {
    std::string name = Make("END.ICN", 100, 18);
    std::string fakeSz = dir + "/sz";
    WriteFile(fakeSz, "#!/bin/sh\nexec head -c 100000 /dev/zero\n");  // less than the relay holds
    chmod(fakeSz.c_str(), 0755);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);  // nobody reads the master
    auto start = std::chrono::steady_clock::now();
    DriverResult r = RunDriver({"port", "1", "pB1024", "sz", name}, {{"TALVIRE_COM1", "fd:3"}, {"TALVIRE_SZ", fakeSz}, {"TALVIRE_ZMODEM_STALL", "30"}},
                               slave);
    double took = SecondsSince(start);
    close(slave);
    close(master);
    ExpectFailedWith(r, "took nothing for 10 s");
    EXPECT_GE(took, 10);
    EXPECT_LT(took, 20);
}

}  // namespace
