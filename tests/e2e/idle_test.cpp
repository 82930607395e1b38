// A caller who walks away: with TALVIRE_IDLE_LIMIT a key wait that long
// without a key ends the call in order; without it the door waits on.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"
#include "scan_node.h"

using namespace scantest;

namespace {

const std::string DoorListEnd = "!|1U0H89AT8H0000<>";
const std::string IdleLine = " No key for 2 seconds - Returning to BBS.";

struct IdleCase {
    const char* where;
    const char* doorWord;    // the command line's second word
    std::string screenEnd;   // the last bytes of the screen the door then waits at
    const char* menuKey;     // pressed at the scanner menu first, or nullptr
};

DoorRunPtr StartIdleDoor(const ScanNode& node, const IdleCase& c, const std::string& limit) {
    DoorOptions options;
    options.dir = node.dir;
    options.args = {"1", c.doorWord};
    if (!limit.empty()) options.env.push_back({"TALVIRE_IDLE_LIMIT", limit});
    options.env.push_back({"TALVIRE_LOG", node.dir + "/call.log"});
    return StartDoor(options, CallerFor(node));
}

TEST(IdleLimit, EndsTheCallAtAnyKeyWait) {
    const IdleCase cases[] = {
        {"door list", "DOOR", DoorListEnd, nullptr},
        {"scanner menu", "GAME", MenuSceneEnd, nullptr},
        {"choice screen", "GAME", ChoiceSceneEnd, "S"},  // the scan's files still exist there
    };
    for (const IdleCase& c : cases) {
        SCOPED_TRACE(c.where);
        ScanNode node = MakeScanNode("idle");
        node.door.askLimit = "0";
        AddIcon(node, "GONE.ICN", 500, CallerCopy::OtherSize);
        WriteNodeFiles(node);
        auto run = StartIdleDoor(node, c, "2");
        long at = c.menuKey ? ChooseAtMenu(*run, c.menuKey) : 0;
        at = WaitForLine(*run, c.screenEnd, 30, at);
        ASSERT_GT(at, 0) << Dump(*run);
        if (c.menuKey) {
            EXPECT_EQ(ListDir(node.dir + "/WORK").size(), 2u);
        }
        ExpectOrderlyEnd(*run, node);
        EXPECT_GE(RunSeconds(*run), 2.0);
        // The end-of-session bytes, and the sysop told why.
        EXPECT_TRUE(EndsWith(LineReceived(*run), SessionEnd)) << Dump(*run);
        ConsoleScreen screen = Screen(*run);
        EXPECT_GT(screen.FindRow(IdleLine), 0) << Dump(*run);
        EXPECT_EQ(screen.FindRow("Carrier Dropped"), 0);
        EXPECT_TRUE(EndsWith(ReadFile(node.dir + "/call.log"), " end idle\n")) << ReadFile(node.dir + "/call.log");
    }
}

const IdleCase ScannerMenuWait = {"scanner menu", "GAME", MenuSceneEnd, nullptr};

// Without the setting, or with one that is no number of seconds, nothing
// ends a wait (a limit of years is as good as none).
TEST(IdleLimit, WithoutAUsableSettingTheDoorWaitsOn) {
    const IdleCase& menu = ScannerMenuWait;
    for (const char* limit : {"", "0", "x", "99999999999999999999"}) {
        SCOPED_TRACE(limit);
        ScanNode node = MakeScanNode("idle-none");
        WriteNodeFiles(node);
        auto run = StartIdleDoor(node, menu, limit);
        ASSERT_GT(WaitForLine(*run, MenuSceneEnd, 30), 0);
        EXPECT_FALSE(WaitForExit(*run, 4));
        AwaitKeyWait(*run);
        SendToDoor(*run, "Q");
        ExpectOrderlyEnd(*run, node);
        EXPECT_EQ(Screen(*run).FindRow(" No key for"), 0);
    }
}

// A key within the limit starts the count again at the next wait.
TEST(IdleLimit, AKeyStartsTheCountAgain) {
    const IdleCase& menu = ScannerMenuWait;
    ScanNode node = MakeScanNode("idle-keys");
    WriteNodeFiles(node);
    auto run = StartIdleDoor(node, menu, "3");
    long at = WaitForLine(*run, MenuSceneEnd, 30);
    ASSERT_GT(at, 0);
    // A key that chooses nothing draws the menu again and waits anew.
    for (int i = 0; i < 2; i++) {
        AwaitKeyWait(*run);
        // Half the limit passes in the wait before the key comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        SendToDoor(*run, "x");
        at = WaitForLine(*run, MenuSceneEnd, 10, at);
        ASSERT_GT(at, 0);
    }
    ExpectOrderlyEnd(*run, node);
    EXPECT_GE(RunSeconds(*run), 6.0);
    EXPECT_GT(Screen(*run).FindRow(" No key for 3 seconds - Returning to BBS."), 0);
}

}  // namespace
