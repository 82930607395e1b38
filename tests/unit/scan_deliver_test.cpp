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
// The command tails that delivery gives the archiver and the protocol
// driver, with small recording programs in their place.  Names of files go
// out as absolute names of this system; everything else as it stands.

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

std::string Recorder(const std::string& dir, const std::string& name, int exitCode) {
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "#!/bin/sh\nprintf '%%s' \"$*\" > '%s.tail'\n%s\nexit %d\n", path.c_str(),
                 name == "archiver" ? "touch \"$(pwd)/archive-built\"" : "", exitCode);
    std::fclose(f);
    chmod(path.c_str(), 0755);
    return path;
}

void ClearSessionText(std::string& text) { std::string().swap(text); }

TEST(DeliverIcons, CommandTailsByChoiceArchiveKindAndOptions) {
    char pattern[] = "/tmp/talvire-deliver-unit-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    mkdir((dir + "/ICONS").c_str(), 0777);

    const std::string list = dir + "/345.LST";
    const struct {
        const char *choice, *archive, *options;
        std::string archiverTail, driverTail;
    } cases[] = {
        {"Z", "C:\\ICONS\\GAME.ZIP", "", "GAME.zip @" + list, "port 2 pB1024 sz GAME.zip"},
        {"Z", "C:\\ICONS\\GAME.ZIP", "-ex", "-ex GAME.zip @" + list, "port 2 pB1024 sz GAME.zip"},
        {"Z", "ICONS\\game.zip", "a -tzip -bd -y", "a -tzip -bd -y GAME.zip @" + list,
         "port 2 pB1024 sz GAME.zip"},
        {"Z", "ICONS\\GAME.ARJ", "-y", "-a-yGAME.arj @" + list, "port 2 pB1024 sz GAME.arj"},
        {"Z", "ICONS\\GAME.ARJ", "", "-a GAME.arj @" + list, "port 2 pB1024 sz GAME.arj"},
        {"Z", "ICONS\\GAME.LZH", "", "(not run)", "port 2 pB1024 sz"},  // no archive, no name
        {"C", "ICONS\\GAME.ZIP", "", "(not run)", "port 2 pB1024 sz @" + list},
        {"S", "ICONS\\GAME.ZIP", "", "(not run)", "port 2 pB1024 sz " + dir + "/ICONS/GAME.ZIP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.choice) + " " + c.archive + " [" + c.options + "]");
        unlink((dir + "/archiver.tail").c_str());
        unlink((dir + "/driver.tail").c_str());
        Session.PortText = "2";
        Session.ChosenDoorCode = "GAME";
        Session.IconArchive = c.archive;
        Session.ArchiverOptions = c.options;
        Session.ArchiverProgram = Recorder(dir, "archiver", 0);
        Session.ProtocolDriver = Recorder(dir, "driver", 0);
        Session.SendListName = dir + "\\345.LST";
        DeliverIcons(c.choice);
        EXPECT_EQ(ReadAll(dir + "/archiver.tail"), c.archiverTail);
        EXPECT_EQ(ReadAll(dir + "/driver.tail"), c.driverTail);
    }

    // A good "Z" transfer deletes the missing-icons archive; a failed one
    // keeps it, and the console tells which.
    Session.IconArchive = "ICONS\\GAME.ZIP";
    Session.ArchiverOptions = "";
    for (int driverExit : {0, 1}) {
        SCOPED_TRACE(driverExit);
        std::FILE* archive = std::fopen((dir + "/GAME.zip").c_str(), "w");
        std::fclose(archive);
        Session.ProtocolDriver = Recorder(dir, "driver", driverExit);
        DeliverIcons("Z");
        struct stat info;
        EXPECT_EQ(stat((dir + "/GAME.zip").c_str(), &info) == 0, driverExit != 0);
        std::string row20;
        for (int column = 1; column <= 50; column++) row20 += static_cast<char>(ConsoleCellAt(20, column).character);
        EXPECT_EQ(row20.substr(0, 20), driverExit == 0 ? "      Good Transfer." : "      Transfer Error");
    }

    ASSERT_EQ(chdir(previous), 0);
    std::free(previous);
    for (std::string* text : {&Session.PortText, &Session.ChosenDoorCode, &Session.IconArchive,
                              &Session.ArchiverOptions, &Session.ArchiverProgram, &Session.ProtocolDriver,
                              &Session.SendListName})
        ClearSessionText(*text);
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
