// The demo, the README's first command, as a new user runs it: from any
// directory, with the build directory named relatively or absolutely, and
// without a terminal (as in CI).
#include <gtest/gtest.h>

#include <filesystem>

#include "commands.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

struct DemoCase {
    const char* name;
    const char* command;  // %B: the build directory as the case names it
    bool buildRelativeToSource;
    bool fromOtherDir;
};

void PrintTo(const DemoCase& c, std::ostream* out) { *out << c.name; }

std::string Expand(std::string text, const std::string& build) {
    for (size_t at = text.find("%B"); at != std::string::npos; at = text.find("%B"))
        text.replace(at, 2, build);
    return text;
}

class Demo : public testing::TestWithParam<DemoCase> {};

TEST_P(Demo, CallerReceivesTheArchiveOfItsMissingIcons) {
    const DemoCase& c = GetParam();
    TempDir otherDir("demo-cwd");
    const std::string& other = otherDir.path;
    std::string dir = c.fromOtherDir ? other : SourceDir();
    std::string build = c.buildRelativeToSource ? fs::relative(BuildDir(), SourceDir()).string() : BuildDir();
    std::string command = Expand(c.command, build);
    if (c.fromOtherDir) command = SourceDir() + "/" + command;
    CommandResult r = RunShell(command, dir, {{"TALVIRE_BUILD", build}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("the door ended with exit code 0."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("--- Demo passed: the caller received DRAGON.zip holding the 4 icons it lacked: "
                            "GOLD.ICN KNIGHT.ICN SHIELD.ICN SWORD.ICN."),
              std::string::npos)
        << r.output;
}

// The script exactly as the README shows it, less the set-up step that the
// test run has already done; and the program it runs, with relative names.
INSTANTIATE_TEST_SUITE_P(
    Runs, Demo,
    testing::Values(DemoCase{"ScriptFromAnotherDirRelativeBuild", "scripts/demo --no-setup", true, true},
                    DemoCase{"ScriptFromTheRepositoryAbsoluteBuild", "scripts/demo --no-setup", false, false},
                    DemoCase{"ProgramWithRelativeNames",
                             "%B/talvire-simcaller demo --door %B/talvire --driver %B/talvire-zmodem", true, false}),
    [](const testing::TestParamInfo<DemoCase>& info) { return std::string(info.param.name); });

TEST(DemoNode, IsWrittenIntoANewDirectoryWithoutACall) {
    TempDir rootDir("demo-node");
    const std::string& root = rootDir.path;
    std::string node = root + "/bbs node/1";
    CommandResult r = RunShell("\"" + BuildDir() + "/talvire-simcaller\" node \"" + node + "\"", root);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(ReadFile(node + "/TALVIXX.DAT").size(), 3u * 260);
    // Every file the catalogue names is there, and line 9 names the driver
    // built beside the program.
    for (const char* name : {"TALVIRE1.CFG", "DOOR.SYS", "DRAGON.TXT", "DRAGON.LST", "ICONS/DRAGON.ZIP",
                             "STARS.TXT", "STARS.LST", "ICONS/STARS.ZIP", "MAZE.TXT", "MAZE.LST", "ICONS/MAZE.ZIP"})
        EXPECT_TRUE(PathExists(node + "/" + name)) << name;
    EXPECT_EQ(ReadFile(node + "/DRAGON.LST").size(), 6u * 38);
    EXPECT_NE(ReadFile(node + "/TALVIRE1.CFG").find("\r\n" + BuildDir() + "/talvire-zmodem\r\n"), std::string::npos);
    EXPECT_FALSE(PathExists(node + "/CALLER"));
}

}  // namespace
