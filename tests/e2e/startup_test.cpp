// The door's start-up and its ways out, run as the BBS runs it: every halt
// and stop with its console lines and colours, the greeting on the line,
// the ports, and the faults and hang-ups that must still leave the port
// put back and exit code 0.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "harness.h"

namespace {

constexpr double HaltSeconds = 54 / 18.2;  // every coded halt waits 54 ticks
const std::string LineEnd = "\n\r";
const std::string Greeting = LineEnd + "!|*" + LineEnd + LineEnd + LineEnd +
                             " Starting Icon Scan....  version 3.02" + LineEnd;

// One cell's expected colour: row (1-based, relative to the halt line when
// negative), column, foreground.
struct Colour {
    int rowOffset, column, foreground;
};

class Startup : public ::testing::Test {
public:
    std::string dir;
    ConfigLines config;
    DropFileLines drop;
    std::vector<DoorEntry> doors = {{"ABCDE", "A", "A Door", "INFO.TXT", "ICONS.LST", "ALL.ZIP", "ICONS", "50", "5"}};
    DoorOptions options;
    CallerProfile caller;

    void SetUp() override {
        dir = MakeTempDir("startup");
        ASSERT_FALSE(dir.empty());
        options.dir = dir;
        options.args = {"1", "ABCDE"};
    }
    void TearDown() override { RemoveTree(dir); }

    void WriteNode() {
        WriteFile(dir + "/TALVIRE1.CFG", ConfigText(config));
        WriteFile(dir + "/DOOR.SYS", DoorSysText(drop));
        std::string catalogue;
        for (const auto& d : doors) catalogue += DoorRecordBytes(d);
        WriteFile(dir + "/TALVIXX.DAT", catalogue);
    }

    DoorRunPtr Start() { return StartDoor(options, caller); }

    // The console as it stands once it shows `text`: the door's last bytes
    // may still be on their way to the screen when its exit is seen.
    static ConsoleScreen ScreenShowing(DoorRun& run, const std::string& text) {
        WaitForConsole(run, text, 10);
        return Screen(run);
    }

    static void ExpectEndsWithZero(DoorRun& run, double seconds = 30) {
        int code = -1;
        ASSERT_TRUE(WaitForExit(run, seconds, &code)) << "the door did not end";
        EXPECT_EQ(code, 0);
    }

    // The rows above the last one holding `last`, that one included.
    static void ExpectRowsEndingWith(const ConsoleScreen& s, const std::vector<std::string>& rows) {
        int last = s.FindRow(rows.back());
        ASSERT_NE(last, 0) << "no row holds [" << rows.back() << "]";
        int first = last - (int)rows.size() + 1;
        ASSERT_GE(first, 1);
        for (size_t i = 0; i < rows.size(); i++) EXPECT_EQ(s.Row(first + (int)i), rows[i]) << "row " << first + i;
    }

