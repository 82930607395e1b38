// Getting the missing icons to the caller: the choice screen's four
// answers, the archive of the missing icons, failed and broken transfers.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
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
    bool blankInPath = false;    // the node lies under a directory named with a blank
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.key << (c.blankInPath ? " blank" : ""); }

class ChoiceScreen : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceScreen, EachAnswerDeliversItsWay) {
    const ChoiceCase& c = GetParam();
    ScanNode node = ChoiceNode(std::string("scan-choice-") + c.key);
    if (c.blankInPath) MoveUnderBlankName(node);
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
        // The archive is built in a directory of the scan's own in the work
        // directory, and given to both programs by its absolute name; the
        // caller's screen is told of the work.
        std::string driverTail = ReadFile(node.dir + "/driver.tail");
        std::string driverHead = "port 1 pB1024 sz " + node.dir + "/WORK/";
        ASSERT_EQ(driverTail.substr(0, driverHead.size()), driverHead) << driverTail;
        std::string archive = driverTail.substr(std::string("port 1 pB1024 sz ").size());
        EXPECT_TRUE(EndsWith(archive, "/GAME.zip")) << archive;
        std::string tail = ReadFile(node.dir + "/archiver.tail");
        std::string head = "a -tzip -bd -y " + archive + " @" + node.dir + "/WORK/";
        EXPECT_EQ(tail.substr(0, head.size()), head) << tail;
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
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, ChoiceScreen,
                         ::testing::Values(ChoiceCase{"S", DecompressMessage},
                                           ChoiceCase{"C", AllPresentMessage},
                                           ChoiceCase{"Z", DecompressMessage}, ChoiceCase{"A", ""},
                                           ChoiceCase{"S", DecompressMessage, true},
                                           ChoiceCase{"C", AllPresentMessage, true},
                                           ChoiceCase{"Z", DecompressMessage, true}),
                         [](const auto& info) {
                             return std::string(info.param.key) + (info.param.blankInPath ? "UnderBlankName" : "");
                         });

// The one directory that a failed "Z" leaves in the work directory, and the
// icons of the archive kept in it; the scan's own files are gone.
std::string KeptArchiveIcons(const ScanNode& node) {
    std::vector<std::string> work = ListDir(node.dir + "/WORK");
    EXPECT_EQ(work.size(), 1u);
    if (work.size() != 1) return "";
    EXPECT_EQ(ListDir(node.dir + "/WORK/" + work[0]), std::vector<std::string>{"GAME.zip"});
    return RunUnzip("-Z1 '" + node.dir + "/WORK/" + work[0] + "/GAME.zip' | sort");
}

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
        int code = -1;
        ASSERT_TRUE(WaitForExit(*run, 30, &code)) << Dump(*run);
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(LeftoverProcesses(*run).empty());
        ConsoleScreen screen = Screen(*run);
        EXPECT_EQ(screen.Row(20), "      Transfer Error or Abort by user. Transfer incomplete!");
        EXPECT_EQ(screen.foreground[19][6], 14);
        EXPECT_EQ(screen.background[19][6], 4);
        EXPECT_EQ(screen.Row(23), "   Hit any Key to Continue...on to Test BBS");
        EXPECT_EQ(screen.FindRow("Good Transfer"), 0);
        if (std::string(c.key) == "Z") {
            EXPECT_EQ(KeptArchiveIcons(node), "ABS1.ICN\nSZ1.ICN\nSZ2.ICN\n");
        } else {
            EXPECT_TRUE(ListDir(node.dir + "/WORK").empty());
        }
    }
}

// A sysop's own driver of the kind that knows nothing of the door's report
// channel: here the project's driver, run with the setting taken away.
std::string DriverWithoutReport(const ScanNode& node) {
    std::string path = node.dir + "/quiet-driver";
    WriteFile(path, "#!/bin/sh\nunset TALVIRE_REPORT\nexec '" + ZmodemDriverBinary() + "' \"$@\"\n");
    chmod(path.c_str(), 0755);
    return path;
}

