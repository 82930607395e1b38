// Cutting a file-query reply into its fields.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
