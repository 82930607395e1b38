// The scanner menu of a door named on the command line, and the door's
// information panel, against the real door and a simulated RIP caller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "scan_node.h"

using namespace scantest;

namespace {

const std::string LineEnd = "\n\r";

// From the command line to the last byte: the menu, a scan of icons the
// caller has, the all-present screen and the orderly end.
TEST(ScanSession, SingleDoorFromCommandLineToTheEnd) {
    ScanNode node = MakeScanNode("scan-session");
    AddIcon(node, "MAP1.ICN", 700, CallerCopy::Same);
    AddIcon(node, "MAP2.ICN", 1300, CallerCopy::Same);
    WriteNodeFiles(node);
    auto run = StartScanDoor(node, CallerFor(node));

    long menu = ChooseAtMenu(*run, "s");  // lower case works as S
    long query2 = WaitForLine(*run, LineEnd + "!|1F030000MAP2.ICN" + LineEnd, 20, menu);
    ASSERT_GT(query2, 0) << Dump(*run);
    ContinueAtClosingScreen(*run, query2);
    ExpectOrderlyEnd(*run, node);

    std::string line = LineReceived(*run);
    EXPECT_TRUE(EndsWith(line, SessionEnd)) << Dump(*run);
    std::string scan = line.substr(menu);
    EXPECT_NE(scan.find("!|1U8M2PGY370000<>Scanning Icon:  MAP1.ICN<>|#|#|#" + LineEnd), std::string::npos);
    EXPECT_NE(scan.find(LineEnd + "!|1F030000MAP1.ICN" + LineEnd), std::string::npos);
    EXPECT_NE(scan.find("|1U6S1J8E1U0000<>2<>" + LineEnd), std::string::npos);  // the total
    EXPECT_EQ(scan.find("\x01|9\x1b"), std::string::npos);  // nothing to send
    ConsoleScreen screen = Screen(*run);
    EXPECT_EQ(screen.Text(12, 22, 8), "MAP2.ICN");
    EXPECT_EQ(screen.Text(13, 11, 5), "FOUND");
    EXPECT_EQ(screen.foreground[12][10], 10);  // found in light green
    EXPECT_EQ(screen.foreground[12][23], 8);   // missing dimmed
    EXPECT_TRUE(ListDir(node.dir + "/CALLER").size() == 2);
}

TEST(ScanMenu, QuitEndsWithoutScanning) {
    ScanNode node = MakeScanNode("scan-menu-q");
    AddIcon(node, "MAP1.ICN", 100, CallerCopy::None);
    WriteNodeFiles(node);
    auto run = StartScanDoor(node, CallerFor(node));
    long menu = ChooseAtMenu(*run, "Q");
    ExpectOrderlyEnd(*run, node);
    std::string after = LineReceived(*run).substr(menu);
    EXPECT_EQ(after, LineEnd + SessionEnd);  // the scene's last line end, then the end
}

// Any other key shows the menu again: the local lines and the whole scene.
TEST(ScanMenu, OtherKeyDrawsItAllAgain) {
    ScanNode node = MakeScanNode("scan-menu-other");
    WriteNodeFiles(node);
    auto run = StartScanDoor(node, CallerFor(node));
    long first = ChooseAtMenu(*run, "\r");
    long second = ChooseAtMenu(*run, "x", first);
    long third = ChooseAtMenu(*run, "q", second);
    ExpectOrderlyEnd(*run, node);

    std::string line = LineReceived(*run);
    EXPECT_EQ(CountOf(line, MenuSceneEnd), 3);
    // Each showing is the whole scene of 19 lines, credits included.
    std::string oneScene = line.substr(first, second - first);
    EXPECT_EQ(CountOf(oneScene, LineEnd), 19);
    size_t start = oneScene.find("!|1K|*|w0015271610|c0F|W00|=00000001|R0607HR8F|S0809|B0H0EHG87" + LineEnd);
    EXPECT_EQ(start, LineEnd.size());  // right after the previous scene's last line end
    size_t credits = oneScene.find("!|1U397F00000000<>");
    ASSERT_NE(credits, std::string::npos);
    std::string creditsText = oneScene.substr(credits + 18, oneScene.find("<>", credits + 18) - credits - 18);
    EXPECT_NE(creditsText.find("Talvire"), std::string::npos);
    EXPECT_NE(creditsText.find("3.02"), std::string::npos);
    EXPECT_EQ(creditsText.find_first_of("|\\!<>"), std::string::npos) << creditsText;
    EXPECT_GT(third, second);
    ConsoleScreen screen = Screen(*run);
    EXPECT_GT(screen.FindRow(" Users is at the Icon Scanner Menu."), 0);
    EXPECT_GT(screen.FindRow("                 [Q]uit to Main Menu"), 0);
}

// D: the door's archive of all icons, sent under its own name, then the
// decompress screen; no scan is made.
TEST(ScanMenu, DownloadSendsTheDoorsArchive) {
    ScanNode node = MakeScanNode("scan-menu-d");
    AddIcon(node, "MAP1.ICN", 100, CallerCopy::None);
    WriteNodeFiles(node);
    std::string archive = IconBytes("GAME.ZIP", 5000);
    WriteFile(node.dir + "/ICONS/GAME.ZIP", archive);
    node.config.protocolDriver = RecordingWrapper(node, "driver", ZmodemDriverBinary());
    WriteNodeFiles(node);
    auto run = StartScanDoor(node, CallerFor(node));
    long menu = ChooseAtMenu(*run, "d");
    ContinueAfterTransfer(*run, menu);
    ExpectOrderlyEnd(*run, node);

    EXPECT_EQ(ReadFile(node.disk + "/GAME.ZIP"), archive);
    EXPECT_EQ(ReadFile(node.dir + "/driver.tail"), "port 1 pB1024 sz " + node.dir + "/ICONS/GAME.ZIP");
    std::string after = LineReceived(*run).substr(menu);
    EXPECT_EQ(after.find("!|1F03"), std::string::npos);
    EXPECT_EQ(after.find("STAND BY..."), std::string::npos);
    EXPECT_GT(Screen(*run).FindRow("      Good Transfer.... Transfer completed!"), 0);
}

// The panel shows the BBS name and the first four lines of the door's
// information file as they stand, commas, quotes and blanks included.
TEST(DoorInfo, PanelShowsFirstFourLinesUnchanged) {
    const struct {
        std::vector<std::string> fileLines;
        bool writeFile;
        std::vector<std::string> slots;
    } cases[] = {
        {{"Line one", "  Two, with \"quotes\", and commas", "", "Four", "Five", "Six"}, true,
         {"Line one", "  Two, with \"quotes\", and commas", "", "Four"}},
        {{"Only one"}, true, {"Only one", "", "", ""}},
        {{}, false, {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        ScanNode node = MakeScanNode("scan-info");
        node.infoLines = c.fileLines;
        WriteNodeFiles(node);
        if (!c.writeFile) unlink((node.dir + "/GAME.TXT").c_str());
        auto run = StartScanDoor(node, CallerFor(node));
        long menu = ChooseAtMenu(*run, "S");
        long panelEnd = WaitForLine(*run, "!|1U0O84H28E0000<>", 20, menu);
        ASSERT_GT(panelEnd, 0);
        ExpectOrderlyEnd(*run, node);  // the empty list ends the scan at once

        std::string line = LineReceived(*run);
        std::string expected =
            LineEnd + "!|1B0000020PWG03000F0B010900000F07000000|1U0A6GHI8V0000<><>" + LineEnd +
            "!|1B00000200M802000F080F0700000F07000000|1U0H6NH98M0000<><>" + LineEnd +
            "!|1B00000206JK00000F080F0700080F07000000" + LineEnd +
            "!|1U0O6SH2720000<>Test BBS<>" +
            "!|1U0O74H27E0000<>" + c.slots[0] + "<>" + LineEnd +
            "!|1U0O7GH27Q0000<>" + c.slots[1] + "<>" + LineEnd +
            "!|1U0O7SH2820000<>" + c.slots[2] + "<>" + LineEnd +
            "!|1U0O84H28E0000<>" + c.slots[3] + "<>" + LineEnd;
        EXPECT_NE(line.find(expected, menu), std::string::npos) << line.substr(menu);
        EXPECT_GT(Screen(*run).FindRow("   DoorInfotxt$=GAME.TXT"), 0);
    }
}

}  // namespace
