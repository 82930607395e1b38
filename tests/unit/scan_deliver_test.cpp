// Delivery: taking a file name apart, as delivery does to find
// the kind of a door's archive, and the command tails it builds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"
#include "scan.h"
#include "session.h"
#include "test_directory.h"
#include "toolbox.h"

namespace {

TEST(SplitFileSpec, DriveDirectoryNameAndExtension) {
    const struct {
        const char *fileName, *drive, *directory, *name, *extension;
    } cases[] = {
        {"C:\\ICONS\\GAME.ZIP", "C:", "\\ICONS\\", "GAME", ".ZIP"},
        {"GAME.zip", "", "", "GAME", ".zip"},
        {"C:GAME.ARJ", "C:", "", "GAME", ".ARJ"},
        {"\\ICONS.V2\\GAME", "", "\\ICONS.V2\\", "GAME", ""},  // a dot in a directory is not the extension
        {"/srv/bbs/icons/GAME.TAR.GZ", "", "/srv/bbs/icons/", "GAME", ".TAR.GZ"},  // from the first dot
        {"ICONS\\.ZIP", "", "ICONS\\", "", ".ZIP"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        FileSpecParts parts = SplitFileSpec(c.fileName);
        EXPECT_EQ(parts.drive, c.drive);
        EXPECT_EQ(parts.directory, c.directory);
        EXPECT_EQ(parts.name, c.name);
        EXPECT_EQ(parts.extension, c.extension);
    }
}

}  // namespace

// ------------------------------------------------------------ DeliverIcons
// The command words that delivery gives the archiver and the protocol
// driver, with small recording programs in their place, in a directory
// whose name holds a blank.  Names of files go out as absolute names of
// this system, one argument each; the rest of a tail is split on blanks.

namespace {

std::string ReadAll(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "(not run)";
    char buffer[1024];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Notes each argument in brackets; the archiver also makes the file named
// by its first argument when told to.
std::string Recorder(const std::string& dir, const std::string& name, int exitCode, bool makeArchive = false) {
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "#!/bin/sh\nprintf '[%%s]' \"$@\" > '%s.tail'\n%s\nexit %d\n", path.c_str(),
                 makeArchive ? ": > \"$1\"" : "", exitCode);
    std::fclose(f);
    chmod(path.c_str(), 0755);
    return path;
}

void ClearSessionText(std::string& text) { std::string().swap(text); }

TEST(DeliverIcons, CommandWordsByChoiceArchiveKindAndOptions) {
    TestDirectory scratch("/tmp/talvire deliver-unit-XXXXXX");
    ASSERT_FALSE(scratch.path.empty());
    const std::string& dir = scratch.path;
    ASSERT_TRUE(scratch.Enter());
    mkdir((dir + "/ICONS").c_str(), 0777);

    const std::string list = "[@" + dir + "/345.LST]";
    const std::string zip = dir + "/345/GAME.zip", arj = dir + "/345/GAME.arj";
    const std::string sz = "[port][2][pB1024][sz]";
    const struct {
        const char *choice, *archive, *options;
        std::string archiverWords, driverWords;
    } cases[] = {
        {"Z", "C:\\ICONS\\GAME.ZIP", "", "[" + zip + "]" + list, sz + "[" + zip + "]"},
        {"Z", "C:\\ICONS\\GAME.ZIP", "-ex", "[-ex][" + zip + "]" + list, sz + "[" + zip + "]"},
        {"Z", "ICONS\\game.zip", "a -tzip  -bd -y", "[a][-tzip][-bd][-y][" + zip + "]" + list,
         sz + "[" + zip + "]"},
        {"Z", "ICONS\\GAME.ARJ", "-y", "[-a-y" + arj + "]" + list, sz + "[" + arj + "]"},
        {"Z", "ICONS\\GAME.ARJ", "-y -e", "[-a-y][-e" + arj + "]" + list, sz + "[" + arj + "]"},
        {"Z", "ICONS\\GAME.ARJ", "", "[-a][" + arj + "]" + list, sz + "[" + arj + "]"},
        {"Z", "ICONS\\GAME.LZH", "", "(not run)", sz},  // no archive, no name
        {"C", "ICONS\\GAME.ZIP", "", "(not run)", sz + list},
        {"S", "ICONS\\GAME.ZIP", "", "(not run)", sz + "[" + dir + "/ICONS/GAME.ZIP]"},
    };
    Session.PortText = "2";
    Session.ChosenDoorCode = "GAME";
    Session.SendListName = dir + "\\345.LST";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.choice) + " " + c.archive + " [" + c.options + "]");
        unlink((dir + "/archiver.tail").c_str());
        unlink((dir + "/driver.tail").c_str());
        Session.IconArchive = c.archive;
        Session.ArchiverOptions = c.options;
        Session.ArchiverProgram = Recorder(dir, "archiver", 0);
        Session.ProtocolDriver = Recorder(dir, "driver", 0);
        DeliverIcons(c.choice);
        EXPECT_EQ(ReadAll(dir + "/archiver.tail"), c.archiverWords);
        EXPECT_EQ(ReadAll(dir + "/driver.tail"), c.driverWords);
        EXPECT_FALSE(Exists(dir + "/345"));  // a good transfer takes the directory too
    }

    // A good "Z" transfer deletes the missing-icons archive and its
    // directory; a failed one keeps both, and the next "Z" builds afresh in
    // a directory of its own, leaving the kept archive as it is.
    Session.IconArchive = "ICONS\\GAME.ZIP";
    Session.ArchiverOptions = "";
    Session.ArchiverProgram = Recorder(dir, "archiver", 0, true);
    const struct {
        int driverExit;
        const char* built;
        bool kept345;
    } runs[] = {{0, "/345/GAME.zip", false}, {1, "/345/GAME.zip", true}, {0, "/346/GAME.zip", true}};
    for (const auto& r : runs) {
        SCOPED_TRACE(std::string(r.built) + " driver exit " + std::to_string(r.driverExit));
        Session.ProtocolDriver = Recorder(dir, "driver", r.driverExit);
        DeliverIcons("Z");
        EXPECT_EQ(ReadAll(dir + "/archiver.tail"), "[" + dir + r.built + "]" + list);
        EXPECT_EQ(Exists(dir + "/345/GAME.zip"), r.kept345);
        EXPECT_FALSE(Exists(dir + "/346"));
        std::string row20;
        for (int column = 1; column <= 50; column++) row20 += static_cast<char>(ConsoleCellAt(20, column).character);
        EXPECT_EQ(row20.substr(0, 20), r.driverExit == 0 ? "      Good Transfer." : "      Transfer Error");
    }
    EXPECT_TRUE(Session.ArchiveDir.empty());

    for (std::string* text : {&Session.PortText, &Session.ChosenDoorCode, &Session.IconArchive,
                              &Session.ArchiverOptions, &Session.ArchiverProgram, &Session.ProtocolDriver,
                              &Session.SendListName})
        ClearSessionText(*text);
}

}  // namespace
