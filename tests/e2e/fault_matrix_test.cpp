// The door under the three ways a call ends early — the caller hangs up,
// the BBS sends SIGHUP, the BBS sends SIGTERM — at every place where it
// waits or works.  Each cell: exit code 0 at once (or as soon as the
// outside program that was running has ended), the lost-carrier line on
// the console, no temporary file left, the line's settings as the door
// found them, no process of the door left.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

#include "harness.h"
#include "scan_node.h"

using namespace scantest;

namespace {

using Clock = std::chrono::steady_clock;

// The door takes a few hundredths of a second; a door that waits for a
// time-out instead (3 s and more) fails.
constexpr double EndSeconds = 1.0;

// A stand-in for an outside program: notes that it runs, then works for
// a minute unless it is ended.
std::string SlowProgram(const ScanNode& node, const std::string& name) {
    std::string path = node.dir + "/" + name;
    WriteFile(path, "#!/bin/sh\n: > '" + path + ".running'\nexec sleep 60\n");
    chmod(path.c_str(), 0755);
    return path;
}

bool WaitForFile(const std::string& path, double seconds) {
    auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (Clock::now() < deadline) {
        if (PathExists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

struct Place {
    const char* name;
    void (*setUp)(ScanNode& node, CallerProfile& caller, DoorOptions& options);
    bool (*reach)(DoorRun& run, ScanNode& node);  // true once the door waits there
};

void NoChange(ScanNode&, CallerProfile&, DoorOptions&) {}

// Once a screen is shown the door waits there for a key.
bool AtKeyWait(DoorRun& run, bool shown) {
    if (shown) AwaitKeyWait(run);
    return shown;
}

// The other waits (for an answer, for an outside program) do not show as
// the key wait does: a pause lets the door get into them.
bool Settled(bool there) {
    if (there) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return there;
}

// Three icons the caller lacks: with the ask limit at 1 the choice screen
// comes, with 5 they are sent one by one at once.
void AskForChoice(ScanNode& node, CallerProfile&, DoorOptions&) { node.door.askLimit = "1"; }

const Place Places[] = {
    {"Detection",
     [](ScanNode&, CallerProfile& caller, DoorOptions&) { caller.versionReply = ""; },
     [](DoorRun& run, ScanNode&) { return Settled(WaitForLine(run, "\x1b[!", 20) > 0); }},
    {"QModemProChoice",
     [](ScanNode& node, CallerProfile& caller, DoorOptions&) {
         caller.versionReply = "RIPSCRIP015420";
         node.config.qmodemWarn = "Y";
     },
     [](DoorRun& run, ScanNode&) { return AtKeyWait(run, WaitForLine(run, "<>Continue<>^M", 20) > 0); }},
    {"DoorList",
     [](ScanNode&, CallerProfile&, DoorOptions& options) { options.args = {"1", "DOOR"}; },
     [](DoorRun& run, ScanNode&) { return AtKeyWait(run, WaitForLine(run, "<>Quit<>Q", 20) > 0); }},
    {"ScannerMenu", NoChange,
     [](DoorRun& run, ScanNode&) { return AtKeyWait(run, WaitForLine(run, MenuSceneEnd, 20) > 0); }},
    {"ReplyWait",
     [](ScanNode&, CallerProfile& caller, DoorOptions&) { caller.replyDelaySeconds = 60; },
     [](DoorRun& run, ScanNode&) {
         long at = ChooseAtMenu(run, "S");
         return Settled(WaitForLine(run, "!|1F03", 20, at) > 0);
     }},
    {"ChoiceScreen", AskForChoice,
     [](DoorRun& run, ScanNode&) {
         long at = ChooseAtMenu(run, "S");
         return AtKeyWait(run, WaitForLine(run, ChoiceSceneEnd, 30, at) > 0);
     }},
    {"ProtocolDriver",
     [](ScanNode& node, CallerProfile&, DoorOptions&) { node.config.protocolDriver = SlowProgram(node, "driver"); },
     [](DoorRun& run, ScanNode& node) {
         ChooseAtMenu(run, "S");
         return Settled(WaitForFile(node.dir + "/driver.running", 30));
     }},
    {"Archiver",
     [](ScanNode& node, CallerProfile& caller, DoorOptions& options) {
         AskForChoice(node, caller, options);
         node.config.archiverProgram = SlowProgram(node, "archiver");
     },
     [](DoorRun& run, ScanNode& node) {
         long at = ChooseAtMenu(run, "S");
         ChooseOnChoiceScreen(run, "Z", at);
         return Settled(WaitForFile(node.dir + "/archiver.running", 30));
     }},
    {"AllPresentScreen",
     [](ScanNode& node, CallerProfile&, DoorOptions&) {
         for (Icon& icon : node.icons) icon.caller = CallerCopy::Same;
     },
     [](DoorRun& run, ScanNode&) {
         long at = ChooseAtMenu(run, "S");
         return AtKeyWait(run, WaitForLine(run, ClosingButton, 30, at) > 0);
     }},
    {"DecompressScreen", AskForChoice,
     [](DoorRun& run, ScanNode&) {
         long at = ChooseAtMenu(run, "S");
         ChooseOnChoiceScreen(run, "Z", at);
         // The screen may not reach the caller's record (see
         // ContinueAfterTransfer); the door's wait for the key shows on
         // the console all the same.
         return AtKeyWait(run, WaitForConsole(run, "Hit any Key to Continue...on to", 60));
     }},
};

struct Fault {
    const char* name;
    int signalNumber;  // 0: the caller hangs up
};
const Fault Faults[] = {{"CallerHangsUp", 0}, {"Sighup", SIGHUP}, {"Sigterm", SIGTERM}};

void PrintTo(const Place& place, std::ostream* out) { *out << place.name; }
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class FaultMatrix : public ::testing::TestWithParam<std::tuple<Place, Fault>> {};

TEST_P(FaultMatrix, EndsInOrder) {
    const Place& place = std::get<0>(GetParam());
    const Fault& fault = std::get<1>(GetParam());
    ScanNode node = MakeScanNode(std::string("matrix-") + place.name);
    for (const char* name : {"A.ICN", "B.ICN", "C.ICN"}) AddIcon(node, name, 300, CallerCopy::None);
    CallerProfile caller = CallerFor(node);
    DoorOptions options;
    options.dir = node.dir;
    options.args = {"1", "GAME"};
    options.lineHangsUpOnClose = true;
    place.setUp(node, caller, options);
    WriteNodeFiles(node);

    auto run = StartDoor(options, caller);
    ASSERT_TRUE(place.reach(*run, node)) << "the door did not get there" << Dump(*run);
    // The door works the line in settings of its own (HUPCL off), so that
    // putting them back shows.
    EXPECT_EQ(LineSettingsAsFound(*run), 0);
    Clock::time_point faultAt = Clock::now();
    if (fault.signalNumber == 0)
        HangUp(*run);
    else
        SignalDoor(*run, fault.signalNumber);

    int code = -1;
    ASSERT_TRUE(WaitForExit(*run, 30, &code)) << "the door did not end" << Dump(*run);
    double seconds = std::chrono::duration<double>(Clock::now() - faultAt).count();
    std::printf("%s / %s: ended %.2f s after the fault\n", place.name, fault.name, seconds);
    EXPECT_LT(seconds, EndSeconds);
    EXPECT_EQ(code, 0);

    ConsoleScreen screen = Screen(*run);
    EXPECT_EQ(screen.Text(20, 15, 36), " Carrier Dropped - Returning to BBS.") << Dump(*run);
    EXPECT_EQ(screen.FindRow("An ERROR"), 0) << Dump(*run);
    EXPECT_TRUE(ListDir(node.dir + "/WORK").empty()) << "left in the work directory";
    if (fault.signalNumber != 0) {
        EXPECT_EQ(LineSettingsAsFound(*run), 1);
    }
    EXPECT_TRUE(LeftoverProcesses(*run).empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix,
                         ::testing::Combine(::testing::ValuesIn(Places), ::testing::ValuesIn(Faults)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
