// --help and --version of the installed programs, and every other first
// word beginning with "--" still taken as the door has always taken it.
#include <gtest/gtest.h>

#include "commands.h"
#include "harness.h"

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

}  // namespace