// While the driver sends, the sysop's console shows on its bottom row the
// file, the bytes sent of its size, the rate and the time left, kept up to
// date from the driver's report (the console is the driver's terminal
// meanwhile); once the caller has it all, the whole size and "done".  A
// driver that does not report leaves the row blank and delivers as before.
TEST(ScanDelivery, TheConsoleShowsTheTransfersProgress) {
    for (bool reporting : {true, false}) {
        SCOPED_TRACE(reporting ? "the project's driver" : "a driver that does not report");
        ScanNode node = ChoiceNode("scan-progress");
        if (!reporting) node.config.protocolDriver = DriverWithoutReport(node);
        WriteNodeFiles(node);
        std::string doorArchive = IconBytes("GAME.ZIP", 60000);
        WriteFile(node.dir + "/ICONS/GAME.ZIP", doorArchive);
        CallerProfile caller = CallerFor(node);
        caller.bps = 57600;  // the archive takes about 12 s, escapes included
        auto run = StartScanDoor(node, caller);
        long choice = ChooseOnChoiceScreen(*run, "S", ChooseAtMenu(*run, "S"));
        ASSERT_GT(choice, 0);
        if (reporting) {
            ASSERT_TRUE(WaitForConsole(*run, " left", 30)) << Dump(*run);
            ConsoleScreen screen = Screen(*run);
            std::string row = screen.Row(25);
            long sent = -1, rate = -1;
            int minutes = -1, seconds = -1;
            char end[8] = "";
            ASSERT_EQ(sscanf(row.c_str(), " Sending GAME.ZIP: %ld of 60000 bytes, %ld cps, %d:%2d %7s", &sent, &rate,
                             &minutes, &seconds, end),
                      5)
                << row;
            EXPECT_EQ(std::string(end), "left") << row;
            EXPECT_LT(sent, 60000) << row;
            EXPECT_GT(rate, 0) << row;
            EXPECT_EQ(screen.foreground[24][1], 14);
            EXPECT_EQ(screen.background[24][1], 1);
        }
        ASSERT_TRUE(WaitForConsole(*run, "Hit any Key to Continue", 60)) << Dump(*run);
        ConsoleScreen screen = Screen(*run);
        EXPECT_EQ(screen.Row(20), "      Good Transfer.... Transfer completed!");
        std::string last = screen.Row(25);
        if (reporting) {
            const std::string head = " Sending GAME.ZIP: 60000 of 60000 bytes, ";
            EXPECT_EQ(last.substr(0, head.size()), head);
            EXPECT_TRUE(EndsWith(last, " cps, done")) << last;
        } else {
            EXPECT_EQ(last, "");
        }
        ContinueAfterTransfer(*run, choice);
        ExpectOrderlyEnd(*run, node);
        EXPECT_EQ(ReadFile(node.disk + "/GAME.ZIP"), doorArchive);
    }
}

