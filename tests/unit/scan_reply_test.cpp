// Cutting a file-query reply into its fields, and the wait for a reply.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>

#include "rip_line.h"
#include "scan.h"

namespace {

TEST(CutReplyFields, CutsAtEachDotAndStopsAfterTheFirstEmptyPart) {
    const struct {
        const char* reply;
        const char* expected[7];  // slots 1 to 6 after cutting; [0] unused
    } cases[] = {
        // The usual answer: the time keeps the carriage return, slot 5 empty.
        {"1.1234.01/31/94.12:00:00\r", {"", "1", "1234", "01/31/94", "12:00:00\r", "", "old6"}},
        // Two dots in a row: the empty part is stored and the cutting stops.
        {"1..01/31/94.12:00:00\r", {"", "1", "", "old3", "old4", "old5", "old6"}},
        // A field keeps the blanks at its start.
        {"1. 1234. 01/31/94\r", {"", "1", " 1234", " 01/31/94\r", "", "old5", "old6"}},
        // A short reply: slot 3 keeps what an earlier reply put there.
        {"1.99\r", {"", "1", "99\r", "", "old4", "old5", "old6"}},
        // More fields than slots: six are filled, the rest is not cut.
        {"1.2.3.4.5.6.7.8\r", {"", "1", "2", "3", "4", "5", "6"}},
        {"0\r", {"", "0\r", "", "old3", "old4", "old5", "old6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ReplyFieldSlots fields = {"", "old1", "old2", "old3", "old4", "old5", "old6"};
        CutReplyFields(c.reply, fields);
        for (int slot = 1; slot <= ReplyFieldCount; slot++) EXPECT_EQ(fields[slot], c.expected[slot]) << slot;
    }
}

// ------------------------------------------------------- the reply wait
// The wait for a file-query reply over a real pseudo-terminal, the test
// playing the terminal: what ends it, what it takes, what it leaves for
// the next icon, with and without quick replies.
class ReplyWait : public CallerLine {
protected:
    void TearDown() override {
        unsetenv("TALVIRE_QUICK_REPLIES");
        CallerLine::TearDown();
    }
};

const std::string Found = "1.388.01/31/94.12:00:00\r";

TEST_F(ReplyWait, WhatEndsTheWaitAndWhatItLeaves) {
    const struct {
        const char* quick;  // TALVIRE_QUICK_REPLIES, nullptr: unset
        std::string typed;  // what the line holds when the wait begins
        ReplyOutcome outcome;
        std::string reply;  // what the wait took
        bool runsLimit;     // the wait ran its whole second
    } cases[] = {
        // A reply beginning with "1" and its carriage return: at once, either way.
        {nullptr, Found, ReplyOutcome::Answered, Found, false},
        {"Y", Found, ReplyOutcome::Answered, Found, false},
        // "0" CR: without the setting the wait runs on and takes what follows too.
        {nullptr, "0\r" + Found, ReplyOutcome::NotAnswered, "0\r" + Found, true},
        {"Y", "0\r" + Found, ReplyOutcome::NotAnswered, "0\r", false},
        {"N", "0\r" + Found, ReplyOutcome::NotAnswered, "0\r" + Found, true},
        // "0" CR LF: the wait ends at the CR; the LF is dropped by the next one.
        {"Y", "0\r\n", ReplyOutcome::NotAnswered, "0\r", false},
        {"Y", "\n" + Found, ReplyOutcome::Answered, Found, false},
        {nullptr, "\n" + Found, ReplyOutcome::Answered, Found, false},
        // CR NUL from a telnet client in binary mode: the NUL is dropped too.
        {"Y", std::string("\0", 1) + Found, ReplyOutcome::Answered, Found, false},
        {nullptr, std::string("\0", 1) + Found, ReplyOutcome::Answered, Found, false},
        {nullptr, std::string("1.388\0.01/31/94.12:00:00\r", 25), ReplyOutcome::Answered, Found, false},
        // No carriage return: the limit, either way.
        {nullptr, "0", ReplyOutcome::NotAnswered, "0", true},
        {"Y", "0", ReplyOutcome::NotAnswered, "0", true},
        {"Y", "1.388.01/31/94", ReplyOutcome::NotAnswered, "1.388.01/31/94", true},
        // "#" anywhere abandons the scan, either way.
        {nullptr, "0#", ReplyOutcome::Abandoned, "0#", false},
        {"Y", "#", ReplyOutcome::Abandoned, "#", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.quick ? c.quick : "unset") + " " + c.typed);
        if (c.quick) {
            setenv("TALVIRE_QUICK_REPLIES", c.quick, 1);
        } else {
            unsetenv("TALVIRE_QUICK_REPLIES");
        }
        FlushInput();
        Type(c.typed);
        for (int wait = 0; wait < 100 && InputWaiting() == 0; wait++) usleep(10000);
        auto start = std::chrono::steady_clock::now();
        std::string reply;
        EXPECT_EQ(WaitForReply(reply), c.outcome);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(reply, c.reply);
        // What the wait did not take stays for the next icon's wait.
        std::string left;
        while (InputWaiting()) left += static_cast<char>(ReadInputChar());
        std::string kept;
        for (char ch : c.typed)
            if (ch != '\0') kept += ch;
        EXPECT_EQ(reply + left, kept.substr(kept[0] == '\n' ? 1 : 0));
        if (c.runsLimit) {
            EXPECT_GE(seconds, 1.0);
        }
    }
}

// A reply that comes after its wait has ended is taken by the next wait,
// also with quick replies.
TEST_F(ReplyWait, ALateReplyIsTheNextIconsReply) {
    setenv("TALVIRE_QUICK_REPLIES", "Y", 1);
    std::string reply;
    EXPECT_EQ(WaitForReply(reply), ReplyOutcome::NotAnswered);
    EXPECT_EQ(reply, "");
    Type(Found);
    for (int wait = 0; wait < 100 && InputWaiting() == 0; wait++) usleep(10000);
    EXPECT_EQ(WaitForReply(reply), ReplyOutcome::Answered);
    EXPECT_EQ(reply, Found);
}

}  // namespace
