// The call log (TALVIRE_LOG) of the real door: the lines of a whole call, of
// a hang-up and of a rotated log, and a log that cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "scan_node.h"

using namespace scantest;

namespace {

const std::string LineEnd = "\n\r";
const std::string DoorButton = "<>GTest Game<>G" + LineEnd;

std::vector<std::string> LogLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The event of each line once its time, node and caller are checked.
std::vector<std::string> Events(const std::vector<std::string>& lines, const std::string& node) {
    static const std::regex prefix(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\S+) ("(?:[^"\\]|\\.)*") (.*)$)");
    std::vector<std::string> events;
    for (const std::string& line : lines) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, prefix)) << line;
        if (m.empty()) continue;
        EXPECT_EQ(m[1], node) << line;
        events.push_back(m[2].str() + " " + m[3].str());
    }
    return events;
}

// A text matched as it stands inside a pattern.
std::string RegexText(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// A door of one icon, which the caller has or lacks.
ScanNode OneIconNode(const std::string& tag, CallerCopy copy, const std::string& callerName = "JOHN CALLER") {
    ScanNode node = MakeScanNode(tag);
    node.drop.name = callerName;
    AddIcon(node, "MAP1.ICN", 100, copy);
    WriteNodeFiles(node);
    return node;
}

DoorRunPtr StartLoggedDoor(const ScanNode& node, const std::vector<std::string>& args,
                           const std::string& logPath, const CallerProfile& caller) {
    DoorOptions options;
    options.dir = node.dir;
    options.args = args;
    options.env = {{"TALVIRE_LOG", logPath}};
    return StartDoor(options, caller);
}

// Catalogue mode: the door chosen from the list, a scan with three icons
// missing, the archive of the missing ones, and the caller's quit.
TEST(CallLog, WholeCallWithArchiveDelivery) {
    ScanNode node = MakeScanNode("calllog-call");
    node.door.askLimit = "0";
    AddIcon(node, "HAVE.ICN", 900, CallerCopy::Same);
    AddIcon(node, "ABS1.ICN", 3000, CallerCopy::None);
    AddIcon(node, "SZ1.ICN", 1200, CallerCopy::OtherSize);
    AddIcon(node, "SZ2.ICN", 1500, CallerCopy::OtherSize);
    WriteNodeFiles(node);
    std::string log = node.dir + "/call.log";
    auto run = StartLoggedDoor(node, {"1", "door"}, log, CallerFor(node));

    long list = WaitForLine(*run, DoorButton, 20);
    ASSERT_GT(list, 0) << Dump(*run);
    AwaitKeyWait(*run);
    SendToDoor(*run, "G");
    long menu = ChooseAtMenu(*run, "S", list);
    long choice = ChooseOnChoiceScreen(*run, "Z", menu);
    ASSERT_GT(choice, 0);
    ContinueAfterTransfer(*run, choice);
    ASSERT_GT(WaitForLine(*run, DoorButton, 30, choice), 0) << Dump(*run);
    AwaitKeyWait(*run);
    SendToDoor(*run, "Q");
    ExpectOrderlyEnd(*run, node);
    EXPECT_TRUE(PathExists(node.disk + "/GAME.zip"));

    std::vector<std::string> events = Events(LogLines(log), "1");
    const std::string caller = "\"JOHN CALLER\" ";
    // The archiver and the driver run with the door's names made absolute,
    // each argument quoted; only the shape of the names is fixed here
    // (patterns).
    const std::vector<std::string> expected = {
        R"("" start catalogue)",
        caller + R"(terminal "RIPterm ver1.54" reply "RIPSCRIP015410")",
        caller + R"(door "GAME")",
        caller + R"(scan "GAME" icons 4 found 1 missing 3 sendable 3)",
        caller + "delivery Z",
        caller + R"(run "/usr/bin/7z" "a" "-tzip" "-bd" "-y" "/\S+/GAME\.zip" "@/\S+\.LST" result 0)",
        caller + R"(transfer "GAME\.zip" bytes (\d+) of \1 seconds \d+\.\d result taken)",
        caller + "run \"" + RegexText(ZmodemDriverBinary()) + R"(" "port" "1" "pB1024" "sz" "/\S+/GAME\.zip" result 0)",
        caller + "end quit",
    };
    ASSERT_EQ(events.size(), expected.size()) << ReadFile(log);
    for (size_t i = 0; i < expected.size(); i++) {
        if (expected[i].find(" run ") == std::string::npos && expected[i].find(" transfer ") == std::string::npos)
            EXPECT_EQ(events[i], expected[i]);
        else
            EXPECT_TRUE(std::regex_match(events[i], std::regex(expected[i]))) << events[i];
    }
    std::smatch size;
    std::regex_search(events[6], size, std::regex(R"(bytes (\d+))"));
    EXPECT_EQ(size[1], std::to_string(ReadFile(node.disk + "/GAME.zip").size()));
}

