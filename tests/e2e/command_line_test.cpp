// --help and --version of the installed programs, every other first word
// beginning with "--" still taken as the door has always taken it, and a
// command line without a door code.
#include <gtest/gtest.h>

#include "commands.h"
#include "harness.h"
#include "scan_node.h"

namespace {

struct InfoCase {
    const char* name;
    const char* command;  // run in the build directory
    const char* output;   // the whole output, or its start when it ends in "..."
};

void PrintTo(const InfoCase& c, std::ostream* out) { *out << c.name; }

class Info : public testing::TestWithParam<InfoCase> {};

TEST_P(Info, PrintsAndEndsWithExitCodeZero) {
    const InfoCase& c = GetParam();
    CommandResult r = RunShell(c.command, BuildDir());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string want = c.output;
    if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0)
        EXPECT_EQ(r.output.substr(0, want.size() - 3), want.substr(0, want.size() - 3));
    else
        EXPECT_EQ(r.output, want);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Info,
    testing::Values(InfoCase{"DoorVersion", "./talvire --version", "talvire 3.02\n"},
                    InfoCase{"DoorHelp", "./talvire --help extra words",
                             "usage: talvire NODE DOOR          the caller picks a door from the catalogue\n"
                             "       talvire NODE DOORCODE      the door with that code in the catalogue\n..."},
                    InfoCase{"DriverVersion", "./talvire-zmodem --version", "talvire-zmodem 3.02\n"},
                    InfoCase{"DriverHelp", "./talvire-zmodem --help", "usage: talvire-zmodem port N pB1024 sz FILE...\n..."}),
    [](const testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

// Any other word is the path of a configuration file, as before: none
// exists, so the door halts with XC001 naming it in upper case.
class OtherDashWord : public testing::TestWithParam<const char*> {};

TEST_P(OtherDashWord, IsAConfigurationFileName) {
    TempDir temp("dash-word");
    const std::string& dir = temp.path;
    DoorOptions options;
    options.dir = dir;
    options.args = {GetParam(), "DOOR"};
    options.comPort = 0;
    auto run = StartDoor(options, CallerProfile{});
    std::string upper = GetParam();
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(WaitForConsole(*run, " Program halted :XC001", 20));
    int exitCode = -1;
    EXPECT_TRUE(WaitForExit(*run, 20, &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_GT(Screen(*run).FindRow(" Can't locate " + upper), 0);
    run.reset();
}

INSTANTIATE_TEST_SUITE_P(Words, OtherDashWord, testing::Values("--helpme", "--HELP", "--Version"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* p = info.param; *p; p++)
                                 if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// No door code (no word at all, or the node alone): the door still looks
// up the empty code and stops with the console's own line, and standard
// error then gets the usage, also below the screen of a console terminal.
const char NoDoorCodeStop[] = "Sorry but  was not found to be setup in the TSETUP...?..error";
const char Usage[] =
    "talvire: no door code on the command line\n"
    "usage: talvire NODE DOOR | talvire NODE DOORCODE   (talvire --help tells more)\n";

class NoDoorCode : public testing::TestWithParam<const char*> {};

TEST_P(NoDoorCode, GivesTheUsageOnStandardError) {
    scantest::ScanNode node = scantest::MakeScanNode("no-door-code");
    scantest::WriteNodeFiles(node);
    CommandResult r = RunShell("'" + TalvireBinary() + "' " + GetParam() + " >/dev/null", node.dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "talvire: " + std::string(NoDoorCodeStop) + "\n" + Usage);

    DoorOptions options;
    options.dir = node.dir;
    if (*GetParam() != '\0') options.args = {GetParam()};
    auto run = StartDoor(options, CallerProfile{});
    int exitCode = -1;
    ASSERT_TRUE(WaitForExit(*run, 20, &exitCode));
    EXPECT_EQ(exitCode, 0);
    ConsoleScreen screen = Screen(*run);
    int row = screen.FindRow(NoDoorCodeStop);
    ASSERT_GT(row, 0) << ConsoleBytes(*run);
    EXPECT_EQ(screen.Row(row), std::string(" ") + NoDoorCodeStop);
    std::string bytes = ConsoleBytes(*run);
    size_t usage = bytes.find("talvire: no door code on the command line\r\nusage: talvire NODE DOOR");
    EXPECT_NE(usage, std::string::npos) << bytes;
    EXPECT_LT(bytes.rfind("TSETUP...?..error"), usage) << "the usage comes after the screen";
}

INSTANTIATE_TEST_SUITE_P(Words, NoDoorCode, testing::Values("", "1"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "NodeOnly" : "NoWords");
                         });

}  // namespace
