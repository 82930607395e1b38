// The icon scan against a simulated RIP caller: judging each icon, the send
// list, the way the missing icons go out, and the ways a scan ends early.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "harness.h"
#include "scan_node.h"

using namespace scantest;

namespace {

const std::string LineEnd = "\n\r";

// Icons that pass, fail on size, fail on date, are absent from the caller's
// disk, and are absent from the BBS too; the passing one comes right after
// an answered one, where a reply's left-over line feed would hurt.  Replies
// end in CR, CR LF or CR NUL (a telnet client in binary mode); with quick
// replies the "0" answers end their waits at once and every icon is judged
// the same.
struct ReplyStyle {
    std::string end;
    bool quick;
};
class MixedScan : public ::testing::TestWithParam<ReplyStyle> {};

TEST_P(MixedScan, JudgesEachIconAndSendsWhatTheBbsHas) {
    ScanNode node = MakeScanNode("scan-mixed");
    AddIcon(node, "SIZE1.ICN", 900, CallerCopy::OtherSize);
    AddIcon(node, "PASS1.ICN", 800, CallerCopy::Same);
    AddIcon(node, "DATE1.ICN", 700, CallerCopy::OtherDate);
    AddIcon(node, "ABSENT1.ICN", 2600, CallerCopy::None);
    AddIcon(node, "NOBBS1.ICN", 500, CallerCopy::None, false);
    node.config.protocolDriver = RecordingWrapper(node, "driver", ZmodemDriverBinary());
    WriteNodeFiles(node);
    CallerProfile caller = CallerFor(node);
    caller.replyEnd = GetParam().end;
    std::vector<std::pair<std::string, std::string>> env;
    if (GetParam().quick) env.push_back({"TALVIRE_QUICK_REPLIES", "Y"});
    auto run = StartScanDoor(node, caller, env);

    long menu = ChooseAtMenu(*run, "S");
    ExpectOrderlyEnd(*run, node, 40);

    // Four failed (FOUND shows only that the name was there), one passed.
    ConsoleScreen screen = Screen(*run);
    EXPECT_EQ(screen.Text(9, 31, 2), "1 ");
    EXPECT_EQ(screen.Text(10, 31, 2), "4 ");
    EXPECT_GT(screen.FindRow(" NOBBS1.ICN  NOT found in... "), 0);
    EXPECT_GT(screen.FindRow(" ...Working Icons Directory (ICONS\\)!!"), 0);
    EXPECT_GT(screen.FindRow("      Good Transfer.... Transfer completed!"), 0);

    // Missing count 4 is within the ask limit of 5: sent at once, one by
    // one, with no choice screen and no closing screen.
    std::string line = LineReceived(*run).substr(menu);
    EXPECT_EQ(line.find(ChoiceSceneEnd), std::string::npos);
    EXPECT_EQ(line.find(ClosingButton), std::string::npos);
    EXPECT_NE(line.find(std::string("\x01|9\x1b") + "07040000<>\r"), std::string::npos);

    // The send list: the failed icons that the BBS has, in list order, as
    // absolute names of this system, CR LF after each.
    std::string icons = node.dir + "/ICONS/";
    EXPECT_EQ(ReadFile(node.dir + "/driver.list"),
              icons + "SIZE1.ICN\r\n" + icons + "DATE1.ICN\r\n" + icons + "ABSENT1.ICN\r\n");
    std::string tail = ReadFile(node.dir + "/driver.tail");
    std::string head = "port 1 pB1024 sz @" + node.dir + "/WORK/";
    EXPECT_EQ(tail.substr(0, head.size()), head) << tail;
    EXPECT_TRUE(EndsWith(tail, ".LST")) << tail;
    ExpectCallerReceived(node, {"SIZE1.ICN", "DATE1.ICN", "ABSENT1.ICN"});
    EXPECT_FALSE(PathExists(node.disk + "/NOBBS1.ICN"));
}

INSTANTIATE_TEST_SUITE_P(ReplyEnds, MixedScan,
                         ::testing::Values(ReplyStyle{"\r", false}, ReplyStyle{"\r\n", false},
                                           ReplyStyle{std::string("\r\0", 2), false}, ReplyStyle{"\r", true},
                                           ReplyStyle{"\r\n", true}, ReplyStyle{std::string("\r\0", 2), true}),
                         [](const auto& info) {
                             const std::string& end = info.param.end;
                             return std::string(end == "\r" ? "CR" : end == "\r\n" ? "CRLF" : "CRNUL") +
                                    (info.param.quick ? "Quick" : "");
                         });

// A missing count equal to the ask limit is sent without asking; one more
// brings the choice screen.  Icons of another size are answered at once.
TEST(ScanDelivery, AskLimitDecidesWhetherTheCallerIsAsked) {
    const struct {
        const char* askLimit;
        bool asked;
    } cases[] = {{"3", false}, {"2", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.askLimit);
        ScanNode node = MakeScanNode("scan-asklimit");
        node.door.askLimit = c.askLimit;
        AddIcon(node, "ONE.ICN", 100, CallerCopy::OtherSize);
        AddIcon(node, "TWO.ICN", 200, CallerCopy::OtherSize);
        AddIcon(node, "THREE.ICN", 300, CallerCopy::OtherSize);
        WriteNodeFiles(node);
        auto run = StartScanDoor(node, CallerFor(node));
        long menu = ChooseAtMenu(*run, "S");
        if (c.asked) {
            long choice = ChooseOnChoiceScreen(*run, "A", menu);
            EXPECT_NE(LineReceived(*run).find("TALVIRE detects that you are missing 3 icons.", menu),
                      std::string::npos);
            ExpectOrderlyEnd(*run, node);
            EXPECT_EQ(LineReceived(*run).substr(choice), LineEnd + SessionEnd);
        } else {
            ExpectOrderlyEnd(*run, node);
            std::string line = LineReceived(*run).substr(menu);
            EXPECT_EQ(line.find(ChoiceSceneEnd), std::string::npos);
            EXPECT_NE(line.find("\x01|9\x1b"), std::string::npos);
        }
    }
}

// "#" from the caller's line or the sysop's keyboard ends the scan at once:
// nothing more is asked, nothing is sent, no message.  With quick replies
// the queries of all three icons are in flight, their answers 1.5 s away.
TEST(ScanAbandon, HashFromEitherSideEndsTheScan) {
    for (bool quick : {false, true}) {
        for (bool fromConsole : {false, true}) {
            SCOPED_TRACE(std::string(quick ? "quick, " : "") + (fromConsole ? "console" : "caller"));
            ScanNode node = MakeScanNode("scan-hash");
            AddIcon(node, "GONE1.ICN", 100, CallerCopy::None);
            AddIcon(node, "GONE2.ICN", 100, CallerCopy::None);
            AddIcon(node, "GONE3.ICN", 100, CallerCopy::None);
            WriteNodeFiles(node);
            CallerProfile caller = CallerFor(node);
            std::vector<std::pair<std::string, std::string>> env;
            if (quick) {
                caller.replyDelaySeconds = 1.5;
                env.push_back({"TALVIRE_QUICK_REPLIES", "Y"});
            }
            auto run = StartScanDoor(node, caller, env);
            long menu = ChooseAtMenu(*run, "S");
            // The last query the door sends before it waits.
            std::string last = quick ? "GONE3.ICN" : "GONE1.ICN";
            long query = WaitForLine(*run, "!|1F030000" + last + LineEnd, 20, menu);
            ASSERT_GT(query, 0);
            if (fromConsole) {
                SendConsoleKeys(*run, "#");
            } else {
                SendToDoor(*run, "#");
            }
            ExpectOrderlyEnd(*run, node);
            EXPECT_EQ(LineReceived(*run).substr(query), SessionEnd);
            EXPECT_EQ(Screen(*run).FindRow("NOT found in"), 0);
            EXPECT_TRUE(ListDir(node.disk).empty());
        }
    }
}

// An icon list with no records, and one that cannot be copied: the
// message, the temporary files gone, nothing more for the caller.
TEST(ScanSetUp, EmptyOrUnreadableIconList) {
    const struct {
        bool listExists;
        std::vector<std::string> consoleLines;
    } cases[] = {
        {true, {" There are no icons in your GAME.ICL file!"}},
        {false,
         {" Error! While Creating tempFile (Copy) [  53  ]", " Error Prossessing GAME.ICL",
          " There are no icons in your GAME.ICL file!"}},
    };
    for (const auto& c : cases) {
        ScanNode node = MakeScanNode("scan-empty");
        WriteNodeFiles(node);
        if (!c.listExists) unlink((node.dir + "/GAME.ICL").c_str());
        auto run = StartScanDoor(node, CallerFor(node));
        long menu = ChooseAtMenu(*run, "S");
        long panelEnd = WaitForLine(*run, "!|1U0O84H28E0000<>", 20, menu);
        ASSERT_GT(panelEnd, 0);
        ExpectOrderlyEnd(*run, node);
        EXPECT_EQ(LineReceived(*run).substr(panelEnd), "<>" + LineEnd + LineEnd + "\x1b[2!" + LineEnd + SessionEnd);
        ConsoleScreen screen = Screen(*run);
        for (const std::string& text : c.consoleLines) EXPECT_GT(screen.FindRow(text), 0) << text;
    }
}

// A reply that comes after its wait has ended is the start of the next
// icon's reply.  At 2400 the wait is 4 to 5 seconds; the caller answers
// each query 6.5 seconds late, so the first icon's answer lands in the
// second icon's wait and the second icon, the same size and date, passes.
TEST(ScanReplies, LateReplyBecomesTheNextIconsReply) {
    ScanNode node = MakeScanNode("scan-late");
    node.drop.speed = "2400";
    node.door.askLimit = "0";
    AddIcon(node, "EARLY.ICN", 400, CallerCopy::Same);
    AddIcon(node, "LATER.ICN", 400, CallerCopy::None);
    WriteNodeFiles(node);
    CallerProfile caller = CallerFor(node);
    caller.replyDelaySeconds = 6.5;
    auto run = StartScanDoor(node, caller);
    long menu = ChooseAtMenu(*run, "S");
    long choice = ChooseOnChoiceScreen(*run, "A", menu, 40);
    ExpectOrderlyEnd(*run, node);
    ASSERT_GT(choice, 0);
    EXPECT_NE(LineReceived(*run).find("TALVIRE detects that you are missing 1 icons.", menu), std::string::npos);
    ConsoleScreen screen = Screen(*run);
    EXPECT_EQ(screen.Text(9, 31, 2), "1 ");
    EXPECT_EQ(screen.Text(10, 31, 2), "1 ");
    EXPECT_EQ(screen.Text(12, 22, 9), "LATER.ICN");
    EXPECT_EQ(screen.foreground[12][10], 10);  // FOUND lit for the second icon
}

double ChildCpuSeconds() {
    struct rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waiting for replies that never come sleeps; it does not spin.  Three
// icons cost at least three seconds of waiting.
TEST(ScanReplies, WaitingForAnAbsentIconSleeps) {
    ScanNode node = MakeScanNode("scan-sleep");
    AddIcon(node, "NONE1.ICN", 100, CallerCopy::None, false);
    AddIcon(node, "NONE2.ICN", 100, CallerCopy::None, false);
    AddIcon(node, "NONE3.ICN", 100, CallerCopy::None, false);
    WriteNodeFiles(node);
    double before = ChildCpuSeconds();
    auto run = StartScanDoor(node, CallerFor(node));
    long menu = ChooseAtMenu(*run, "S");
    ContinueAtClosingScreen(*run, menu);  // all that can be sent was: none
    ExpectOrderlyEnd(*run, node);
    EXPECT_GE(RunSeconds(*run), 3.0);
    EXPECT_LT(ChildCpuSeconds() - before, 1.0);
    EXPECT_EQ(Screen(*run).Text(10, 31, 2), "3 ");
}

// The caller hangs up while the door waits for a reply: the program ends
// in order and leaves nothing behind.
TEST(ScanCarrier, DroppedDuringTheScan) {
    ScanNode node = MakeScanNode("scan-drop");
    AddIcon(node, "GONE1.ICN", 100, CallerCopy::None);
    AddIcon(node, "GONE2.ICN", 100, CallerCopy::None);
    WriteNodeFiles(node);
    auto run = StartScanDoor(node, CallerFor(node));
    long menu = ChooseAtMenu(*run, "S");
    ASSERT_GT(WaitForLine(*run, "!|1F030000GONE1.ICN" + LineEnd, 20, menu), 0);
    HangUp(*run);
    ExpectOrderlyEnd(*run, node);
    EXPECT_GT(Screen(*run).FindRow(" Carrier Dropped - Returning to BBS."), 0);
}

}  // namespace