// After a failed "Z" the next caller's "Z" builds a fresh archive of its
// own missing icons and leaves the kept one as it was.
TEST(ScanDelivery, KeptArchiveIsNotReusedByTheNextZ) {
    ScanNode node = ChoiceNode("scan-kept");
    node.config.protocolDriver = "/bin/false";
    WriteNodeFiles(node);
    {
        auto run = StartScanDoor(node, CallerFor(node));
        ContinueAtClosingScreen(*run, ChooseOnChoiceScreen(*run, "Z", ChooseAtMenu(*run, "S")));
        ASSERT_TRUE(WaitForExit(*run, 30)) << Dump(*run);
    }
    std::vector<std::string> kept = ListDir(node.dir + "/WORK");
    ASSERT_EQ(KeptArchiveIcons(node), "ABS1.ICN\nSZ1.ICN\nSZ2.ICN\n");

    // The next caller has the first icon and lacks the other two.
    node.config.protocolDriver = ZmodemDriverBinary();
    WriteFile(node.dir + "/TALVIRE1.CFG", ConfigText(node.config));
    WriteFile(node.disk + "/ABS1.ICN", node.icons[0].bytes);
    SetFileDate(node.disk + "/ABS1.ICN", node.icons[0].date);
    auto run = StartScanDoor(node, CallerFor(node));
    long choice = ChooseOnChoiceScreen(*run, "Z", ChooseAtMenu(*run, "S"));
    ContinueAfterTransfer(*run, choice);
    ASSERT_TRUE(WaitForExit(*run, 30)) << Dump(*run);
    EXPECT_EQ(RunUnzip("-Z1 '" + node.disk + "/GAME.zip' | sort"), "SZ1.ICN\nSZ2.ICN\n");
    EXPECT_EQ(ListDir(node.dir + "/WORK"), kept);
    EXPECT_EQ(KeptArchiveIcons(node), "ABS1.ICN\nSZ1.ICN\nSZ2.ICN\n");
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
}

// A slow archiver stand-in: notes that it has started, then sleeps for ten
// minutes, so that a test can act while it runs.
std::string SlowArchiver(const ScanNode& node) {
    std::string path = node.dir + "/slow-archiver";
    WriteFile(path, "#!/bin/sh\n: > '" + node.dir + "/archiver.started'\nexec sleep 600\n");
    chmod(path.c_str(), 0755);
    return path;
}

