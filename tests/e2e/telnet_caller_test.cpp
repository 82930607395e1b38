// A whole call over a telnet socket, as a BBS hands the door a telnet
// caller: the simulated caller plays a telnet client like SyncTERM (its
// negotiation first, telnet commands in the middle of its file-query
// answers, rz behind the same telnet layer), and icon files full of 0xFF
// go through the protocol driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "scan_node.h"

using namespace scantest;

namespace {

// Mostly 0xFF, the byte telnet escapes, with the bytes ZMODEM escapes too.
std::string FullOfFF(size_t size, unsigned seed) {
    std::string bytes(size, '\xff');
    for (size_t i = seed; i < size; i += 7) bytes[i] = static_cast<char>((i * 13 + seed) & 0xFF);
    return bytes;
}

TEST(TelnetCaller, ScanJudgesEveryIconAndDeliversFFBytesWhole) {
    // Icons that pass, fail on size or date, are absent, and are absent
    // from the BBS too.
    ScanNode node = MakeScanNode("telnet-call");
    const struct {
        const char* name;
        CallerCopy caller;
        bool onBbs;
    } icons[] = {{"SIZE1.ICN", CallerCopy::OtherSize, true}, {"PASS1.ICN", CallerCopy::Same, true},
                 {"DATE1.ICN", CallerCopy::OtherDate, true}, {"ABSENT1.ICN", CallerCopy::None, true},
                 {"NOBBS1.ICN", CallerCopy::None, false}};
    unsigned seed = 1;
    for (const auto& icon : icons) {
        AddIcon(node, icon.name, 0, icon.caller, icon.onBbs);
        node.icons.back().bytes = FullOfFF(600 + 500 * seed, seed);
        seed++;
    }
    WriteNodeFiles(node);

    CallerProfile caller = CallerFor(node);
    caller.telnet = true;
    caller.telnetNoise = true;
    caller.replyEnd = "\r\n";
    DoorOptions options;
    options.dir = node.dir;
    options.args = {"1", "GAME"};
    options.socketLine = true;
    options.env = {{"TALVIRE_TELNET", "Y"}, {"TALVIRE_QUICK_REPLIES", "Y"}};
    auto run = StartDoor(options, caller);

    ChooseAtMenu(*run, "S");
    ExpectOrderlyEnd(*run, node, 40);
    EXPECT_TRUE(CallerTelnetBinary(Caller(*run)));

    // One passed, four failed; the three the BBS has went out at once.
    ConsoleScreen screen = Screen(*run);
    EXPECT_EQ(screen.Text(9, 31, 2), "1 ") << Dump(*run);
    EXPECT_EQ(screen.Text(10, 31, 2), "4 ") << Dump(*run);
    EXPECT_GT(screen.FindRow("      Good Transfer.... Transfer completed!"), 0) << Dump(*run);
    EXPECT_EQ(CallerTransfers(Caller(*run)), std::vector<int>{0});
    ExpectCallerReceived(node, {"SIZE1.ICN", "DATE1.ICN", "ABSENT1.ICN", "PASS1.ICN"});
    // What the terminal shows holds no telnet command.
    EXPECT_EQ(LineReceived(*run).find('\xff'), std::string::npos);
}

}  // namespace
