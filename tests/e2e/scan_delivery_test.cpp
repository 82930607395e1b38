// Getting the missing icons to the caller: the choice screen's four
// answers, the archive of the missing icons, failed and broken transfers.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "scan_node.h"

using namespace scantest;

namespace {

const std::string LineEnd = "\n\r";
const char AllPresentMessage[] = "<>You have all the Icons needed for this Door at this time.<>";
const char DecompressMessage[] = "<>You will need to drop to DOS, decompress your icons, and<>";

// One icon the caller lacks and two of another size: three missing, above
// an ask limit of 0.
ScanNode ChoiceNode(const std::string& tag) {
    ScanNode node = MakeScanNode(tag);
    node.door.askLimit = "0";
    AddIcon(node, "ABS1.ICN", 3000, CallerCopy::None);
    AddIcon(node, "SZ1.ICN", 1200, CallerCopy::OtherSize);
    AddIcon(node, "SZ2.ICN", 1500, CallerCopy::OtherSize);
    return node;
}

struct ChoiceCase {
    const char* key;
    const char* closingMessage;  // empty: no closing screen
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.key; }

class ChoiceScreen : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceScreen, EachAnswerDeliversItsWay) {
    const ChoiceCase& c = GetParam();
    ScanNode node = ChoiceNode(std::string("scan-choice-") + c.key);
    node.config.protocolDriver = RecordingWrapper(node, "driver", ZmodemDriverBinary());
    node.config.archiverProgram = RecordingWrapper(node, "archiver", "/usr/bin/7z");
    WriteNodeFiles(node);
    std::string doorArchive = IconBytes("GAME.ZIP", 4000);
    WriteFile(node.dir + "/ICONS/GAME.ZIP", doorArchive);
    auto run = StartScanDoor(node, CallerFor(node));

    long menu = ChooseAtMenu(*run, "S");
    // Keys other than S, C, Z and A are ignored, and nothing is redrawn.
    long choice = ChooseOnChoiceScreen(*run, std::string("xq\r") + c.key, menu);
    ASSERT_GT(choice, 0);
    bool closingSeen = *c.closingMessage && ContinueAfterTransfer(*run, choice);
    ExpectOrderlyEnd(*run, node);

    std::string line = LineReceived(*run);
    std::string after = line.substr(choice);
    EXPECT_EQ(CountOf(line, ChoiceSceneEnd), 1);
    EXPECT_NE(line.find("TALVIRE detects that you are missing 3 icons.", menu), std::string::npos);
    std::string key = c.key;
    if (key == "A") {
        EXPECT_EQ(after, LineEnd + SessionEnd);
        EXPECT_TRUE(ListDir(node.disk).size() == 2);
    } else if (closingSeen) {
        EXPECT_NE(after.find(c.closingMessage), std::string::npos);
    }
    if (key == "C") {
        EXPECT_NE(after.find(std::string("\x01|9\x1b") + "07040000<>\r"), std::string::npos);
        ExpectCallerReceived(node, {"ABS1.ICN", "SZ1.ICN", "SZ2.ICN"});
    }
    if (key == "S") {
        EXPECT_EQ(ReadFile(node.disk + "/GAME.ZIP"), doorArchive);
        EXPECT_EQ(after.find("STAND BY..."), std::string::npos);
    }
    if (key == "Z") {
        // The archiver's tail, the missing-icons archive in the current
        // directory, and the caller's screen told of the work.
        std::string tail = ReadFile(node.dir + "/archiver.tail");
        std::string head = "a -tzip -bd -y GAME.zip @" + node.dir + "/WORK/";
        EXPECT_EQ(tail.substr(0, head.size()), head) << tail;
        EXPECT_EQ(ReadFile(node.dir + "/driver.tail"), "port 1 pB1024 sz GAME.zip");
        for (const char* colour : {"00", "01", "05", "07"}) {
            EXPECT_NE(after.find(std::string("!|c") + colour +
                                 "|Y00000100!|@0R4QSTAND BY...|@0R50Compressing|@0R5AIcons..." + LineEnd),
                      std::string::npos)
                << colour;
        }
        EXPECT_NE(after.find("!|c00|Y00000100!|@0R50 DONE..." + LineEnd), std::string::npos);
        std::string zip = node.disk + "/GAME.zip";
        ASSERT_TRUE(PathExists(zip));
        EXPECT_EQ(RunUnzip("-Z1 '" + zip + "' | sort"), "ABS1.ICN\nSZ1.ICN\nSZ2.ICN\n");
        for (const Icon& icon : node.icons)
            EXPECT_EQ(RunUnzip("-p '" + zip + "' " + icon.name), icon.bytes) << icon.name;
        EXPECT_FALSE(PathExists(node.dir + "/GAME.zip"));  // gone after a good transfer
    }
    RemoveTree(node.dir);
}