bool WaitForArchiverStart(const ScanNode& node) {
    for (int i = 0; i < 3000 && !PathExists(node.dir + "/archiver.started"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return PathExists(node.dir + "/archiver.started");
}

// The error handler's road leaves no file of the scan behind either: a
// full work directory while the send list is written (error 61), a fatal
// fault while the scan waits for a reply or while the archiver builds the
// archive (which is told to end too).
TEST(ScanFaults, ErrorRoadLeavesNoScanFiles) {
    enum Where { SendList, ReplyWait, Archiver };
    const struct {
        const char* name;
        Where where;
        const char* errorLine;
    } cases[] = {
        {"work directory full", SendList, " An ERROR Occurred -- 61"},
        {"fatal signal at a reply wait", ReplyWait, " An ERROR Occurred -- 51"},
        {"fatal signal while the archiver runs", Archiver, " An ERROR Occurred -- 51"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanNode node = ChoiceNode("scan-fault");
        node.config.archiverProgram = SlowArchiver(node);
        WriteNodeFiles(node);
        DoorOptions options;
        options.dir = node.dir;
        options.args = {"1", "GAME"};
        // The copy of the icon list (114 bytes) fits, the send list does not.
        if (c.where == SendList) options.fileSizeLimit = 120;
        CallerProfile profile = CallerFor(node);
        if (c.where == ReplyWait) profile.replyDelaySeconds = 30;
        auto run = StartDoor(options, profile);
        long menu = ChooseAtMenu(*run, "S");
        if (c.where == Archiver) {
            ASSERT_GT(ChooseOnChoiceScreen(*run, "Z", menu), 0);
            ASSERT_TRUE(WaitForArchiverStart(node)) << Dump(*run);
            EXPECT_EQ(ListDir(node.dir + "/WORK").size(), 3u);  // copy, send list, archive directory
        } else if (c.where == ReplyWait) {
            ASSERT_GT(WaitForLine(*run, "!|1F03", 20, menu), 0) << Dump(*run);
            EXPECT_EQ(ListDir(node.dir + "/WORK").size(), 2u);
        }
        if (c.where != SendList) SignalDoor(*run, SIGSEGV);
        int code = -1;
        ASSERT_TRUE(WaitForExit(*run, 30, &code)) << Dump(*run);
        EXPECT_EQ(code, 0);
        EXPECT_GT(Screen(*run).FindRow(c.errorLine), 0) << Dump(*run);
        EXPECT_TRUE(ListDir(node.dir + "/WORK").empty());
        bool left = true;
        for (int i = 0; i < 500 && (left = !LeftoverProcesses(*run).empty()); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(left);
    }
}

// The caller hangs up while the archiver works: the archiver is ended, the
// driver never starts, and the door takes the lost-carrier road at once
// (the stand-in archiver would sleep for ten minutes).
TEST(ScanCarrier, DroppedWhileTheArchiverRuns) {
    for (bool socketLine : {false, true}) {
        SCOPED_TRACE(socketLine ? "a socket line" : "a pseudo-terminal line");
        ScanNode node = ChoiceNode("scan-drop-archiver");
        node.config.archiverProgram = SlowArchiver(node);
        node.config.protocolDriver = RecordingWrapper(node, "driver", ZmodemDriverBinary());
        WriteNodeFiles(node);
        DoorOptions options;
        options.dir = node.dir;
        options.args = {"1", "GAME"};
        options.socketLine = socketLine;
        auto run = StartDoor(options, CallerFor(node));
        long menu = ChooseAtMenu(*run, "S");
        ASSERT_GT(ChooseOnChoiceScreen(*run, "Z", menu), 0);
        ASSERT_TRUE(WaitForArchiverStart(node)) << Dump(*run);
        HangUp(*run);
        ExpectOrderlyEnd(*run, node, 60);
        EXPECT_EQ(Screen(*run).Text(20, 15, 36), " Carrier Dropped - Returning to BBS.") << Dump(*run);
        EXPECT_FALSE(PathExists(node.dir + "/driver.tail"));
    }
}

}  // namespace

namespace {

// A program the door runs may start others (a wrapper script that does not
// exec, a command it leaves in the background): the door ends them all,
// on a hang-up as at the program's own end, so that nothing it started
// goes on holding the caller's line or the scan's files.
struct LeftoverCase {
    const char* name;
    const char* driverScript;  // after "#!/bin/sh"; $REAL is the real driver
    bool signalDuringDriver;   // SIGHUP the door while the driver runs
};

class ProgramLeftovers : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(ProgramLeftovers, NothingTheDoorStartedOutlivesIt) {
    const LeftoverCase& c = GetParam();
    ScanNode node = MakeScanNode(std::string("scan-leftovers-") + c.name);
    AddIcon(node, "ABS1.ICN", 3000, CallerCopy::None);
    std::string driver = node.dir + "/driver";
    WriteFile(driver, std::string("#!/bin/sh\nREAL='") + ZmodemDriverBinary() + "'\n: > '" + node.dir +
                          "/driver.started'\n" + c.driverScript + "\n");
    chmod(driver.c_str(), 0755);
    node.config.protocolDriver = driver;
    WriteNodeFiles(node);
    auto run = StartScanDoor(node, CallerFor(node));
    long menu = ChooseAtMenu(*run, "S");
    if (c.signalDuringDriver) {
        for (int i = 0; i < 3000 && !PathExists(node.dir + "/driver.started"); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(PathExists(node.dir + "/driver.started")) << Dump(*run);
        SignalDoor(*run, SIGHUP);
    } else {
        ContinueAfterTransfer(*run, menu);
        ExpectCallerReceived(node, {"ABS1.ICN"});
    }
    ExpectOrderlyEnd(*run, node, 30);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ProgramLeftovers,
    // The sleeps ignore SIGHUP, as a program that outlives its terminal
    // would, so that only being told to end ends them.
    ::testing::Values(LeftoverCase{"HangUpWhileAScriptWaits", "trap '' HUP\nsleep 1000\nexit 0", true},
                      LeftoverCase{"BackgroundCommandLeftBehind", "trap '' HUP\nsleep 1000 &\n\"$REAL\" \"$@\"",
                                   false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
