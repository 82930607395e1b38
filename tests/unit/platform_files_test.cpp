// DOS names on the host file system, the text line reader, record files
// and the DOS error numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>

#include "platform.h"
#include "talvire.h"
#include "toolbox.h"

namespace {

void Put(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string Get(const std::string& path) {
    std::string all;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
    fclose(f);
    return all;
}

class TempDir : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char name[] = "/tmp/talvire-files-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        nftw(dir.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
    std::string Dos(const std::string& rest) {  // dir in DOS spelling
        std::string name = dir + rest;
        for (char& c : name)
            if (c == '/') c = '\\';
        return name;
    }
};

TEST_F(TempDir, NamesResolveSeparatorsDrivesAndCase) {
    mkdir((dir + "/Sub").c_str(), 0755);
    Put(dir + "/Sub/File.TXT", "x");
    Put(dir + "/Sub/ab", "");
    Put(dir + "/Sub/AB", "");
    setenv("TALVIRE_DRIVE_Q", dir.c_str(), 1);
    unsetenv("TALVIRE_DRIVE_Z");
    struct Case {
        std::string dos, host;
    } cases[] = {
        {Dos("\\SUB\\file.txt"), dir + "/Sub/File.TXT"},
        {"q:\\sub\\FILE.TXT", dir + "/Sub/File.TXT"},
        {"Q:SUB\\File.txt", dir + "/Sub/File.TXT"},
        {"Q:\\", dir},
        {Dos("\\sub\\NEW.LST"), dir + "/Sub/NEW.LST"},      // to be created: as written
        {Dos("\\NOSUCH\\sub\\x"), dir + "/NOSUCH/sub/x"},   // nothing matches past a gap
        {Dos("\\sub\\Ab"), dir + "/Sub/AB"},                // several: the first sorted
        {Dos("\\sub\\ab"), dir + "/Sub/ab"},                // as written wins
        {"Z:\\tmp\\x", "/tmp/x"},                           // unmapped drive: dropped
        {"rel\\name.cfg", "rel/name.cfg"},                  // relative stays relative
        {"", ""},
    };
    for (auto& c : cases) EXPECT_EQ(HostPath(c.dos), c.host) << c.dos;
    unsetenv("TALVIRE_DRIVE_Q");
    char* cwd = getcwd(nullptr, 0);
    EXPECT_EQ(AbsoluteHostPath("zz9\\a"), std::string(cwd) + "/zz9/a");
    free(cwd);
}

TEST_F(TempDir, FileExistsIsADirectorySearch) {
    Put(dir + "/Locked.dat", "x");
    chmod((dir + "/Locked.dat").c_str(), 0);
    mkdir((dir + "/Folder").c_str(), 0755);
    EXPECT_TRUE(FileExists(Dos("\\LOCKED.DAT")));
    EXPECT_FALSE(FileExists(Dos("\\Folder")));
    EXPECT_FALSE(FileExists(Dos("\\missing")));
    EXPECT_FALSE(FileExists(""));
}

std::vector<std::string> LinesOf(const std::string& path) {
    TextFile f;
    OpenTextForReading(f, path, LocUnknown);
    std::vector<std::string> lines;
    while (!TextAtEnd(f, LocUnknown)) lines.push_back(ReadTextLine(f, LocUnknown));
    CloseTextFile(f);
    return lines;
}

TEST_F(TempDir, TextLinesEndAtCrOrLf) {
    using L = std::vector<std::string>;
    struct Case {
        std::string bytes;
        L lines;
    } cases[] = {
        {"A\rB", {"A", "B"}},
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\nB\n", {"A", "B"}},
        {"A\n\rB\n\r", {"A", "B"}},
        {"A\r\n\r\nB", {"A", "", "B"}},
        {"A\n\nB", {"A", "", "B"}},
        {"A\r\r\n", {"A", ""}},
        {std::string("N\0U\0L\r\n", 7), {"NUL"}},
        {" a, \"b\" \r\n", {" a, \"b\" "}},
        {"", {}},
        {std::string(3000, 'x') + "\r\n" + "y", {std::string(3000, 'x'), "y"}},
    };
    for (auto& c : cases) {
        Put(dir + "/t.txt", c.bytes);
        EXPECT_EQ(LinesOf(dir + "/t.txt"), c.lines) << testing::PrintToString(c.bytes);
    }
}

// Writes the console's rows to standard error at exit, so that the death
// test sees what the error handler showed.
void ShowConsoleAtExit() {
    atexit([] {
        for (int r = 1; r <= 25; r++) {
            std::string row;
            for (int c = 1; c <= 80; c++) row += (char)ConsoleCellAt(r, c).character;
            fprintf(stderr, "%s\n", row.c_str());
        }
    });
}

TEST_F(TempDir, ReadingPastTheLastLineIsError62) {
    Put(dir + "/t.txt", "only\r\n");
    EXPECT_EXIT(
        {
            InstallErrorHandler();
            ShowConsoleAtExit();
            TextFile f;
            OpenTextForReading(f, dir + "/t.txt", LocDropFile);
            ReadTextLine(f, LocDropFile);
            ReadTextLine(f, LocDropFile);
        },
        testing::ExitedWithCode(0), "An ERROR Occurred -- 62 ");
    EXPECT_EXIT(
        {
            InstallErrorHandler();
            ShowConsoleAtExit();
            TextFile f;
            OpenTextForReading(f, dir + "/absent.txt", LocDropFile);
        },
        testing::ExitedWithCode(0), "An ERROR Occurred -- 53 ");
}

TEST_F(TempDir, TextWritesEndInCrLfAndRecordsWorkByNumber) {
    TextFile t;
    CreateTextFile(t, Dos("\\list.lst"), LocUnknown);
    WriteTextLine(t, "one", LocUnknown);
    WriteTextLine(t, "", LocUnknown);
    CloseTextFile(t);
    EXPECT_EQ(Get(dir + "/list.lst"), "one\r\n\r\n");

    RecordFile r;
    OpenRecordFile(r, Dos("\\NEW.DAT"), 4, RecordAccess::ReadWrite, LocUnknown);
    EXPECT_EQ(Get(dir + "/NEW.DAT"), "");  // created empty
    EXPECT_EQ(RecordCount(r, LocUnknown), 0);
    WriteRecord(r, 2, "abcd", LocUnknown);
    WriteRecord(r, 1, "xy", LocUnknown);  // short: padded with NUL
    EXPECT_EQ(RecordCount(r, LocUnknown), 2);
    EXPECT_EQ(ReadRecord(r, 2, LocUnknown), "abcd");
    EXPECT_EQ(ReadRecord(r, 3, LocUnknown), std::string(4, '\0'));
    CloseRecordFile(r);
    Put(dir + "/NEW.DAT", std::string(9, 'z'));  // 9 bytes: 2 whole records
    OpenRecordFile(r, Dos("\\new.dat"), 4, RecordAccess::ReadOnlyShared, LocUnknown);
    EXPECT_EQ(RecordCount(r, LocUnknown), 2);
    CloseRecordFile(r);

    DeleteFileNamed(Dos("\\LIST.LST"), LocUnknown);
    EXPECT_FALSE(FileExists(Dos("\\list.lst")));
}

TEST(DosErrors, ErrnoAndDosCodesMapToTheProgramsNumbers) {
    struct Case {
        int dos, number;
    } table[] = {{2, 53},  {3, 76},  {4, 78},  {5, 75},  {6, 52},  {15, 77}, {16, 75},
                 {17, 74}, {18, 53}, {19, 64}, {20, 58}, {21, 61}, {22, 67}, {23, 62},
                 {24, 80}, {25, 81}, {26, 82}, {27, 83}, {28, 84}, {29, 73}, {30, 85},
                 {31, 86}, {32, 87}, {1, 127}, {33, 127}, {0, 127}};
    for (auto& c : table) EXPECT_EQ(ErrorNumberFromDosError(c.dos), c.number) << c.dos;
}

// Each failure is numbered as DOS reported the same condition: by its error
// code, or, for a device fault, by the critical-error handler's number.
TEST_F(TempDir, ErrnoMapsAsDosReportedTheCondition) {
    std::string missingHere = dir + "/MISSING.ICL";
    std::string missingDir = dir + "/NODIR/MISSING.ICL";
    struct Case {
        int e;
        std::string path;
        int dos, number;
    } cases[] = {
        {ENOENT, missingHere, 2, ErrFileNotFound},
        {ENOENT, missingDir, 3, ErrPathNotFound},
        {ENOENT, "MISSING.ICL", 2, ErrFileNotFound},  // the current directory is there
        {ENOENT, "", 2, ErrFileNotFound},
        {ENOTDIR, missingHere, 3, ErrPathNotFound},
        {EMFILE, "", 4, 78},
        {EACCES, "", 5, ErrPathFileAccess},
        {EPERM, "", 5, ErrPathFileAccess},
        {EBADF, "", 6, 52},
        {EXDEV, "", 17, 74},
        {EROFS, "", 19, ErrPermissionDenied},  // write protect
        {ENOSPC, "", 21, ErrDiskFull},
        {EDQUOT, "", 21, ErrDiskFull},
        {ENOMEDIUM, "", 21, ErrDiskNotReady},
        {EIO, "", 31, ErrDeviceIo},
        {EPROTO, "", 31, ErrDeviceIo},  // any other fault: a general failure
        {ENOMEM, "", 8, ErrOutOfMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strerror(c.e)) + " " + c.path);
        EXPECT_EQ(DosErrorFromErrno(c.e, c.path), c.dos);
        EXPECT_EQ(ErrorNumberFromErrno(c.e, c.path), c.number);
    }
}