INSTANTIATE_TEST_SUITE_P(Keys, ChoiceScreen,
                         ::testing::Values(ChoiceCase{"S", DecompressMessage},
                                           ChoiceCase{"C", AllPresentMessage},
                                           ChoiceCase{"Z", DecompressMessage}, ChoiceCase{"A", ""}),
                         [](const auto& info) { return std::string(info.param.key); });

// A driver that fails, or that is not there: the failure lines, and a
// missing-icons archive left where it is.  A BBS that starts the door with
// SIGCHLD ignored must not turn the failure into a good transfer.
TEST(ScanDelivery, FailedTransferReportsAndKeepsTheArchive) {
    const struct {
        const char* driver;
        const char* key;
        bool childSignalIgnored;
    } cases[] = {
        {"/bin/false", "Z", false},
        {"/bin/false", "Z", true},
        {"/nonexistent/talvire-driver", "C", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + (c.childSignalIgnored ? ", SIGCHLD ignored" : ""));
        ScanNode node = ChoiceNode("scan-fail");
        node.config.protocolDriver = c.driver;
        WriteNodeFiles(node);
        DoorOptions options;
        options.dir = node.dir;
        options.args = {"1", "GAME"};
        options.childSignalIgnored = c.childSignalIgnored;
        auto run = StartDoor(options, CallerFor(node));
        long menu = ChooseAtMenu(*run, "S");
        long choice = ChooseOnChoiceScreen(*run, c.key, menu);
        ContinueAtClosingScreen(*run, choice);
        ExpectOrderlyEnd(*run, node);
        ConsoleScreen screen = Screen(*run);
        EXPECT_EQ(screen.Row(20), "      Transfer Error or Abort by user. Transfer incomplete!");
        EXPECT_EQ(screen.foreground[19][6], 14);
        EXPECT_EQ(screen.background[19][6], 4);
        EXPECT_EQ(screen.Row(23), "   Hit any Key to Continue...on to Test BBS");
        EXPECT_EQ(screen.FindRow("Good Transfer"), 0);
        if (std::string(c.key) == "Z") {
            EXPECT_EQ(RunUnzip("-Z1 '" + node.dir + "/GAME.zip' | sort"), "ABS1.ICN\nSZ1.ICN\nSZ2.ICN\n");
        }
        RemoveTree(node.dir);
    }
}

// The caller hangs up while an icon is on its way: the driver gives up,
// the door ends in order, and nothing is left running or on disk.
TEST(ScanCarrier, DroppedDuringTheTransfer) {
    ScanNode node = MakeScanNode("scan-drop-transfer");
    AddIcon(node, "BIG.ICN", 48 * 1024 * 1024, CallerCopy::None);
    WriteNodeFiles(node);
    auto run = StartScanDoor(node, CallerFor(node));
    long menu = ChooseAtMenu(*run, "S");
    ASSERT_GT(WaitForLine(*run, "\x01|9\x1b", 30, menu), 0);
    // Hang up as soon as the icon has begun to arrive.
    for (int i = 0; i < 1000 && !PathExists(node.disk + "/BIG.ICN"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    HangUp(*run);
    ExpectOrderlyEnd(*run, node, 60);
    EXPECT_NE(ReadFile(node.disk + "/BIG.ICN"), node.icons[0].bytes);
    RemoveTree(node.dir);
}

// The caller hangs up while the archiver works: the archiver is ended, the
// driver never starts, and the door takes the lost-carrier road at once
// (the stand-in archiver would sleep for ten minutes).
TEST(ScanCarrier, DroppedWhileTheArchiverRuns) {
    ScanNode node = ChoiceNode("scan-drop-archiver");
    std::string started = node.dir + "/archiver.started";
    node.config.archiverProgram = node.dir + "/slow-archiver";
    WriteFile(node.config.archiverProgram, "#!/bin/sh\n: > '" + started + "'\nexec sleep 600\n");
    chmod(node.config.archiverProgram.c_str(), 0755);
    node.config.protocolDriver = RecordingWrapper(node, "driver", ZmodemDriverBinary());
    WriteNodeFiles(node);
    auto run = StartScanDoor(node, CallerFor(node));
    long menu = ChooseAtMenu(*run, "S");
    ASSERT_GT(ChooseOnChoiceScreen(*run, "Z", menu), 0);
    for (int i = 0; i < 3000 && !PathExists(started); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(PathExists(started)) << Dump(*run);
    HangUp(*run);
    ExpectOrderlyEnd(*run, node, 60);
    EXPECT_EQ(Screen(*run).Text(20, 15, 36), " Carrier Dropped - Returning to BBS.") << Dump(*run);
    EXPECT_FALSE(PathExists(node.dir + "/driver.tail"));
    RemoveTree(node.dir);
}

}  // namespace
