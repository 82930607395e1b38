// The door run with no terminal at all, as some BBSes run it and as a sysop
// runs it by hand with its output elsewhere: standard input from /dev/null,
// standard output to /dev/null, standard error to a pipe.  No console is
// drawn, so each halt, stop, error and refusal is written to standard error
// as plain text; never when standard error is the caller's line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "harness.h"
#include "scan_node.h"

using namespace scantest;

namespace {

struct NoTerminalCase {
    const char* name;
    void (*arrange)(ScanNode& node, std::vector<std::pair<std::string, std::string>>& env);
    const char* words;       // the command line after the program's name
    const char* redirect;    // the shell's redirections of the door's output
    const char* standardError;
};

void PrintTo(const NoTerminalCase& c, std::ostream* out) { *out << c.name; }

void NoChange(ScanNode&, std::vector<std::pair<std::string, std::string>>&) {}

// A line where nothing answers: a pseudo-terminal whose other side only
// holds it open (for the door's whole run: the process's life).
std::string SilentLine() {
    static std::string name = [] {
        int master = -1, slave = -1;
        char path[256] = {};
        if (openpty(&master, &slave, path, nullptr, nullptr) != 0) return std::string();
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        return std::string(path);
    }();
    return name;
}

const char NoOutput[] = ">/dev/null";

const NoTerminalCase Cases[] = {
    {"NodeConfigurationMissing", NoChange, "3 GAME", NoOutput,
     "talvire: Can't locate TALVIRE3.CFG\n"
     "talvire: You passed ``3'' on the command line.\n"
     "talvire: Program halted :XC003\n"},
    {"NoDropFile", [](ScanNode& n, auto&) { n.config.dropFileDir = "NODE9"; }, "1 GAME", NoOutput,
     "talvire: Can't locate Drop File!\n"
     "talvire: QOR is looking for NODE9\\DOOR.SYS\n"
     "talvire: Program halted :XD002\n"},
    {"ErrorInDoorSys", [](ScanNode& n, auto&) { n.drop.lineCount = 19; }, "1 GAME", NoOutput,
     "talvire: An ERROR Occurred -- 62\n"
     "talvire: online  3\n"},
    {"DoorNotFound", NoChange, "1 NOSUCH", NoOutput,
     "talvire: Sorry but NOSUCH was not found to be setup in the TSETUP...?..error\n"},
    // A caller's name is shown as the console shows it: control bytes as
    // their glyphs, never as controls on whatever reads standard error.
    {"SecurityTooLow",
     [](ScanNode& n, auto&) {
         n.door.securityLevel = "500";
         n.drop.name = "\x1b[2JEVIL";
     },
     "1 GAME", NoOutput, "talvire: \xe2\x86\x90[2JEVIL does not have High enough security level for icons.\n"},
    {"LineCannotBeOpened", [](ScanNode&, auto& env) { env.push_back({"TALVIRE_COM1", "/nonexistent/ttyQ9"}); },
     "1 GAME", NoOutput,
     "talvire: Cannot open the caller's line /nonexistent/ttyQ9: No such file or directory\n"},
    {"NothingAnswersOnTheLine", [](ScanNode&, auto& env) { env.push_back({"TALVIRE_COM1", SilentLine()}); },
     "1 GAME", NoOutput, nullptr /* names the line: checked below */},
    {"LocalLogon", [](ScanNode& n, auto&) { n.drop.port = "COM0:"; }, "1 GAME", NoOutput,
     "talvire: Not a RIP caller... ending TALVIRE.\n"
     "talvire: no caller's line is open (port 0, a local logon): no terminal can answer\n"},
    // Standard output and error are one pipe, and the line is said to be
    // standard output: nothing may go there but the door's bytes for the
    // caller (none before a halt).
    {"StandardErrorIsTheLine", [](ScanNode&, auto& env) { env.push_back({"TALVIRE_COM1", "fd:1"}); }, "3 GAME",
     "", ""},
};

class NoTerminal : public ::testing::TestWithParam<NoTerminalCase> {};

TEST_P(NoTerminal, TellsStandardErrorWhyItEnded) {
    const NoTerminalCase& c = GetParam();
    ScanNode node = MakeScanNode(std::string("no-terminal-") + c.name);
    AddIcon(node, "A.ICN", 100, CallerCopy::None);
    std::vector<std::pair<std::string, std::string>> env = {{"TALVIRE_LOG", ""}};
    c.arrange(node, env);
    WriteNodeFiles(node);
    std::string command = "'" + TalvireBinary() + "' " + c.words + " " + c.redirect;
    CommandResult r = RunShell(command, node.dir, env);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    if (c.standardError != nullptr) {
        EXPECT_EQ(r.output, c.standardError);
    } else {
        EXPECT_EQ(r.output, "talvire: Not a RIP caller... ending TALVIRE.\n"
                            "talvire: no RIPscrip answer came on the caller's line " + SilentLine() + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, NoTerminal, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