// Real opens in a directory that is not there end as path not found.
TEST_F(TempDir, OpeningInAMissingDirectoryIsPathNotFound) {
    EXPECT_EXIT(
        {
            InstallErrorHandler();
            ShowConsoleAtExit();
            TextFile f;
            OpenTextForReading(f, Dos("\\NODIR\\GAME.TXT"), LocScan);
        },
        testing::ExitedWithCode(0), "An ERROR Occurred -- 76 ");
    EXPECT_EXIT(
        {
            InstallErrorHandler();
            ShowConsoleAtExit();
            RecordFile r;
            OpenRecordFile(r, Dos("\\NODIR\\TALVIXX.DAT"), 260, RecordAccess::ReadWrite, LocScan);
        },
        testing::ExitedWithCode(0), "An ERROR Occurred -- 76 ");
}

// Only a regular file is data.  A directory, a FIFO (whose open would wait
// for a writer for ever), a socket or a device is refused at once with the
// number a directory always got, 75, by every open; a link to nothing is a
// missing file where nothing is created, and refused (its target never
// made) where the open would create.
TEST_F(TempDir, OnlyRegularFilesAreOpened) {
    mkdir((dir + "/SUB").c_str(), 0755);
    ASSERT_EQ(mkfifo((dir + "/FIFO").c_str(), 0666), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/SOCK", dir.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(sock);
    symlink("/dev/zero", (dir + "/ZERO").c_str());
    symlink("NOWHERE/X.DAT", (dir + "/LINK").c_str());
    const struct {
        const char* name;
        FileKind kind;
        int reading, creating;  // the error of an open that reads, and of one that may create
    } cases[] = {
        {"SUB", FileKind::Directory, 75, 75},
        {"FIFO", FileKind::Fifo, 75, 75},
        {"SOCK", FileKind::Socket, 75, 75},
        {"ZERO", FileKind::CharacterDevice, 75, 75},
        {"LINK", FileKind::DanglingLink, 53, 75},
    };
    for (const auto& c : cases) {
        std::string path = dir + "/" + c.name;
        EXPECT_EQ(FileKindAt(path), c.kind) << c.name;
        std::string bytes = "old";
        EXPECT_EQ(ReadFileBytes(Dos(std::string("\\") + c.name), bytes), c.reading) << c.name;
        EXPECT_EQ(ReadFileBytes(Dos(std::string("\\") + c.name), bytes, WholeFileAccess::ReadWriteCreate), c.creating)
            << c.name;
        EXPECT_EQ(bytes, "") << c.name;
        CopyResult from = CopyFileContents(path, dir + "/COPY", 1024);
        EXPECT_EQ(from.errorNumber, c.reading) << c.name;
        EXPECT_EQ(from.indicator, 1) << c.name;
        Put(dir + "/SOURCE", "icons");
        CopyResult to = CopyFileContents(dir + "/SOURCE", path, 1024);
        EXPECT_EQ(to.errorNumber, c.creating) << c.name;
        EXPECT_EQ(to.indicator, 2) << c.name;
    }
    EXPECT_EQ(access((dir + "/NOWHERE").c_str(), F_OK), -1) << "a link's target was made";
    EXPECT_EQ(access((dir + "/COPY").c_str(), F_OK), -1);
    // The opens that fault end on the error road, at once.
    const struct {
        const char* what;
        void (*open)(const std::string& name);
    } opens[] = {
        {"text for reading", [](const std::string& name) { TextFile f; OpenTextForReading(f, name, LocScan); }},
        {"text created", [](const std::string& name) { TextFile f; CreateTextFile(f, name, LocScan); }},
        {"record file", [](const std::string& name) {
             RecordFile r;
             OpenRecordFile(r, name, 260, RecordAccess::ReadOnlyShared, LocScan);
         }},
    };
    for (const auto& o : opens) {
        EXPECT_EXIT(
            {
                InstallErrorHandler();
                ShowConsoleAtExit();
                o.open(Dos("\\FIFO"));
            },
            testing::ExitedWithCode(0), "An ERROR Occurred -- 75 ")
            << o.what;
    }
}

// The whole-file read reports, with the numbers the faulting opens raise
// above, and creates a missing file only when asked to as a record file.
TEST_F(TempDir, ReadFileBytesReportsWhatTheOpensRaise) {
    Put(dir + "/Game.ICL", std::string("ab\0cd", 5));
    mkdir((dir + "/SUB").c_str(), 0755);
    const struct {
        std::string name;
        WholeFileAccess access;
        int error;
        std::string bytes;
        bool existsAfter;
    } cases[] = {
        {Dos("\\GAME.ICL"), WholeFileAccess::ReadOnly, 0, std::string("ab\0cd", 5), true},
        {Dos("\\GAME.ICL"), WholeFileAccess::ReadWriteCreate, 0, std::string("ab\0cd", 5), true},
        {Dos("\\MISSING.DAT"), WholeFileAccess::ReadOnly, 53, "", false},
        {Dos("\\NODIR\\MISSING.DAT"), WholeFileAccess::ReadOnly, 76, "", false},
        {Dos("\\NODIR\\MISSING.DAT"), WholeFileAccess::ReadWriteCreate, 76, "", false},
        {Dos("\\SUB"), WholeFileAccess::ReadOnly, 75, "", true},
        {Dos("\\SUB"), WholeFileAccess::ReadWriteCreate, 75, "", true},
        {"", WholeFileAccess::ReadOnly, 53, "", false},
        {"/proc/self/mem", WholeFileAccess::ReadOnly, 57, "", true},  // the read fails: EIO
        {Dos("\\NEW.DAT"), WholeFileAccess::ReadWriteCreate, 0, "", true},
    };
    for (const auto& c : cases) {
        std::string bytes = "old";
        EXPECT_EQ(ReadFileBytes(c.name, bytes, c.access), c.error) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
        if (!c.name.empty()) {
            EXPECT_EQ(access(HostPath(c.name).c_str(), F_OK) == 0, c.existsAfter) << c.name;
        }
    }
}

}  // namespace

// The call log's appends: a line the disk cannot hold whole is not left
// half written for the next reader (a size limit stands for a full disk).
TEST_F(TempDir, AnAppendIsWholeOrNotAtAll) {
    std::string log = dir + "/call.log";
    AppendToFile(log, "first line\n");
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit {20, 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        AppendToFile(log, "a second line that does not fit\n");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(Get(log), "first line\n");
    AppendToFile(log, "third line\n");
    EXPECT_EQ(Get(log), "first line\nthird line\n");
}
