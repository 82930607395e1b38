// The test tools themselves: the simulated caller (played against a real
// pseudo-terminal, with this test standing in for the door), the console
// reader, the node fixtures and the door runs.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cp437.h"
#include "harness.h"
#include "harness_line.h"
#include "harness_screen.h"

namespace {

const std::string Esc = "\x1b";

std::string Query(const std::string& name) { return "\n\r!|1F030000" + name + "\n\r"; }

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

// A round trip delays every answer and key by its time, in the order they
// were given, also on a paced line (lower bounds only).
TEST(SimCaller, RoundTripDelaysAnswersAndKeysInOrder) {
    for (long bps : {0L, 2400L}) {
        SCOPED_TRACE(bps);
        CallerProfile profile;
        profile.roundTripSeconds = 0.3;
        profile.bps = bps;
        Line line{profile};
        auto start = std::chrono::steady_clock::now();
        line.Send(Query("A.ICN") + Esc + "[!" + Query("B.ICN"));
        ASSERT_NE(CallerWaitFor(*line.caller, Query("B.ICN"), 5), -1);
        CallerSend(*line.caller, "k");
        EXPECT_EQ(line.Read(0.2), "");
        EXPECT_EQ(line.Read(5, 19), "0\rRIPSCRIP0154100\rk");
        EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.3);
    }
}

// A query for a name the terminal refuses gets no answer; the later ones
// are still answered, in order.
TEST(SimCaller, LeavesTheNamedQueriesUnanswered) {
    CallerProfile profile;
    profile.unansweredNames = {"B.ICN"};
    Line line{profile};
    line.Send(Query("A.ICN") + Query("B.ICN") + Query("C.ICN") + Esc + "[!");
    EXPECT_EQ(line.Read(3, 18), "0\r0\rRIPSCRIP015410");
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

}  // namespace