    static void ExpectColours(const ConsoleScreen& s, int lastRow, const std::vector<Colour>& colours) {
        for (const auto& c : colours) {
            int r = lastRow + c.rowOffset;
            EXPECT_EQ(s.foreground[r - 1][c.column - 1], c.foreground) << "row " << r << " column " << c.column;
            EXPECT_EQ(s.background[r - 1][c.column - 1], 0) << "row " << r << " column " << c.column;
        }
    }
};

// ------------------------------------------------------------ coded halts

struct HaltCase {
    const char* name;
    void (*arrange)(Startup&);
    std::vector<std::string> rows;  // ending with the code line
    std::vector<Colour> colours;    // rowOffset relative to the code line
};
// Cases show by name in test listings.
void PrintTo(const HaltCase& c, std::ostream* out) { *out << c.name; }


class CodedHalt : public Startup, public ::testing::WithParamInterface<HaltCase> {};

TEST_P(CodedHalt, ShowsItsLinesAndWaitsBeforeEnding) {
    const HaltCase& c = GetParam();
    c.arrange(*this);
    auto run = Start();
    ExpectEndsWithZero(*run);
    EXPECT_GE(RunSeconds(*run), HaltSeconds);
    ConsoleScreen s = ScreenShowing(*run, c.rows.back());
    ExpectRowsEndingWith(s, c.rows);
    ExpectColours(s, s.FindRow(c.rows.back()), c.colours);
    EXPECT_EQ(LineReceived(*run), "") << "the caller is never told";
}

const std::vector<Colour> MissingConfigColours = {{-3, 2, 12}, {-3, 15, 14}, {-2, 2, 11}, {0, 2, 7}};

INSTANTIATE_TEST_SUITE_P(
    Startup, CodedHalt,
    ::testing::Values(
        HaltCase{"XC001",
                 [](Startup& t) {
                     t.WriteNode();
                     t.options.args = {"c:\\nowhere\\talvire.cfg"};
                 },
                 {"", " Can't locate C:\\NOWHERE\\TALVIRE.CFG",
                  " You passed ``C:\\NOWHERE\\TALVIRE.CFG'' on the command line.", "", " Program halted :XC001"},
                 MissingConfigColours},
        HaltCase{"XC005",
                 [](Startup& t) {
                     t.WriteNode();
                     std::filesystem::remove(t.dir + "/TALVIRE1.CFG");
                     t.options.args = {};
                 },
                 {"", " Can't locate TALVIRE1.CFG", " You passed ``'' on the command line.", "",
                  " Program halted :XC005"},
                 MissingConfigColours},
        HaltCase{"XC003",
                 [](Startup& t) {
                     t.WriteNode();
                     t.options.args = {"3", "ABCDE"};
                 },
                 {"", " Can't locate TALVIRE3.CFG", " You passed ``3'' on the command line.", "",
                  " Program halted :XC003"},
                 MissingConfigColours},
        HaltCase{"XD001",
                 [](Startup& t) {
                     t.config.dropFileType = "DOORSYS ";
                     t.WriteNode();
                 },
                 {"", "", " QOR only supports DOOR.SYS drop files at this time",
                  " Double check what drop file you specfied in the SETUP program, QORSETUP.",
                  " Program halted :XD001"},
                 {{-2, 2, 10}, {-1, 2, 10}, {0, 2, 7}}},
        HaltCase{"XD002",
                 [](Startup& t) {
                     t.config.dropFileDir = "C:\\NODE9";
                     t.WriteNode();
                     t.options.env.push_back({"TALVIRE_DRIVE_C", t.dir});
                 },
                 {"", " Can't locate Drop File!", " QOR is looking for C:\\NODE9\\DOOR.SYS",
                  " Program halted :XD002"},
                 {{-2, 2, 12}, {-1, 2, 14}, {-1, 21, 11}, {0, 2, 7}}},
        HaltCase{"XD003",
                 [](Startup& t) {
                     t.drop.port = "COM3:";
                     t.WriteNode();
                     t.options.comPort = 3;
                 },
                 {"", " If you are using a ComPort other than COM1 or COM2",
                  " then you must specify the IRQ and Port Address in the", " QORSETUP program (QOR.CFG file)!",
                  " Program halted :XD003"},
                 {{-3, 2, 12}, {-2, 2, 12}, {-1, 2, 12}, {0, 2, 7}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ----------------------------------------------------------- uncoded stops

TEST_F(Startup, AnEmptyPortLineStopsAtOnce) {
    drop.port = "";
    WriteNode();
    auto run = Start();
    ExpectEndsWithZero(*run);
    ConsoleScreen s = ScreenShowing(*run, " NO port specified in  ... error");
    EXPECT_NE(s.FindRow(" NO port specified in  ... error"), 0);
    EXPECT_EQ(s.FindRow("Program halted"), 0);
}

// A COM port that the test itself holds, so that it can see whether the
// door put the line's modes back (a door that never closed the port leaves
// the line raw).
struct OwnLine {
    int master = -1, slave = -1;
    std::string name;
    std::unique_ptr<SimCaller, void (*)(SimCaller*)> caller{nullptr, [](SimCaller*) {}};
    termios before{};
    explicit OwnLine(const CallerProfile& profile) {
        char n[256] = {};
        if (openpty(&master, &slave, n, nullptr, nullptr) != 0) return;
        name = n;
        tcgetattr(slave, &before);
        caller = StartSimCaller(master, profile);  // it owns the master from now on
    }
    ~OwnLine() {
        caller.reset();
        if (slave >= 0) close(slave);
    }
    bool IsRaw() const {
        termios t{};
        return tcgetattr(slave, &t) == 0 && (t.c_lflag & ICANON) == 0;
    }
    bool ModesPutBack() const {
        termios t{};
        if (tcgetattr(slave, &t) != 0) return false;
        return t.c_lflag == before.c_lflag && t.c_iflag == before.c_iflag && t.c_oflag == before.c_oflag;
    }
};

struct StopCase {
    const char* name;
    std::vector<std::string> args;
    std::string security;
    std::string row;
    std::vector<Colour> colours;  // rowOffset relative to that row
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }


class UncodedStop : public Startup, public ::testing::WithParamInterface<StopCase> {};

TEST_P(UncodedStop, ClosesThePortAndEnds) {
    const StopCase& c = GetParam();
    options.args = c.args;
    drop.security = c.security;
    WriteNode();
    OwnLine line(caller);
    ASSERT_FALSE(line.name.empty());
    options.comPort = 0;
    options.env.push_back({"TALVIRE_COM1", line.name});
    auto run = Start();
    ExpectEndsWithZero(*run);
    ConsoleScreen s = ScreenShowing(*run, c.row);
    int row = s.FindRow(c.row);
    ASSERT_NE(row, 0) << c.row;
    EXPECT_EQ(s.Row(row), c.row);
    EXPECT_EQ(s.Row(row - 1), "");
    ExpectColours(s, row, c.colours);
    EXPECT_EQ(s.FindRow("Program halted"), 0);
    EXPECT_TRUE(line.ModesPutBack());
    EXPECT_EQ(CallerReceived(*line.caller), "");
}

INSTANTIATE_TEST_SUITE_P(
    Startup, UncodedStop,
    ::testing::Values(
        StopCase{"DoorNotFound", {"1", "NOSUCH"}, "100",
                 " Sorry but NOSUCH was not found to be setup in the TSETUP...?..error",
                 {{0, 2, 7}, {0, 12, 14}, {0, 17, 14}, {0, 19, 7}}},
        // No second word: the empty door code, which no door has.
        StopCase{"EmptyCommandLine", {}, "100", " Sorry but  was not found to be setup in the TSETUP...?..error",
                 {{0, 2, 7}, {0, 13, 7}}},
        // Two spaces: the door code begins with a blank.
        StopCase{"TwoSpaces", {"1", " abcde"}, "100",
                 " Sorry but  ABCDE was not found to be setup in the TSETUP...?..error", {{0, 13, 14}}},
        StopCase{"SecurityTooLow", {"1", "abcde", "more", "words"}, "49",
                 " JOHN CALLER does not have High enough security level for icons.", {{0, 2, 14}, {0, 64, 14}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------ reading the files

TEST_F(Startup, NineteenLineDoorSysEndsThroughTheErrorHandler) {
    drop.lineCount = 19;
    WriteNode();
    auto run = Start();
    ExpectEndsWithZero(*run);
    ExpectRowsEndingWith(ScreenShowing(*run, " online  3"), {" An ERROR Occurred -- 62", " online  3"});
}

TEST_F(Startup, WildcatMultiNodeReadsTheNodesFilesFromWcNodeId) {
    config.bbsType = "WILDCAT";
    config.multiNode = "Y";
    config.dropFileDir = "WRONG";
    WriteNode();
    ConfigLines node2 = config;
    node2.dropFileDir = "C:\\WC\\NODE";
    WriteFile(dir + "/TALVIRE2.CFG", ConfigText(node2, "\n"));
    std::filesystem::create_directories(dir + "/wc/node2");
    DropFileLines caller2 = drop;
    caller2.name = "NODE TWO CALLER";
    caller2.minutes = "17";
    WriteFile(dir + "/wc/node2/door.sys", DoorSysText(caller2, "\n"));
    options.args = {};
    options.env = {{"WCNODEID", "2"}, {"TALVIRE_DRIVE_C", dir}};
    auto run = Start();
    ExpectEndsWithZero(*run);
    ExpectRowsEndingWith(ScreenShowing(*run, "TSETUP"), {" User's Time From DoorSys = 17", "NODE TWO CALLER", "",
                                        " Sorry but  was not found to be setup in the TSETUP...?..error"});
}

TEST_F(Startup, DosNamesFromTheCommandLineAndTheConfiguration) {
    config.dropFileDir = "C:\\BBS\\NODE1";
    std::filesystem::create_directories(dir + "/bbs/node1");
    WriteFile(dir + "/bbs/node1/talvire.cfg", ConfigText(config));
    WriteFile(dir + "/bbs/node1/DOOR.SYS", DoorSysText(drop, "\n"));
    WriteFile(dir + "/TALVIXX.DAT", DoorRecordBytes(doors[0]));
    options.args = {"C:\\BBS\\NODE1\\TALVIRE.CFG", "ABCDE"};
    options.env = {{"TALVIRE_DRIVE_C", dir}};
    auto run = Start();
    EXPECT_GE(WaitForLine(*run, Greeting, 20), 0);
    HangUp(*run);
    ExpectEndsWithZero(*run);
}

// --------------------------------------------------------- the caller's line

TEST_F(Startup, GreetsTheCallerAndResetsTheScreenOnTheWayOut) {
    WriteNode();
    auto run = Start();
    ASSERT_GE(WaitForLine(*run, Greeting, 20), 0);
    EXPECT_EQ(LineReceived(*run).compare(0, Greeting.size(), Greeting), 0) << "nothing goes before the greeting";
    EXPECT_TRUE(WaitForConsole(*run, " Starting Icon Scan.... version 3.02", 5));
    ASSERT_TRUE(WaitForConsole(*run, "Enter a choice:", 20));
    AwaitKeyWait(*run);
    SendToDoor(*run, "q");
    ExpectEndsWithZero(*run);
    std::string line = LineReceived(*run);
    const std::string reset = LineEnd + "!|*" + LineEnd;
    ASSERT_GE(line.size(), reset.size());
    EXPECT_EQ(line.substr(line.size() - reset.size()), reset);
}

struct PortCase {
    const char* name;
    std::string portLine, irqSetting, baseAddress;
    int comPort;
    std::string lineEnvName;
};
void PrintTo(const PortCase& c, std::ostream* out) { *out << c.name; }


class CallerPort : public Startup, public ::testing::WithParamInterface<PortCase> {};

TEST_P(CallerPort, OpensTheLineTheBbsNamed) {
    const PortCase& c = GetParam();
    drop.port = c.portLine;
    config.irqSetting = c.irqSetting;
    config.baseAddress = c.baseAddress;
    WriteNode();
    options.comPort = c.comPort;
    options.lineEnvName = c.lineEnvName;
    auto run = Start();
    EXPECT_GE(WaitForLine(*run, Greeting, 20), 0);
    HangUp(*run);
    ExpectEndsWithZero(*run);
}

INSTANTIATE_TEST_SUITE_P(Startup, CallerPort,
                         ::testing::Values(PortCase{"COM1", "COM1:", "0", "", 1, ""},
                                           PortCase{"COM2", "COM2:", "0", "", 2, ""},
                                           PortCase{"COM2WithoutColon", "COM2", "0", "", 2, ""},
                                           // The configured UART wins over DOOR.SYS's COM1.
                                           PortCase{"Irq5At2E8", "COM1:", "5", "2E8", 0, "TALVIRE_UART_2E8"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Startup, ComZeroRunsLocallyWithNothingOnAnyLine) {
    drop.port = "COM0:";
    WriteNode();
    options.comPort = 1;  // a line is there, but a local logon must not touch it
    auto run = Start();
    EXPECT_TRUE(WaitForConsole(*run, " Starting Icon Scan.... version 3.02", 20));
    ExpectEndsWithZero(*run, 60);
    EXPECT_EQ(LineReceived(*run), "");
}

// ------------------------------------------- faults and hang-ups, port open

// The door's own process: the leader of the session the harness gave it.
int DoorPid(DoorRun& run) {
    for (int pid : LeftoverProcesses(run)) {
        if (getsid(pid) == pid) return pid;
    }
    return -1;
}

TEST_F(Startup, AFaultAfterThePortIsOpenStillClosesIt) {
    WriteNode();
    // A catalogue that cannot be opened as a file.
    std::filesystem::remove(dir + "/TALVIXX.DAT");
    std::filesystem::create_directory(dir + "/TALVIXX.DAT");
    OwnLine line(caller);
    options.comPort = 0;
    options.env.push_back({"TALVIRE_COM1", line.name});
    auto run = Start();
    ExpectEndsWithZero(*run);
    ConsoleScreen s = ScreenShowing(*run, " online  4");
    int row = s.FindRow(" online  4");
    ASSERT_NE(row, 0);
    EXPECT_EQ(s.Row(row - 1).compare(0, 21, " An ERROR Occurred --"), 0) << s.Row(row - 1);
    EXPECT_TRUE(line.ModesPutBack());
}

TEST_F(Startup, ACrashWhileTheCallerIsOnlineEndsInTheErrorHandler) {
    WriteNode();
    OwnLine line(caller);
    options.comPort = 0;
    options.env.push_back({"TALVIRE_COM1", line.name});
    auto run = Start();
    ASSERT_TRUE(WaitForConsole(*run, "Enter a choice:", 20));
    EXPECT_TRUE(line.IsRaw());
    int pid = DoorPid(*run);
    ASSERT_GT(pid, 0);
    kill(pid, SIGSEGV);
    ExpectEndsWithZero(*run);
    // The lines follow whatever the console showed, here the menu's prompt.
    ConsoleScreen s = ScreenShowing(*run, " online  0");
    int row = s.FindRow(" online  0");
    ASSERT_GT(row, 1);
    const std::string fault = " An ERROR Occurred -- 51";
    std::string above = s.Row(row - 1);
    ASSERT_GE(above.size(), fault.size());
    EXPECT_EQ(above.substr(above.size() - fault.size()), fault) << above;
    EXPECT_TRUE(line.ModesPutBack());
}

// CPU time (clock ticks) the process has used.
long CpuTicks(int pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int n = 3; n <= 15 && fields >> field; n++) {
        if (n == 14) utime = std::stol(field);
        if (n == 15) stime = std::stol(field);
    }
    return utime + stime;
}

TEST_F(Startup, WaitingForAKeyDoesNotSpin) {
    WriteNode();
    auto run = Start();
    ASSERT_TRUE(WaitForConsole(*run, "Enter a choice:", 20));
    int pid = DoorPid(*run);
    ASSERT_GT(pid, 0);
    long before = CpuTicks(pid);
    usleep(1000000);  // one second of the door's wait for a key
    long used = CpuTicks(pid) - before;
    // A door that polls without sleeping burns the whole second.
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 5) << "ticks of CPU in one second of waiting";
    HangUp(*run);
    ExpectEndsWithZero(*run);
}

struct HangUpCase {
    const char* name;
    int signalNumber;  // 0: the caller hangs up
};
void PrintTo(const HangUpCase& c, std::ostream* out) { *out << c.name; }


class HangUpWhileWaiting : public Startup, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(HangUpWhileWaiting, TakesTheLostCarrierRoad) {
    WriteNode();
    auto run = Start();
    ASSERT_TRUE(WaitForConsole(*run, "Enter a choice:", 20));
    if (GetParam().signalNumber == 0) {
        HangUp(*run);
    } else {
        int pid = DoorPid(*run);
        ASSERT_GT(pid, 0);
        kill(pid, GetParam().signalNumber);
    }
    ExpectEndsWithZero(*run);
    ConsoleScreen s = ScreenShowing(*run, " Carrier Dropped - Returning to BBS.");
    EXPECT_EQ(s.Text(20, 15, 36), " Carrier Dropped - Returning to BBS.");
    EXPECT_EQ(s.FindRow("An ERROR"), 0);
    EXPECT_TRUE(LeftoverProcesses(*run).empty());
}

INSTANTIATE_TEST_SUITE_P(Startup, HangUpWhileWaiting,
                         ::testing::Values(HangUpCase{"CallerHangsUp", 0}, HangUpCase{"Sighup", SIGHUP},
                                           HangUpCase{"Sigterm", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
