// Detecting the caller's RIPscrip terminal over a real pseudo-terminal, the
// test playing the terminal: what is sent, what the answer makes of
// TerminalSoftware, and what the sysop sees.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <thread>

#include "rip.h"
#include "rip_line.h"

namespace {

const std::string LineEnd = "\n\r";
const std::string Query = "\x1b[!" + LineEnd;

class Detection : public CallerLine {
protected:
    std::string previousDir, dir;
    void SetUp() override {
        CallerLine::SetUp();
        char pattern[] = "/tmp/talvire-detect-XXXXXX";
        dir = mkdtemp(pattern);
        previousDir = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        unsetenv("TALVIRE_NO_RIP_OFF");
    }
    void TearDown() override {
        std::filesystem::current_path(previousDir);
        std::filesystem::remove_all(dir);
        unsetenv("TALVIRE_NO_RIP_OFF");
        CallerLine::TearDown();
    }

    // Runs the detection while the terminal answers the version query with
    // `reply` and then, once `keysAfter` is seen (if given), types `keys`.
    // Gives everything the door sent.
    std::string Detect(const std::string& reply, const std::string& keysAfter = "", const std::string& keys = "") {
        std::string sent;
        std::atomic<bool> done{false};
        std::thread terminal([&] {
            bool answered = false, typed = keys.empty();
            while (!done) {
                sent += Sent();
                if (!answered && sent.find(Query) != std::string::npos) {
                    answered = true;
                    if (!reply.empty()) Type(reply);
                }
                if (answered && !typed && sent.find(keysAfter) != std::string::npos) {
                    typed = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    for (char key : keys) {
                        Type(std::string(1, key));
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                }
            }
            sent += Sent();
        });
        DetectRipTerminal();
        done = true;
        terminal.join();
        return sent;
    }
};

const std::string Opening = LineEnd + LineEnd + "\x1b[1!" + LineEnd + " ....testing RIP Terminal type...." + LineEnd + Query;
const std::string Closing = LineEnd + LineEnd + "\x1b[2!" + LineEnd;
const std::string Arrow = "Sending RIPterm Vendor Check ==> ";

TEST_F(Detection, TheAnswerNamesTheTerminal) {
    const struct {
        const char* reply;
        const char* software;
        const char* consoleLine;  // after the arrow
    } cases[] = {
        {"RIPSCRIP015410", "RIPterm ver1.54", "RIPterm ver1.54 Detected ! "},
        {"RIPSCRIP015400", "Unknown?", ""},
        {"RIPSCRIP100120", "QModem Pro ver10.01", "QModem Pro 10.01 Detected ! "},  // no warning asked
        {"RIPSCRIP01541", "RIPterm ver1.54", "RIPterm ver1.54 Detected ! "},       // 13 are enough
        {"RIPSCRIP015430", "", ""},                                               // another vendor
        {"RIPSCRIP01", "", ""},                                                   // short: admitted, unnamed
        {"x", "", ""},                                                            // a caller's key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        Session.TerminalSoftware = "";
        Session.QModemWarnFlag = "N";
        ConsoleClear();
        std::string sent = Detect(c.reply);
        EXPECT_EQ(sent, Opening + Closing);
        EXPECT_EQ(Session.TerminalSoftware, c.software);

        std::string consoleLine = c.consoleLine;
        EXPECT_EQ(ConsoleGlyphs(2, 1, 80), Arrow + consoleLine + std::string(80 - Arrow.size() - consoleLine.size(), ' '));
        EXPECT_TRUE(ConsoleColoured(2, 1, (int)Arrow.size(), 10, 0));
        if (!consoleLine.empty()) {
            EXPECT_TRUE(ConsoleColoured(2, (int)Arrow.size() + 1, (int)consoleLine.size(), 15, 0));
        }
        // The line is ended and, when something followed the arrow, one empty line left.
        EXPECT_EQ(ConsoleCursorRow(), consoleLine.empty() ? 3 : 4);
        EXPECT_EQ(ConsoleCursorColumn(), 1);
    }
}

TEST_F(Detection, CollectingStopsAtFourteenAndLeavesTheRestUnread) {
    Detect("RIPSCRIP015410ABCDEF");
    EXPECT_EQ(Session.TerminalSoftware, "RIPterm ver1.54");
    std::string rest;
    while (InputWaiting()) rest += (char)ReadInputChar();
    EXPECT_EQ(rest, "ABCDEF");
}

// The answer may take its time: one that comes after a second still counts.
TEST_F(Detection, ALateAnswerWithinTheWaitCounts) {
    std::string sent;
    std::atomic<bool> done{false};
    std::thread terminal([&] {
        while (sent.find(Query) == std::string::npos) sent += Sent();
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // past the wait's first second
        Type("RIPSCRIP");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the rest comes later still
        Type("015410");
        while (!done) sent += Sent();
    });
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    DetectRipTerminal();
    getrusage(RUSAGE_SELF, &after);
    done = true;
    terminal.join();
    EXPECT_EQ(Session.TerminalSoftware, "RIPterm ver1.54");
    // The wait sleeps between characters and seconds instead of spinning
    // (the process's CPU time includes the terminal thread's short polls).
    double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) + (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                 ((after.ru_utime.tv_usec - before.ru_utime.tv_usec) + (after.ru_stime.tv_usec - before.ru_stime.tv_usec)) / 1e6;
    EXPECT_LT(cpu, 0.5);
}

// What the line held before the question (a telnet client's negotiation,
// a key typed at the BBS) is never taken as the answer, and the bytes sent
// stay as they were.
TEST_F(Detection, BytesFromBeforeTheQueryAreNotTheAnswer) {
    const struct {
        std::string stale;
        const char* reply;
        const char* software;
    } cases[] = {
        {"\xff\xfb\x01\xff\xfb\x03\xff\xfd\x18\xff\xfd\x1f", "RIPSCRIP015410", "RIPterm ver1.54"},
        {"RIPSCRIP015420", "RIPSCRIP015410", "RIPterm ver1.54"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        Session.TerminalSoftware = "";
        Session.QModemWarnFlag = "N";
        Type(c.stale);
        // The stale bytes have reached the door's side before it asks.
        for (int wait = 0; wait < 100 && InputWaiting() == 0; wait++) usleep(10000);
        ASSERT_NE(InputWaiting(), 0);
        std::string sent = Detect(c.reply);
        EXPECT_EQ(sent, Opening + Closing);
        EXPECT_EQ(Session.TerminalSoftware, c.software);
    }
}

TEST_F(Detection, TheSysopsSettingKeepsRipOnWhileAsking) {
    setenv("TALVIRE_NO_RIP_OFF", "Y", 1);
    std::string sent = Detect("RIPSCRIP015410");
    EXPECT_EQ(sent, LineEnd + LineEnd + LineEnd + " ....testing RIP Terminal type...." + LineEnd + Query + Closing);
    setenv("TALVIRE_NO_RIP_OFF", "N", 1);
    EXPECT_EQ(Detect("RIPSCRIP015410"), Opening + Closing);
}

const std::string ContinueButton =
    "!|1B3C0F0201FA02010F09080700040F0700003C|1U6S6I00000020<>Continue<>^M|#|#|#" + LineEnd;

TEST_F(Detection, QModemWarningWithoutAFileShowsTheButtonAndWaitsForC) {
    Session.QModemWarnFlag = "Y";
    // Enter (the button) and other keys are no choice; a lower-case c is.
    std::string sent = Detect("RIPSCRIP015420", ContinueButton, "\rxc");
    EXPECT_EQ(sent, Opening + "\x1b[2!" + LineEnd + ContinueButton + Closing);
    EXPECT_EQ(Session.TerminalSoftware, "QModem Pro ver1.54");
    EXPECT_EQ(ConsoleGlyphs(2, 1, 61), Arrow + "QModem Pro 1.54 Detected !  ");
    EXPECT_EQ(ConsoleGlyphs(3, 1, 35), "  Sending ``QMPWARN.RIP'' to user. ");
    EXPECT_TRUE(ConsoleColoured(3, 1, 34, 15, 0));
    EXPECT_EQ(ConsoleGlyphs(4, 1, 5), "     ");
    EXPECT_EQ(ConsoleGlyphs(5, 1, 53), "  User Choices:   [A]bort   or  [C]ontinue with Scan ");
    EXPECT_TRUE(ConsoleColoured(5, 1, 52, 7, 0));
    EXPECT_EQ(ConsoleGlyphs(6, 1, 38), " RIPterm .... continuing with Scan....");
    EXPECT_EQ(ConsoleCursorRow(), 8);
    EXPECT_EQ(CurrentConsoleColour(), std::make_pair(7, 0));
}

TEST_F(Detection, QModemWarningFileIsSentLineByLineAsItStands) {
    Session.QModemWarnFlag = "Y";
    std::ofstream("QMPWARN.RIP", std::ios::binary) << "!|*|c0F\r\n\r\n  Beware, \"QMP\", ok  \r!|#|#|#";
    std::string sent = Detect("RIPSCRIP015420", "!|#|#|#" + LineEnd, "C");
    EXPECT_EQ(sent, Opening + "\x1b[2!" + LineEnd + "!|*|c0F" + LineEnd + LineEnd + "  Beware, \"QMP\", ok  " +
                        LineEnd + "!|#|#|#" + LineEnd + Closing);
}

}  // namespace
