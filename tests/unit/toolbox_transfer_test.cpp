// The protocol driver's report records (transfer.h): what the driver writes
// reads back into the door's figures, anything else changes nothing, and
// the rate leaves the first burst out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer.h"

namespace {

TEST(TransferReport, RecordsReadBackIntoTheFigures) {
    std::vector<TransferFile> files;
    EXPECT_EQ(TakeTransferRecord(files, TransferFileRecord(1, 60000, "GAME.ZIP")), 1u);
    EXPECT_EQ(TakeTransferRecord(files, TransferFileRecord(2, 0, "MY ICON.ICN")), 2u);
    EXPECT_EQ(TakeTransferRecord(files, TransferSentRecord(1, 1234, 567)), 1u);
    EXPECT_EQ(TakeTransferRecord(files, TransferDoneRecord(2, "skipped")), 2u);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "GAME.ZIP");
    EXPECT_EQ(files[0].size, 60000);
    EXPECT_EQ(files[0].sent, 1234);
    EXPECT_EQ(files[0].milliseconds, 567);
    EXPECT_EQ(files[0].outcome, "");
    EXPECT_EQ(files[1].name, "MY ICON.ICN");
    EXPECT_EQ(files[1].milliseconds, -1);
    EXPECT_EQ(files[1].outcome, "skipped");

    for (const char* record : {"", "file", "file 1", "file 1 10", "file 4 10 FAR.ICN", "file 0 10 ZERO.ICN",
                               "file 1 -5 A", "sent 3 1 1", "sent 1 5", "sent 1 5 6 7", "sent 1 x 6",
                               "sent 1 99999999999999999999 1", "done 1 lost", "done 1", "done 1 taken x",
                               "kept 1 taken", "Sent 1 5 6"}) {
        std::vector<TransferFile> before = files;
        EXPECT_EQ(TakeTransferRecord(files, record), 0u) << record;
        ASSERT_EQ(files.size(), before.size()) << record;
        EXPECT_EQ(files[0].sent, before[0].sent) << record;
        EXPECT_EQ(files[0].outcome, before[0].outcome) << record;
    }
}

TEST(TransferReport, TheRateLeavesTheFirstBurstOut) {
    std::vector<TransferFile> files;
    TakeTransferRecord(files, TransferFileRecord(1, 60000, "GAME.ZIP"));
    TakeTransferRecord(files, TransferSentRecord(1, 0, 0));
    TakeTransferRecord(files, TransferSentRecord(1, 17000, 600));  // the line's buffers filled at once
    TakeTransferRecord(files, TransferSentRecord(1, 20000, 1200));
    EXPECT_EQ(TransferRate(files[0]), 0);  // not known yet: less than a second
    for (int64_t ms = 1800; ms <= 9600; ms += 600) {
        TakeTransferRecord(files, TransferSentRecord(1, 17000 + (ms - 600) * 5, ms));  // 5 000 a second
        EXPECT_EQ(TransferRate(files[0]), 5000) << ms;
    }
    TakeTransferRecord(files, TransferSentRecord(1, 60000, 10000));
    TakeTransferRecord(files, TransferDoneRecord(1, "taken"));
    EXPECT_EQ(TransferRate(files[0]), 6000);  // the whole file over its whole time
}

}  // namespace
