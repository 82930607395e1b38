// Detecting the caller's RIPscrip terminal, against the real door and the
// simulated caller: the terminals that answer, those that do not, the
// QModem Pro warning, and SyncTERM with and without the sysop's setting.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "harness.h"
#include "scan_node.h"

using namespace scantest;

namespace {

const std::string LineEnd = "\n\r";
const std::string Query = "\x1b[!" + LineEnd;
const std::string Opening = LineEnd + LineEnd + "\x1b[1!" + LineEnd + " ....testing RIP Terminal type...." + LineEnd + Query;
const std::string OpeningWithRipKept = LineEnd + LineEnd + LineEnd + " ....testing RIP Terminal type...." + LineEnd + Query;
const std::string Closing = LineEnd + LineEnd + "\x1b[2!" + LineEnd;
const std::string Arrow = "Sending RIPterm Vendor Check ==> ";
const std::string Refusal = " Not a RIP caller... ending TALVIRE.";
const std::string ContinueButton =
    "!|1B3C0F0201FA02010F09080700040F0700003C|1U6S6I00000020<>Continue<>^M|#|#|#" + LineEnd;
const std::string WarningChoices = "  User Choices:   [A]bort   or  [C]ontinue with Scan";

// A node whose one door has one icon that the caller holds.
ScanNode MakeDetectNode(const std::string& tag) {
    ScanNode node = MakeScanNode(tag);
    AddIcon(node, "MAP1.ICN", 300, CallerCopy::Same);
    return node;
}

DoorRunPtr StartDetectDoor(const ScanNode& node, const CallerProfile& profile,
                           const std::vector<std::pair<std::string, std::string>>& env = {}) {
    DoorOptions options;
    options.dir = node.dir;
    options.args = {"1", "GAME"};
    options.env = env;
    return StartDoor(options, profile);
}

// The door was turned away at the version query: nothing after it on the
// line, the refusal on the console behind the arrow, exit code 0.
void ExpectRefused(DoorRun& run, const std::string& opening) {
    int code = -1;
    ASSERT_TRUE(WaitForExit(run, 30, &code));
    EXPECT_EQ(code, 0);
    std::string line = LineReceived(run);
    EXPECT_TRUE(EndsWith(line, opening)) << line;
    EXPECT_EQ(CountOf(line, opening), 1);
    ConsoleScreen screen = Screen(run);
    int row = screen.FindRow(Arrow);
    ASSERT_GT(row, 0);
    EXPECT_EQ(screen.Row(row), Arrow + Refusal);
    EXPECT_EQ(screen.foreground[row - 1][0], 10);
    EXPECT_EQ(screen.foreground[row - 1][Arrow.size() + 1], 15);
    // Collecting lasts at least two seconds, then the door pauses 11 ticks.
    EXPECT_GE(RunSeconds(run), 2.5);
    EXPECT_TRUE(LeftoverProcesses(run).empty());
}

// ------------------------------------------------------- terminals that answer

struct AnswerCase {
    const char* name;
    const char* reply;     // what the terminal answers to the version query
    const char* software;  // TerminalSoftware as the status scene shows it
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class TerminalAnswer : public ::testing::TestWithParam<AnswerCase> {};

// The answer admits the caller, names the terminal in the status scene and
// leaves RIPscrip switched on; the scan then runs to its end.
TEST_P(TerminalAnswer, AdmitsAndNamesTheTerminal) {
    const AnswerCase& c = GetParam();
    ScanNode node = MakeDetectNode(std::string("rip-answer-") + c.name);
    WriteNodeFiles(node);
    CallerProfile profile = CallerFor(node);
    profile.versionReply = c.reply;
    auto run = StartDetectDoor(node, profile);

    long menu = ChooseAtMenu(*run, "S");
    long scene = WaitForLine(*run, "|1UAJ1LBT1S0000<>Date:<>|1UDW1LF31R0000<>Size:<>|#|#|#" + LineEnd, 20, menu);
    ASSERT_GT(scene, 0);
    ContinueAtClosingScreen(*run, scene);
    ExpectOrderlyEnd(*run, node);

    std::string line = LineReceived(*run);
    size_t opening = line.find(Opening);
    ASSERT_NE(opening, std::string::npos);
    EXPECT_EQ(line.substr(opening, Opening.size() + Closing.size()), Opening + Closing);
    EXPECT_NE(line.find(LineEnd + "!|1UC60TH4160000<>" + std::string(c.software) +
                            "<>|1B00000200M802000F0F080700000F07000000" + LineEnd,
                        menu),
              std::string::npos);
    ConsoleScreen screen = Screen(*run);
    EXPECT_EQ(screen.Text(6, 58, (int)std::string(c.software).size() + 1), std::string(c.software) + " ");
}

INSTANTIATE_TEST_SUITE_P(
    Rip, TerminalAnswer,
    ::testing::Values(AnswerCase{"generic", "RIPSCRIP015400", "Unknown?"},
                      AnswerCase{"ripterm", "RIPSCRIP015410", "RIPterm ver1.54"},
                      AnswerCase{"qmodem", "RIPSCRIP020120", "QModem Pro ver2.01"},  // the flag is N
                      AnswerCase{"short", "RIP", ""},
                      // Collecting stops at 14; the next key read drops the
                      // rest, so these Q's do not quit the scanner menu.
                      AnswerCase{"twenty", "RIPSCRIP015410QQQQQQ", "RIPterm ver1.54"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------ terminals that do not

// A terminal that never answers, and SyncTERM, which the switch-off before
// the query turns silent.
struct SilentCase {
    const char* name;
    void (*silence)(CallerProfile&);
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class SilentTerminal : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SilentTerminal, EndsTheRun) {
    const SilentCase& c = GetParam();
    ScanNode node = MakeDetectNode(std::string("rip-silent-") + c.name);
    WriteNodeFiles(node);
    CallerProfile profile = CallerFor(node);
    c.silence(profile);
    auto run = StartDetectDoor(node, profile);
    ExpectRefused(*run, Opening);
}

INSTANTIATE_TEST_SUITE_P(
    Rip, SilentTerminal,
    ::testing::Values(SilentCase{"NoAnswer", [](CallerProfile& p) { p.versionReply = ""; }},
                      SilentCase{"SyncTermTurnedAwayByTheSwitchOff", [](CallerProfile& p) { p.syncTerm = true; }}),
    [](const ::testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

TEST(RipDetect, SyncTermIsDetectedWhenTheSysopKeepsRipOn) {
    ScanNode node = MakeDetectNode("rip-syncterm-kept");
    WriteNodeFiles(node);
    CallerProfile profile = CallerFor(node);
    profile.syncTerm = true;
    auto run = StartDetectDoor(node, profile, {{"TALVIRE_NO_RIP_OFF", "Y"}});

    long menu = ChooseAtMenu(*run, "S");
    // SyncTERM's file-query answers end in CR LF: the scan still finds the icon.
    ContinueAtClosingScreen(*run, menu);
    ExpectOrderlyEnd(*run, node);
    std::string line = LineReceived(*run);
    EXPECT_EQ(line.find("\x1b[1!"), std::string::npos);
    size_t opening = line.find(OpeningWithRipKept);
    ASSERT_NE(opening, std::string::npos);
    EXPECT_EQ(line.substr(opening, OpeningWithRipKept.size() + Closing.size()), OpeningWithRipKept + Closing);
    EXPECT_NE(line.find("<>RIPterm ver1.54<>", menu), std::string::npos);
    EXPECT_NE(line.find("|1U6S258E2G0000<>1<>", menu), std::string::npos);  // found
}

// ------------------------------------------------------ the QModem Pro warning

// The warning's flag must be exactly Y: with N or y the caller goes straight on.
TEST(QModemWarning, OnlyAnUpperCaseYAsksForIt) {
    for (const char* flag : {"N", "y"}) {
        SCOPED_TRACE(flag);
        ScanNode node = MakeDetectNode(std::string("rip-qmp-flag-") + (flag[0] == 'y' ? "lower" : "N"));
        node.config.qmodemWarn = flag;
        WriteNodeFiles(node);
        WriteFile(node.dir + "/QMPWARN.RIP", "!|c0F|@0A0ANever shown\r\n");
        CallerProfile profile = CallerFor(node);
        profile.versionReply = "RIPSCRIP015420";
        auto run = StartDetectDoor(node, profile);
        ChooseAtMenu(*run, "Q");
        ExpectOrderlyEnd(*run, node);
        std::string line = LineReceived(*run);
        size_t opening = line.find(Opening);
        ASSERT_NE(opening, std::string::npos);
        EXPECT_EQ(line.substr(opening, Opening.size() + Closing.size()), Opening + Closing);
        EXPECT_EQ(line.find("Never shown"), std::string::npos);
    }
}

// Without QMPWARN.RIP the caller gets the Continue button; its carriage
// return is no choice, a lower-case a ends the run in order.
TEST(QModemWarning, ButtonThenAbort) {
    ScanNode node = MakeDetectNode("rip-qmp-abort");
    node.config.qmodemWarn = "Y";
    WriteNodeFiles(node);
    CallerProfile profile = CallerFor(node);
    profile.versionReply = "RIPSCRIP015420";
    auto run = StartDetectDoor(node, profile);

    long button = WaitForLine(*run, Opening + "\x1b[2!" + LineEnd + ContinueButton, 20);
    ASSERT_GT(button, 0);
    ASSERT_TRUE(WaitForConsole(*run, WarningChoices, 10));
    AwaitKeyWait(*run);
    SendToDoor(*run, "\r");
    // Back at the key wait, the door has sent all it had to say to Enter.
    AwaitKeyWait(*run);
    EXPECT_EQ(LineReceived(*run).size(), (size_t)button);  // Enter changed nothing
    SendToDoor(*run, "a");
    ExpectOrderlyEnd(*run, node);

    EXPECT_EQ(LineReceived(*run).substr(button), SessionEnd);
    ConsoleScreen screen = Screen(*run);
    int row = screen.FindRow(Arrow);
    ASSERT_GT(row, 0);
    EXPECT_EQ(screen.Row(row), Arrow + "QModem Pro 1.54 Detected !");
    EXPECT_EQ(screen.Row(row + 1), "  Sending ``QMPWARN.RIP'' to user.");
    EXPECT_EQ(screen.Row(row + 2), "");
    EXPECT_EQ(screen.Row(row + 3), WarningChoices);
    EXPECT_EQ(screen.foreground[row][2], 15);
    EXPECT_EQ(screen.foreground[row + 2][2], 7);
}

// The sysop's warning file goes out line by line as it stands; c goes on
// to the scanner menu with RIPscrip switched on again.
TEST(QModemWarning, FileThenContinue) {
    ScanNode node = MakeDetectNode("rip-qmp-file");
    node.config.qmodemWarn = "Y";
    WriteNodeFiles(node);
    WriteFile(node.dir + "/QMPWARN.RIP", "!|*|c0F\r\n\r\n  QModem Pro, \"beware\"  \r!|#|#|#");
    CallerProfile profile = CallerFor(node);
    profile.versionReply = "RIPSCRIP015420";
    auto run = StartDetectDoor(node, profile);

    const std::string warning =
        "\x1b[2!" + LineEnd + "!|*|c0F" + LineEnd + LineEnd + "  QModem Pro, \"beware\"  " + LineEnd + "!|#|#|#" + LineEnd;
    long shown = WaitForLine(*run, Opening + warning, 20);
    ASSERT_GT(shown, 0);
    ASSERT_TRUE(WaitForConsole(*run, WarningChoices, 10));
    AwaitKeyWait(*run);
    SendToDoor(*run, "\r");
    AwaitKeyWait(*run);
    SendToDoor(*run, "c");
    EXPECT_EQ(WaitForLine(*run, Closing, 10, shown), shown + (long)Closing.size());
    ChooseAtMenu(*run, "Q", shown);
    ExpectOrderlyEnd(*run, node);
    EXPECT_EQ(CountOf(LineReceived(*run), ContinueButton), 0);
}

// In local mode no terminal can answer.
TEST(RipRefusal, LocalModeEndsAtTheQuery) {
    ScanNode node = MakeDetectNode("rip-local");
    node.drop.port = "COM0:";
    WriteNodeFiles(node);
    DoorOptions options;
    options.dir = node.dir;
    options.args = {"1", "GAME"};
    options.comPort = 0;
    auto run = StartDoor(options, CallerFor(node));
    int code = -1;
    ASSERT_TRUE(WaitForExit(*run, 30, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(LineReceived(*run), "");
    ConsoleScreen screen = Screen(*run);
    int row = screen.FindRow(Arrow);
    ASSERT_GT(row, 0);
    EXPECT_EQ(screen.Row(row), Arrow + Refusal);
}

}  // namespace
