// The scan's files kept ready for the fault road: what is noted goes, what
// was forgotten (perhaps another node's file by now) and a read-only file
// stay, and every slot is forgotten afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"
#include "test_directory.h"

namespace {

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

void Touch(const std::string& path, mode_t mode = 0644) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fclose(f);
    chmod(path.c_str(), mode);
}

TEST(ScratchPaths, RemovesWhatIsNotedAndNothingElse) {
    TestDirectory scratch("/tmp/talvire scratch-XXXXXX");
    ASSERT_FALSE(scratch.path.empty());
    const std::string& dir = scratch.path;
    const std::string copy = dir + "/345.TMP", list = dir + "/345.LST";
    const std::string archiveDir = dir + "/345", archive = archiveDir + "/GAME.zip";
    ASSERT_EQ(mkdir(archiveDir.c_str(), 0777), 0);
    Touch(copy, 0444);  // read-only: stays, as DOS would keep it
    Touch(list);
    Touch(archive);
    KeepScratchPath(ScratchScanCopy, copy);
    KeepScratchPath(ScratchSendList, list);
    KeepScratchPath(ScratchArchive, archive);
    KeepScratchPath(ScratchArchiveDir, archiveDir);
    KeepScratchPath(ScratchSendList, "");  // gone from this scan's hands
    RemoveScratchPaths();
    EXPECT_TRUE(Exists(copy));
    EXPECT_TRUE(Exists(list));
    EXPECT_FALSE(Exists(archive));
    EXPECT_FALSE(Exists(archiveDir));

    // Every slot is forgotten: a second call removes nothing.
    chmod(copy.c_str(), 0644);
    RemoveScratchPaths();
    EXPECT_TRUE(Exists(copy));
}

}  // namespace