// A file the driver sends one by one ("C"): a "transfer" line for each, in
// order, with its size and time, before the driver's run; a time long
// enough for the line's speed.  A sysop's driver that reports nothing:
// one line with what it was asked to send and its whole run's time.
TEST(CallLog, EachTransferWithItsBytesAndTime) {
    const std::string number = R"((\d+\.\d))";
    struct Case {
        const char* what;
        bool reporting;
        std::vector<std::string> transfers;  // patterns
    } cases[] = {
        {"the project's driver", true,
         {R"(transfer "ABS1\.ICN" bytes 6000 of 6000 seconds )" + number + " result taken",
          R"(transfer "SZ1\.ICN" bytes 1200 of 1200 seconds )" + number + " result taken"}},
        {"a driver that does not report", false, {R"(transfer "@/\S+\.LST" seconds )" + number}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanNode node = MakeScanNode("calllog-transfer");
        node.door.askLimit = "0";
        AddIcon(node, "ABS1.ICN", 6000, CallerCopy::None);
        AddIcon(node, "SZ1.ICN", 1200, CallerCopy::OtherSize);
        if (!c.reporting) {
            node.config.protocolDriver = node.dir + "/quiet-driver";
            WriteFile(node.config.protocolDriver,
                      "#!/bin/sh\nunset TALVIRE_REPORT\nexec '" + ZmodemDriverBinary() + "' \"$@\"\n");
            chmod(node.config.protocolDriver.c_str(), 0755);
        }
        WriteNodeFiles(node);
        std::string log = node.dir + "/call.log";
        CallerProfile caller = CallerFor(node);
        caller.bps = 19200;  // the first icon takes at least 3 s
        auto run = StartLoggedDoor(node, {"1", "GAME"}, log, caller);
        long choice = ChooseOnChoiceScreen(*run, "C", ChooseAtMenu(*run, "S"));
        ASSERT_GT(choice, 0);
        ContinueAfterTransfer(*run, choice);
        ExpectOrderlyEnd(*run, node);
        ExpectCallerReceived(node, {"ABS1.ICN", "SZ1.ICN"});

        std::vector<std::string> events = Events(LogLines(log), "1");
        size_t delivery = std::find(events.begin(), events.end(), "\"JOHN CALLER\" delivery C") - events.begin();
        ASSERT_LT(delivery + c.transfers.size() + 1, events.size()) << ReadFile(log);
        for (size_t i = 0; i < c.transfers.size(); i++)
            EXPECT_TRUE(std::regex_match(events[delivery + 1 + i], std::regex("\"JOHN CALLER\" " + c.transfers[i])))
                << events[delivery + 1 + i];
        std::smatch first;
        ASSERT_TRUE(std::regex_search(events[delivery + 1], first, std::regex("seconds " + number)));
        EXPECT_GE(std::stod(first[1]), c.reporting ? 3.0 : 3.7);  // the whole run: both icons
        EXPECT_EQ(events[delivery + 1 + c.transfers.size()].find("\"JOHN CALLER\" run "), 0u);
    }
}

// The caller hangs up at the scanner menu.  The caller's name and the
// terminal's reply hold control characters, which the log shows escaped.
TEST(CallLog, HangUpAndEscapedCallerText) {
    ScanNode node = OneIconNode("calllog-hangup", CallerCopy::None, "EVIL\x1b[2J\\\"NAME\"");
    std::string log = node.dir + "/call.log";
    CallerProfile caller = CallerFor(node);
    caller.versionReply = "\x1b[2JSCRI015410";
    auto run = StartLoggedDoor(node, {"1", "GAME"}, log, caller);
    ASSERT_GT(WaitForLine(*run, MenuSceneEnd, 20), 0) << Dump(*run);
    HangUp(*run);
    ExpectOrderlyEnd(*run, node);

    std::string name = R"("EVIL\x1b[2J\\\"NAME\"" )";
    std::vector<std::string> expected = {
        R"("" start door "GAME")",
        name + R"(terminal "RIPterm ver1.54" reply "\x1b[2JSCRI015410")",
        name + R"(door "GAME")",
        name + "end carrier-lost",
    };
    EXPECT_EQ(Events(LogLines(log), "1"), expected) << ReadFile(log);
    EXPECT_EQ(ReadFile(log).find('\x1b'), std::string::npos);
}

// Each line opens the log anew: a log renamed away in the middle of a call
// (as logrotate does) gets the lines before, a new file the lines after.
TEST(CallLog, RotatedLogIsCreatedAgain) {
    ScanNode node = OneIconNode("calllog-rotate", CallerCopy::None);
    std::string log = node.dir + "/call.log";
    auto run = StartLoggedDoor(node, {"1", "GAME"}, log, CallerFor(node));
    long menu = WaitForLine(*run, MenuSceneEnd, 20);
    ASSERT_GT(menu, 0) << Dump(*run);
    ASSERT_EQ(rename(log.c_str(), (log + ".1").c_str()), 0);
    AwaitKeyWait(*run);
    SendToDoor(*run, "Q");
    ExpectOrderlyEnd(*run, node);
    EXPECT_EQ(LogLines(log + ".1").size(), 3u) << ReadFile(log + ".1");
    EXPECT_EQ(Events(LogLines(log), "1"), std::vector<std::string>{R"("JOHN CALLER" end normal)"});
}

// Every way out of a call ends the log with the reason, also those taken
// before the caller or the port is known.
struct WayOut {
    const char* name;
    void (*prepare)(ScanNode&, CallerProfile&, std::vector<std::string>& args);
    void (*act)(DoorRun&);  // what the caller does once the door runs
    std::vector<std::string> events;
};

void PrintTo(const WayOut& c, std::ostream* out) { *out << c.name; }

void NoChange(ScanNode&, CallerProfile&, std::vector<std::string>&) {}
void NothingToDo(DoorRun&) {}

class CallLogWayOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(CallLogWayOut, EndsTheLogWithItsReason) {
    const WayOut& c = GetParam();
    ScanNode node = MakeScanNode(std::string("calllog-out-") + c.name);
    node.door.askLimit = "0";
    AddIcon(node, "MAP1.ICN", 100, CallerCopy::None);
    AddIcon(node, "MAP2.ICN", 100, CallerCopy::None);
    CallerProfile caller = CallerFor(node);
    std::vector<std::string> args = {"1", "GAME"};
    c.prepare(node, caller, args);
    WriteNodeFiles(node);
    std::string log = node.dir + "/call.log";
    auto run = StartLoggedDoor(node, args, log, caller);
    c.act(*run);
    int code = -1;
    ASSERT_TRUE(WaitForExit(*run, 30, &code)) << Dump(*run);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Events(LogLines(log), args[0]), c.events) << ReadFile(log);
}

const std::string Terminal = R"("JOHN CALLER" terminal "RIPterm ver1.54" reply "RIPSCRIP015410")";

INSTANTIATE_TEST_SUITE_P(
    Roads, CallLogWayOut,
    ::testing::Values(
        WayOut{"HaltBeforeTheCallerIsKnown",
               [](ScanNode&, CallerProfile&, std::vector<std::string>& args) { args[0] = "3"; }, NothingToDo,
               {R"("" start door "GAME")", R"("" end halt XC003)"}},
        WayOut{"ErrorInDoorSys", [](ScanNode& n, CallerProfile&, std::vector<std::string>&) { n.drop.lineCount = 19; },
               NothingToDo, {R"("" start door "GAME")", R"("" end error 62 location 3)"}},
        WayOut{"NoPort", [](ScanNode& n, CallerProfile&, std::vector<std::string>&) { n.drop.port = ""; }, NothingToDo,
               {R"("" start door "GAME")", R"("JOHN CALLER" end stop no-port)"}},
        // A UART address that no ttyS device has and no setting names: the
        // line cannot be opened, which is the no-port stop too.
        WayOut{"LineCannotBeOpened",
               [](ScanNode& n, CallerProfile&, std::vector<std::string>&) {
                   n.config.irqSetting = "5";
                   n.config.baseAddress = "123";
               },
               NothingToDo, {R"("" start door "GAME")", R"("JOHN CALLER" end stop no-port)"}},
        WayOut{"DoorNotFound",
               [](ScanNode&, CallerProfile&, std::vector<std::string>& args) { args[1] = "nosuch"; }, NothingToDo,
               {R"("" start door "NOSUCH")", R"("JOHN CALLER" end stop door-not-found)"}},
        WayOut{"SecurityTooLow",
               [](ScanNode& n, CallerProfile&, std::vector<std::string>&) { n.door.securityLevel = "500"; },
               NothingToDo, {R"("" start door "GAME")", R"("JOHN CALLER" end stop security)"}},
        WayOut{"NoRipTerminal", [](ScanNode&, CallerProfile& p, std::vector<std::string>&) { p.versionReply = ""; },
               NothingToDo,
               {R"("" start door "GAME")", R"("JOHN CALLER" terminal refused)", R"("JOHN CALLER" end refused)"}},
        WayOut{"AbortAtTheQModemWarning",
               [](ScanNode& n, CallerProfile& p, std::vector<std::string>&) {
                   n.config.qmodemWarn = "Y";
                   p.versionReply = "RIPSCRIP015420";
               },
               [](DoorRun& run) {
                   ASSERT_TRUE(WaitForConsole(run, "[C]ontinue with Scan", 20)) << Dump(run);
                   AwaitKeyWait(run);
                   SendToDoor(run, "A");
               },
               {R"("" start door "GAME")",
                R"("JOHN CALLER" terminal "QModem Pro ver1.54" reply "RIPSCRIP015420")",
                R"("JOHN CALLER" end abort)"}},
        WayOut{"AbortOnTheChoiceScreen", NoChange,
               [](DoorRun& run) {
                   long menu = ChooseAtMenu(run, "S");
                   ChooseOnChoiceScreen(run, "A", menu);
               },
               {R"("" start door "GAME")", Terminal, R"("JOHN CALLER" door "GAME")",
                R"("JOHN CALLER" scan "GAME" icons 2 found 0 missing 2 sendable 2)", R"("JOHN CALLER" end abort)"}},
        // At 2400 bit/s the wait for the first icon's reply lasts 4 to 5
        // seconds, well long enough for the "#" to arrive within it.
        WayOut{"ScanStoppedByTheCaller",
               [](ScanNode& n, CallerProfile&, std::vector<std::string>&) { n.drop.speed = "2400"; },
               [](DoorRun& run) {
                   long menu = ChooseAtMenu(run, "S");
                   ASSERT_GT(WaitForLine(run, "!|1F030000MAP1.ICN", 20, menu), 0) << Dump(run);
                   SendToDoor(run, "#");
               },
               {R"("" start door "GAME")", Terminal, R"("JOHN CALLER" door "GAME")",
                R"("JOHN CALLER" scan "GAME" icons 2 found 0 missing 0 stopped)", R"("JOHN CALLER" end normal)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the setting, with it empty, or naming what cannot be written, the
// call runs as ever and the door's directory gains nothing.
struct UnusableLog {
    const char* name;
    const char* value;  // nullptr: not set; "@" stands for the node directory
};

void PrintTo(const UnusableLog& c, std::ostream* out) { *out << c.name; }

class CallLogUnusable : public ::testing::TestWithParam<UnusableLog> {};

TEST_P(CallLogUnusable, CallGoesOnWithoutIt) {
    const UnusableLog& c = GetParam();
    ScanNode node = OneIconNode(std::string("calllog-") + c.name, CallerCopy::Same);
    mkdir((node.dir + "/LOGDIR").c_str(), 0777);
    std::vector<std::string> before = ListDir(node.dir);

    unsetenv("TALVIRE_LOG");
    DoorOptions options;
    options.dir = node.dir;
    options.args = {"1", "GAME"};
    if (c.value) {
        std::string value = c.value;
        if (value[0] == '@') value = node.dir + value.substr(1);
        options.env = {{"TALVIRE_LOG", value}};
    }
    auto run = StartDoor(options, CallerFor(node));
    long menu = ChooseAtMenu(*run, "S");
    ContinueAtClosingScreen(*run, menu);
    ExpectOrderlyEnd(*run, node);
    EXPECT_TRUE(EndsWith(LineReceived(*run), SessionEnd)) << Dump(*run);
    EXPECT_NE(LineReceived(*run).find("<>You have all the Icons needed for this Door at this time.<>"),
              std::string::npos);
    EXPECT_EQ(ListDir(node.dir), before);
    EXPECT_TRUE(ListDir(node.dir + "/LOGDIR").empty());
}

INSTANTIATE_TEST_SUITE_P(Settings, CallLogUnusable,
                         ::testing::Values(UnusableLog{"Unset", nullptr}, UnusableLog{"Empty", ""},
                                           UnusableLog{"Directory", "@/LOGDIR"},
                                           UnusableLog{"MissingDirectory", "@/NODIR/call.log"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
