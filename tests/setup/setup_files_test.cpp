// talvire-setup and names that are not regular files: every command that
// reads or writes one refuses it at once, saying what it is, and leaves it
// as it was.  And the new files of writes cut short go at the next write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "harness.h"
#include "setup_run.h"

namespace {

void MakeFifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }
void MakeDirectory(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0777), 0); }
void MakeSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
}
// A device node of the test's own where it may make one (as root, where
// the old tool renamed its file over the node); else a link to /dev/null.
void MakeDevice(const std::string& path) {
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
    }
}
void MakeDanglingLink(const std::string& path) { ASSERT_EQ(symlink("nowhere/TALVIXX.DAT", path.c_str()), 0); }

// What stands at a path, the name and what it leads to: changed by any
// replacement (a new inode), removal or change of kind.
std::string Identity(const std::string& path) {
    std::string id;
    struct stat st {};
    for (bool follow : {false, true}) {
        if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
            id += "none ";
            continue;
        }
        id += std::to_string(st.st_mode & S_IFMT) + "/" + std::to_string(st.st_ino) + "/" +
              std::to_string(st.st_rdev) + " ";
    }
    return id;
}

TEST(SetupFiles, NamesThatAreNotRegularFilesAreRefusedAndLeftAsTheyWere) {
    const struct {
        const char* kind;
        void (*make)(const std::string& path);
    } specials[] = {
        {"a FIFO", MakeFifo},
        {"a directory", MakeDirectory},
        {"a socket", MakeSocket},
        {"a character device", MakeDevice},
        {"a symbolic link to nothing", MakeDanglingLink},
    };
    const std::string tsv =
        "code\thotKey\ttitle\tspare\tinfoFile\ticonListFile\ticonArchive\ticonDir\tsecurityLevel\taskLimit\n"
        "NEW\tN\tNew\t\tN.TXT\tN.ICL\tN.ZIP\tICONS\t0\t5\n";
    const struct {
        std::vector<std::string> args;
        const char* does;  // "read" or "write"
    } commands[] = {
        {{"doors", "list"}, "read"},
        {{"--catalogue", "TALVIXX.DAT", "doors", "add", "NEW", "--key", "N", "--title", "New", "--info", "N.TXT",
          "--icons", "N.ICL", "--archive", "N.ZIP", "--icon-dir", "ICONS"},
         "read"},
        {{"--catalogue", "TALVIXX.DAT", "doors", "import", "in.tsv"}, "write"},
        {{"doors", "import", "TALVIXX.DAT"}, "read"},
        {{"icons", "list", "TALVIXX.DAT"}, "read"},
        {{"icons", "make", "TALVIXX.DAT", "icons"}, "write"},
    };
    for (const auto& special : specials) {
        for (const auto& command : commands) {
            std::string shown = special.kind;
            for (size_t a = 0; a < command.args.size() && a < 5; a++) shown += " " + command.args[a];
            TempDir temp("setup-special");
            WriteFile(temp.path + "/in.tsv", tsv);
            mkdir((temp.path + "/icons").c_str(), 0777);
            WriteFile(temp.path + "/icons/A.ICN", "icon");
            std::string name = temp.path + "/TALVIXX.DAT";
            special.make(name);
            std::string before = Identity(name);
            std::vector<std::string> entries = ListDir(temp.path);

            ToolOptions options;
            options.dir = temp.path;
            ToolRun run = RunSetup(command.args, options);
            EXPECT_EQ(run.exitCode, 1) << shown << "\n" << run.err;
            std::string message =
                std::string("cannot ") + command.does + " TALVIXX.DAT: it is " + special.kind + ", not a regular file";
            EXPECT_NE(run.err.find(message), std::string::npos) << shown << "\n" << run.err;
            EXPECT_EQ(Identity(name), before) << shown;
            EXPECT_EQ(ListDir(temp.path), entries) << shown;
        }
    }
}

// A write killed before its rename leaves its new file; the next write
// removes those of its own naming that are more than a minute old, and no
// other file.
TEST(SetupFiles, AWriteRemovesTheStaleNewFilesOfEarlierWrites) {
    TempDir temp("setup-stale");
    const std::string& dir = temp.path;
    WriteFile(dir + "/TALVIXX.DAT", "");
    const struct {
        const char* name;
        long age;  // seconds
        bool stays;
    } files[] = {
        {".TALVIXX.DAT.a1B2c3", 120, false},
        {".TALVIXX.DAT.Zz9900", 61 * 60 * 24, false},
        {".TALVIXX.DAT.x9Y8z7", 5, true},       // a write going on now
        {".TALVIXX.DAT.old", 120, true},        // not a name the tool makes
        {".TALVIXX.DAT.a1B2c3~", 120, true},
        {".OTHER.DAT.a1B2c3", 120, true},       // another file's
        {"TALVIXX.DAT.a1B2c3", 120, true},
    };
    std::vector<std::string> staying = {"TALVIXX.DAT"};
    for (const auto& f : files) {
        std::string path = dir + "/" + f.name;
        WriteFile(path, "partial catalogue");
        timespec times[2] = {{time(nullptr) - f.age, 0}, {time(nullptr) - f.age, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        if (f.stays) staying.push_back(f.name);
    }
    ToolOptions options;
    options.dir = dir;
    ToolRun run = RunSetup({"doors", "add", "NEW", "--key", "N", "--title", "New", "--info", "N.TXT", "--icons",
                            "N.ICL", "--archive", "N.ZIP", "--icon-dir", "ICONS"},
                           options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::sort(staying.begin(), staying.end());
    EXPECT_EQ(ListDir(dir), staying);
    EXPECT_EQ(ReadFile(dir + "/TALVIXX.DAT").size(), 260u);
}

}  // namespace
