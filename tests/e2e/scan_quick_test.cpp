// Pass one with TALVIRE_QUICK_REPLIES=Y: the file queries of many icons on
// their way at once and their answers matched to them in order.  Answers
// that come late, a query the terminal leaves unanswered, and a slow line
// behind a fixed DTE rate.  ("#" while answers are on their way: the scan
// tests of abandoning.)
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "scan_node.h"

using namespace scantest;

namespace {

const std::string LineEnd = "\n\r";
const std::vector<std::pair<std::string, std::string>> QuickReplies = {{"TALVIRE_QUICK_REPLIES", "Y"}};

// The caller's line with every file query (line end, query, line end)
// taken out.
std::string WithoutQueries(std::string line) {
    for (size_t at = line.find(FileQueryStart); at != std::string::npos; at = line.find(FileQueryStart, at)) {
        size_t end = line.find(LineEnd, at + FileQueryStart.size());
        line.erase(at, end == std::string::npos ? std::string::npos : end + LineEnd.size() - at);
    }
    return line;
}

// The names the line asked for, in order.
std::vector<std::string> QueriedNames(const std::string& line) {
    std::vector<std::string> names;
    for (size_t at = line.find(FileQueryStart); at != std::string::npos; at = line.find(FileQueryStart, at + 1)) {
        size_t start = at + FileQueryStart.size();
        names.push_back(line.substr(start, line.find(LineEnd, start) - start));
    }
    return names;
}

// What the caller's status scene showed of one icon: the name on its
// plate, then the words in the fields right of "Size:" and "Date:".
struct Shown {
    std::string name, size, date;
    bool operator==(const Shown&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << s.name << " " << s.size << "/" << s.date;
}

std::string WordAfter(const std::string& text, const std::string& field) {
    size_t at = text.find(field + "<>");
    if (at == std::string::npos) return "";
    size_t start = at + field.size() + 2;
    return text.substr(start, text.find("<>", start) - start);
}

// Each icon as its plate and the result fields after it showed it.
std::vector<Shown> IconResults(const std::string& line) {
    const std::string plate = "<>Scanning Icon:  ";
    std::vector<Shown> shown;
    for (size_t at = line.find(plate); at != std::string::npos;) {
        size_t start = at + plate.size();
        size_t next = line.find(plate, start);
        std::string icon = line.substr(start, next == std::string::npos ? std::string::npos : next - start);
        shown.push_back({icon.substr(0, icon.find("<>")), WordAfter(icon, "|1UF71KGV1U0000"),
                         WordAfter(icon, "|1UBU1KDI1U0000")});
        at = next;
    }
    return shown;
}

// Icons that pass (one with a list date of seven characters), fail on the
// size, the date or both, are absent, are absent from the BBS as well, and
// one whose name is no plain file name, which is never asked for.
ScanNode EveryJudgementNode(const std::string& tag) {
    ScanNode node = MakeScanNode(tag);
    node.door.askLimit = "0";
    node.config.protocolDriver = RecordingWrapper(node, "driver", ZmodemDriverBinary());
    AddIcon(node, "PASS1.ICN", 800, CallerCopy::Same);
    AddIcon(node, "SIZE1.ICN", 900, CallerCopy::OtherSize);
    AddIcon(node, "DATE1.ICN", 700, CallerCopy::OtherDate);
    AddIcon(node, "BOTH1.ICN", 600, CallerCopy::OtherSizeAndDate);
    AddIcon(node, "ABSENT1.ICN", 500, CallerCopy::None);
    AddIcon(node, "SHORT1.ICN", 400, CallerCopy::Same);
    node.icons.back().date = "1-31-94";
    AddIcon(node, "NOBBS1.ICN", 300, CallerCopy::None, false);
    AddIcon(node, "..\\OUT.ICN", 200, CallerCopy::None, false);
    AddIcon(node, "PASS2.ICN", 100, CallerCopy::Same);
    WriteNodeFiles(node);
    return node;
}

const std::vector<Shown> EveryJudgement = {
    {"PASS1.ICN", "Passed", "Passed"},   {"SIZE1.ICN", "Failed", "Passed"},  {"DATE1.ICN", "Passed", "Failed"},
    {"BOTH1.ICN", "Failed", "Failed"},   {"ABSENT1.ICN", "Failed", "Failed"}, {"SHORT1.ICN", "Passed", "Passed"},
    {"NOBBS1.ICN", "Failed", "Failed"},  {"..\\OUT.ICN", "Failed", "Failed"}, {"PASS2.ICN", "Passed", "Passed"},
};

// Answers that each come 1.5 s after their query, with the queries in
// flight, give the caller and the sysop what the one-at-a-time scan gives
// with prompt answers: the same bytes but for where the queries sit, the
// same console, the same send list.
TEST(ScanQuick, LateAnswersAreJudgedAsPromptOnesOneAtATime) {
    ScanNode nodes[2] = {EveryJudgementNode("quick-prompt"), EveryJudgementNode("quick-late")};
    CallerProfile late = CallerFor(nodes[1]);
    late.replyDelaySeconds = 1.5;
    DoorRunPtr runs[2] = {StartScanDoor(nodes[0], CallerFor(nodes[0])), StartScanDoor(nodes[1], late, QuickReplies)};
    long menus[2], choices[2];
    for (int i = 0; i < 2; i++) menus[i] = ChooseAtMenu(*runs[i], "S");
    for (int i = 0; i < 2; i++) {
        choices[i] = WaitForLine(*runs[i], ChoiceSceneEnd, 60, menus[i]);
        ASSERT_GT(choices[i], 0) << Dump(*runs[i]);
        AwaitKeyWait(*runs[i]);
    }
    std::string scans[2];
    for (int i = 0; i < 2; i++) scans[i] = LineReceived(*runs[i]).substr(menus[i], choices[i] - menus[i]);
    EXPECT_EQ(WithoutQueries(scans[1]), WithoutQueries(scans[0]));
    EXPECT_EQ(QueriedNames(scans[1]), QueriedNames(scans[0]));
    EXPECT_EQ(QueriedNames(scans[1]), (std::vector<std::string>{"PASS1.ICN", "SIZE1.ICN", "DATE1.ICN", "BOTH1.ICN",
                                                                "ABSENT1.ICN", "SHORT1.ICN", "NOBBS1.ICN", "PASS2.ICN"}));
    EXPECT_EQ(IconResults(scans[1]), EveryJudgement) << Dump(*runs[1]);
    // The queries leave ahead of every icon's lines.
    EXPECT_LT(scans[1].rfind(FileQueryStart), scans[1].find("<>Scanning Icon:  "));
    EXPECT_NE(scans[1].find("TALVIRE detects that you are missing 6 icons."), std::string::npos);

    ConsoleScreen screens[2] = {Screen(*runs[0]), Screen(*runs[1])};
    for (int r = 0; r < 25; r++) {
        for (int c = 0; c < 80; c++) {
            ASSERT_EQ(screens[1].character[r][c], screens[0].character[r][c]) << r + 1 << "," << c + 1;
            ASSERT_EQ(screens[1].foreground[r][c], screens[0].foreground[r][c]) << r + 1 << "," << c + 1;
            ASSERT_EQ(screens[1].background[r][c], screens[0].background[r][c]) << r + 1 << "," << c + 1;
        }
    }

    for (auto& run : runs) SendToDoor(*run, "C");
    for (int i = 0; i < 2; i++) ContinueAfterTransfer(*runs[i], choices[i]);
    for (int i = 0; i < 2; i++) {
        ExpectOrderlyEnd(*runs[i], nodes[i], 60);
        std::string icons = nodes[i].dir + "/ICONS/";
        EXPECT_EQ(ReadFile(nodes[i].dir + "/driver.list"), icons + "SIZE1.ICN\r\n" + icons + "DATE1.ICN\r\n" + icons +
                                                               "BOTH1.ICN\r\n" + icons + "ABSENT1.ICN\r\n");
        ExpectCallerReceived(nodes[i], {"SIZE1.ICN", "DATE1.ICN", "BOTH1.ICN", "ABSENT1.ICN"});
    }
}

// A terminal that never answers one query in the middle, as a terminal
// refusing a name does: had the later answers moved up one icon, each
// would show another icon's size.  Only the silent icon is judged missing,
// and only it is sent.
TEST(ScanQuick, AQueryLeftUnansweredCostsOnlyItsOwnIcon) {
    ScanNode node = MakeScanNode("quick-silent");
    node.config.protocolDriver = RecordingWrapper(node, "driver", ZmodemDriverBinary());
    const char* names[] = {"ONE.ICN", "TWO.ICN", "SILENT.ICN", "FOUR.ICN", "FIVE.ICN"};
    for (int i = 0; i < 5; i++) AddIcon(node, names[i], 100 * (i + 1), CallerCopy::Same);
    WriteNodeFiles(node);
    CallerProfile caller = CallerFor(node);
    caller.unansweredNames = {"SILENT.ICN"};
    auto run = StartScanDoor(node, caller, QuickReplies);
    long menu = ChooseAtMenu(*run, "S");
    ExpectOrderlyEnd(*run, node, 90);

    std::string scan = LineReceived(*run).substr(menu);
    EXPECT_EQ(IconResults(scan), (std::vector<Shown>{{"ONE.ICN", "Passed", "Passed"},
                                                     {"TWO.ICN", "Passed", "Passed"},
                                                     {"SILENT.ICN", "Failed", "Failed"},
                                                     {"FOUR.ICN", "Passed", "Passed"},
                                                     {"FIVE.ICN", "Passed", "Passed"}}))
        << Dump(*run);
    EXPECT_GE(CountOf(scan, FileQueryStart + "SILENT.ICN" + LineEnd), 2);  // asked again
    ConsoleScreen screen = Screen(*run);
    EXPECT_EQ(screen.Text(9, 31, 2), "4 ");
    EXPECT_EQ(screen.Text(10, 31, 2), "1 ");
    EXPECT_EQ(ReadFile(node.dir + "/driver.list"), node.dir + "/ICONS/SILENT.ICN\r\n");
    EXPECT_EQ(CallerTransfers(Caller(*run)), std::vector<int>{0});
}

// A 2 400 bit/s caller behind a BBS that writes its fixed DTE rate 38400
// into DOOR.SYS: each icon's lines take longer to cross than the door's
// one-second reply wait, yet every answer stays with its own icon.
TEST(ScanQuick, ASlowLineBehindAFixedDteRateIsJudgedRight) {
    ScanNode node = MakeScanNode("quick-slow");
    node.door.askLimit = "0";
    ASSERT_EQ(node.drop.speed, "38400");
    AddIcon(node, "PASS1.ICN", 300, CallerCopy::Same);
    AddIcon(node, "SIZE1.ICN", 310, CallerCopy::OtherSize);
    AddIcon(node, "ABSENT1.ICN", 320, CallerCopy::None);
    AddIcon(node, "PASS2.ICN", 330, CallerCopy::Same);
    WriteNodeFiles(node);
    CallerProfile caller = CallerFor(node);
    caller.bps = 2400;
    auto run = StartScanDoor(node, caller, QuickReplies);
    long menu = WaitForLine(*run, MenuSceneEnd, 90);
    ASSERT_GT(menu, 0) << Dump(*run);
    AwaitKeyWait(*run);
    SendToDoor(*run, "S");
    long choice = WaitForLine(*run, ChoiceSceneEnd, 120, menu);
    ASSERT_GT(choice, 0) << Dump(*run);
    std::string scan = LineReceived(*run).substr(menu, choice - menu);
    EXPECT_EQ(IconResults(scan), (std::vector<Shown>{{"PASS1.ICN", "Passed", "Passed"},
                                                     {"SIZE1.ICN", "Failed", "Passed"},
                                                     {"ABSENT1.ICN", "Failed", "Failed"},
                                                     {"PASS2.ICN", "Passed", "Passed"}}));
    EXPECT_NE(scan.find("TALVIRE detects that you are missing 2 icons."), std::string::npos);
    AwaitKeyWait(*run);
    SendToDoor(*run, "A");
    ExpectOrderlyEnd(*run, node, 60);
}

}  // namespace
