// The icon list records, the scan's temporary file names and the file copy.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform.h"
#include "scan.h"
#include "session.h"
#include "talvire.h"
#include "test_directory.h"
#include "toolbox.h"

namespace {

// Tests the 38-byte icon records and the list made of them, the numbered temporary names, the
// filter for icon names and the file copy. The helpers here work on the disk directly with "/"
// paths, while the functions under test are given names with a backslash, so each check also
// covers the way from one form to the other. Temporary names start from a number taken from the
// BIOS tick count, and the tests of them have to allow for a clock that moves while they run.
void Write(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // A fatal assertion leaves only this helper, and the calling test runs on.
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A file that cannot be opened reads as empty, just like an empty one, so a test that must tell
// them apart needs Exists or a result code.
std::string Read(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

long StartNumberNow() {
    // The low 16 bits are read as a signed number and the sign is dropped: 0x0010 gives 16, 0xFFFF
    // is -1 and gives 1, 0x8000 gives 32768. The range is 0 to 32768, and in the upper half the
    // number falls as the clock advances.
    int16_t low = static_cast<int16_t>(BiosTickCount() & 0xFFFFu);
    return std::labs(static_cast<long>(low));
}

// ------------------------------------------------------------ IconRecord
TEST(IconRecord, FieldsAndUntouchedBytes) {
    std::string bytes = "GAME1.ICN   ";
    // The length is given because the bytes hold zeros, where a plain C string would end. Low byte
    // first, 0x39 0x30 is 0x3039, or 12345.
    bytes += std::string("\x39\x30\x00\x00", 4);  // 12345
    bytes += "01-31-94";
    bytes += "ABCDEF";             // 24-29
    bytes += std::string("\xFF\xFF", 2);  // status -1
    bytes += "uvwxyz";             // 32-37
    ASSERT_EQ(bytes.size(), 38u);
    IconRecord record = IconRecordFromBytes(bytes);
    EXPECT_EQ(record.name, "GAME1.ICN   ");
    EXPECT_EQ(record.size, 12345);
    EXPECT_EQ(record.date, "01-31-94");
    EXPECT_EQ(record.status, -1);
    EXPECT_EQ(IconRecordToBytes(record), bytes);

    record.status = 0;
    std::string written = IconRecordToBytes(record);
    // Only bytes 30 and 31 may differ. The first 30 include bytes 24 to 29, which belong to no
    // field but must survive being read and written back.
    EXPECT_EQ(written.substr(0, 30), bytes.substr(0, 30));
    EXPECT_EQ(written.substr(30, 2), std::string("\0\0", 2));
    EXPECT_EQ(written.substr(32), "uvwxyz");
}

// The size takes four bytes from 12 and the status two from 30, both signed and low byte first, so
// -2 becomes FE FF FF FF and 0x1234 becomes 34 12.
TEST(IconRecord, NegativeAndLargeSizesAreLittleEndian) {
    IconRecord record = IconRecordFromBytes(std::string(38, '\0'));
    record.size = -2;
    record.status = 0x1234;
    std::string bytes = IconRecordToBytes(record);
    EXPECT_EQ(bytes.substr(12, 4), std::string("\xFE\xFF\xFF\xFF", 4));
    EXPECT_EQ(bytes.substr(30, 2), std::string("\x34\x12", 2));
    EXPECT_EQ(IconRecordFromBytes(bytes).size, -2);
    EXPECT_EQ(IconRecordFromBytes(bytes).status, 0x1234);
}

// A list is its whole records in order; the bytes of a partial one at the
// end are counted and never read.
TEST(IconListReader, WholeRecordsInOrder) {
    auto record = [](const std::string& name) {
        // Starting from no bytes at all still gives a record that writes out at its full 38. The
        // five letters of "A.ICN" are filled up with seven blanks to twelve.
        IconRecord r = IconRecordFromBytes("");
        r.name = name;
        return IconRecordToBytes(r);
    };
    const struct {
        std::string bytes;
        std::vector<std::string> names;
        size_t partialBytes;
    } cases[] = {
        {"", {}, 0},
        {std::string(37, 'x'), {}, 37},
        {record("A.ICN"), {"A.ICN       "}, 0},
        {record("A.ICN") + record("B.ICN") + "z", {"A.ICN       ", "B.ICN       "}, 1},  // 77 bytes
    };
    for (const auto& c : cases) {
        IconList list = IconListFromBytes(c.bytes);
        std::vector<std::string> names;
        for (const IconRecord& icon : list.icons) names.push_back(icon.name);
        EXPECT_EQ(names, c.names) << c.bytes.size();
        // 77 bytes are 2 * 38 + 1, so two records and one byte over; 37 bytes are no record and
        // all of them are over.
        EXPECT_EQ(list.partialBytes, c.partialBytes) << c.bytes.size();
    }
}

// ------------------------------------------------------------ UniqueName
TEST(UniqueName, AppendsTheBackslashOnceAndGivesDigits) {
    TestDirectory scratch("/tmp/talvire-scan-unit-XXXXXX");
    const std::string& dir = scratch.path;
    const struct {
        std::string given, expectedDirectory;
    } cases[] = {
        {dir, dir + "\\"},
        {dir + "\\", dir + "\\"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string directory = c.given;
        // The directory is passed by reference and comes back changed, with the backslash added if
        // it was missing. An empty one stays empty, and the name is then digits alone.
        std::string name = UniqueName(directory);
        EXPECT_EQ(directory, c.expectedDirectory);
        ASSERT_EQ(name.substr(0, directory.size()), directory);
        std::string digits = name.substr(directory.size());
        ASSERT_FALSE(digits.empty());
        EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
        EXPECT_TRUE(digits == "0" || digits[0] != '0') << digits;
        // The start number is at most 32768; the 64 leaves room for steps past names already
        // taken.
        EXPECT_LE(std::stol(digits), 32768 + 64);
    }
}

// UniqueName creates nothing, so a name is not reserved until a file is made under it, and a
// second call can hand out the same one.
TEST(UniqueName, SecondCallInTheSameTickGivesTheSameDigits) {
    TestDirectory scratch("/tmp/talvire-scan-unit-XXXXXX");
    const std::string& dir = scratch.path;
    for (int tries = 0; tries < 5; tries++) {
        uint32_t before = BiosTickCount();
        std::string directory = dir;
        std::string first = UniqueName(directory);
        std::string second = UniqueName(directory);
        if (BiosTickCount() != before) continue;  // the clock moved between them
        EXPECT_EQ(first, second);
        EXPECT_EQ(first, dir + "\\" + std::to_string(StartNumberNow()));
        break;
    }
}

// Every candidate near the start number is taken, one way or another; the
// name handed out must lie beyond all of them.
TEST(UniqueName, SkipsBareNamesAndNamesTakenWithEitherExtension) {
    TestDirectory scratch("/tmp/talvire-scan-unit-XXXXXX");
    const std::string& dir = scratch.path;
    long start = StartNumberNow();
    // The window begins below the start number because that number falls with the clock in the
    // upper half of its range, and it ends 40 above for a clock that rises. It is held at 0, as
    // names have no sign.
    long low = start > 8 ? start - 8 : 0;
    long high = start + 40;
    const char* suffixes[] = {"", ".TMP", ".LST"};
    // The remainder by 3 deals out the forms in turn: a bare number, then .TMP, then .LST. Any one
    // of them makes the number count as taken.
    for (long n = low; n <= high; n++) Write(dir + "/" + std::to_string(n) + suffixes[n % 3], "x");
    std::string directory = dir;
    std::string name = UniqueName(directory);
    // The search goes up one by one, so the first free number is the one right after the window.
    EXPECT_EQ(name, dir + "\\" + std::to_string(high + 1));
}

TEST(MakeTempFileNames, ClaimsBothFilesWithTheSameDigits) {
    TestDirectory scratch("/tmp/talvire-scan-unit-XXXXXX");
    const std::string& dir = scratch.path;
    Session.WorkDir = dir;
    MakeTempFileNames();
    ASSERT_EQ(Session.ScanCopyName.substr(0, dir.size() + 1), dir + "\\");
    EXPECT_EQ(Session.ScanCopyName.substr(Session.ScanCopyName.size() - 4), ".TMP");
    EXPECT_EQ(Session.SendListName.substr(Session.SendListName.size() - 4), ".LST");
    EXPECT_TRUE(FileExists(Session.ScanCopyName));
    EXPECT_TRUE(FileExists(Session.SendListName));
    // A second scan beside the first gets names of its own.
    std::string firstCopy = Session.ScanCopyName, firstList = Session.SendListName;
    // The first pair now exists on disk, so even within the same tick the search has to move on to
    // another number.
    MakeTempFileNames();
    EXPECT_NE(Session.ScanCopyName, firstCopy);
    EXPECT_NE(Session.SendListName, firstList);
    // Compares the new .TMP with the old .LST, so the two scans do not share a number across
    // extensions either.
    EXPECT_NE(Session.ScanCopyName.substr(0, Session.ScanCopyName.size() - 4),
              firstList.substr(0, firstList.size() - 4));
    // Leave the session facts as found, without heap storage.
    std::string().swap(Session.WorkDir);
    std::string().swap(Session.ScanCopyName);
    std::string().swap(Session.SendListName);
}

// ------------------------------------------------------------ icon names
// Only a name of a file in the working icons directory itself is asked for
// and sent; anything that could reach another directory or carry a command
// is not.
TEST(IconNames, OnlyPlainFileNamesAreAskedForAndSent) {
    const struct {
        std::string name;
        bool plain;
    } cases[] = {
        {"ICON1.ICN", true}, {"a b.icn", true}, {"...ICN", true}, {"X..ICN", true},
        {std::string("\x80\xe9.ICN"), true},  // code page 437 letters
        {"", true},  // nothing to reach: the Part's empty query, and never found
        {"..\\DOOR.SYS", false}, {"../DOOR.SYS", false}, {"..", false}, {".", false},
        {"ICONS\\A.ICN", false}, {"/etc/passwd", false}, {"C:DOOR.SYS", false},
        {"A.ICN\r!|1K", false}, {"A.ICN\n", false}, {"\x1b[2J", false},
        {std::string("A.ICN\0\0", 7), false}, {"A\x7f.ICN", false}, {"A|1K|*", false},
    };
    // Dots matter only when they are the whole name: "X..ICN" passes, ".." does not. Control
    // bytes, 0x7F, "|", ":" and both slashes are refused anywhere, also a zero byte inside the
    // string's length, while bytes from 0x80 up pass.
    for (const auto& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
}

// ------------------------------------------------------------ CopyFile
TEST(CopyFile, CopiesEveryByteAndKeepsTheDateAndTime) {
    TestDirectory scratch("/tmp/talvire-scan-unit-XXXXXX");
    const std::string& dir = scratch.path;
    std::string bytes;
    // As 7 is odd, 256 steps go through every byte value, so zeros, line ends and 0x1A are all in
    // the data and a copy in text mode would show.
    for (int i = 0; i < 3000; i++) bytes += static_cast<char>(i * 7);
    Write(dir + "/GAME.ICL", bytes);
    struct timespec times[2] = {{760000000, 0}, {760000000, 0}};
    // Set after the writing, which would itself renew the time. 760000000 is 31 January 1994 in
    // UTC, far from the present, so a copy that took the current time would fail below.
    ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/GAME.ICL").c_str(), times, 0), 0);
    Write(dir + "/345.TMP", std::string(5000, 'z'));  // an old longer file is emptied

    CopyResult result = CopyFile(dir + "\\GAME.ICL", dir + "\\345.TMP", 1024);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(Read(dir + "/345.TMP"), bytes);
    struct stat info;
    ASSERT_EQ(stat((dir + "/345.TMP").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 760000000);

    Write(dir + "/EMPTY.ICL", "");
    EXPECT_TRUE(CopyFile(dir + "\\EMPTY.ICL", dir + "\\346.TMP", 1024).ok);
    EXPECT_EQ(Read(dir + "/346.TMP"), "");
}

// Indicator 1 means the source and 2 the destination. A missing file gives 53, a missing directory
// 76, and an empty name or one of 70 letters 64.
TEST(CopyFile, FailuresGiveTheNumberAndTheSide) {
    TestDirectory scratch("/tmp/talvire-scan-unit-XXXXXX");
    const std::string& dir = scratch.path;
    // The source must exist for the cases with indicator 2, or they would fail on the source
    // instead.
    Write(dir + "/GAME.ICL", "icons");
    std::string longName = dir + "\\" + std::string(70, 'A');
    const struct {
        std::string source, destination;
        int errorNumber, indicator;
    } cases[] = {
        {dir + "\\MISSING.ICL", dir + "\\1.TMP", 53, 1},
        {dir + "\\NODIR\\GAME.ICL", dir + "\\1.TMP", 76, 1},  // path not found
        {dir + "\\GAME.ICL", dir + "\\NODIR\\1.TMP", 76, 2},
        {"", dir + "\\1.TMP", 64, 1},
        {longName, dir + "\\1.TMP", 64, 1},
        {dir + "\\GAME.ICL", "", 64, 2},
        {dir + "\\GAME.ICL", longName, 64, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.destination);
        CopyResult result = CopyFile(c.source, c.destination, 1024);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.errorNumber, c.errorNumber);
        EXPECT_EQ(result.indicator, c.indicator);
    }
}

// A disk that fills up part way: error 61 and no partial copy left behind.
TEST(CopyFile, ShortWriteRemovesThePartialCopy) {
    TestDirectory scratch("/tmp/talvire-scan-unit-XXXXXX");
    const std::string& dir = scratch.path;
    Write(dir + "/GAME.ICL", std::string(3000, 'i'));
    // The size limit is set in a child process, because it would otherwise hold for the whole test
    // program, and a lowered hard limit cannot normally be raised again.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Passing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
        // the write fail with an error that CopyFile can report.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1500, 1500};
        setrlimit(RLIMIT_FSIZE, &limit);
        CopyResult result = CopyFile(dir + "\\GAME.ICL", dir + "\\1.TMP", 1024);
        // Failures noted in the child would not reach the parent, so the verdict travels as the
        // exit code. _exit skips the destructors and exit handlers that the child took over from
        // the parent.
        _exit(!result.ok && result.errorNumber == 61 && result.indicator == 2 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(Exists(dir + "/1.TMP"));
}

}  // namespace
