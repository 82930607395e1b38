// The sysop's guide: its worked example runs exactly as the guide shows it
// (the commands are taken from the guide itself), the start scripts it
// makes are the ones the BBS recipes show, and the node takes whole calls
// through them: on a pseudo-terminal as standard input and output, and on
// a telnet socket the BBS leaves open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "commands.h"
#include "harness.h"
#include "process.h"

namespace fs = std::filesystem;

namespace {

// The shell code blocks that follow the guide's "worked example" marker.
std::string WorkedExample(const std::string& guide) {
    const std::string marker = "<!-- worked example -->\n```sh\n";
    std::string script;
    for (size_t at = guide.find(marker); at != std::string::npos; at = guide.find(marker, at)) {
        at += marker.size();
        size_t end = guide.find("\n```", at);
        if (end == std::string::npos) break;
        script += guide.substr(at, end + 1 - at);
    }
    return script;
}

std::string Guide() { return ReadFile(SourceDir() + "/docs/sysop-guide.md"); }

// Runs the worked example with `home` as the BBS account's home; the
// installed programs are the ones of this build.
CommandResult RunWorkedExample(const std::string& home) {
    WriteFile(home + "/example.sh", WorkedExample(Guide()));
    const char* path = std::getenv("PATH");
    return RunShell("bash -e example.sh", home,
                    {{"HOME", home}, {"PATH", BuildDir() + ":" + (path ? path : "/usr/bin:/bin")}});
}

// A script the example made, as the guide shows it: for the account
// /home/bbs and the package's /usr/bin/talvire, indented as a code block.
std::string AsShown(std::string made, const std::string& home) {
    for (size_t at = made.find(home); at != std::string::npos; at = made.find(home, at))
        made.replace(at, home.size(), "/home/bbs");
    std::string built = BuildDir() + "/talvire";
    if (made.find(built) != std::string::npos) made.replace(made.find(built), built.size(), "/usr/bin/talvire");
    std::string shown;
    for (size_t start = 0; start < made.size();) {
        size_t end = made.find('\n', start);
        shown += "    " + made.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return shown;
}

// The door's key read first throws away whatever was typed before it.
void Press(LineRun& run, const std::string& key) {
    WaitUntilKeyWait(run.pid);
    CallerSend(*run.caller, key);
}

// The caller's disk holds the node's icons named here, as the BBS has them.
std::string CallerDisk(const std::string& home, const std::vector<std::string>& icons) {
    std::string node = home + "/talvire", disk = home + "/caller";
    fs::create_directories(disk);
    for (const std::string& icon : icons) {
        fs::copy_file(node + "/DRAGON/ICONS/" + icon, disk + "/" + icon);
        fs::last_write_time(disk + "/" + icon, fs::last_write_time(node + "/DRAGON/ICONS/" + icon));
    }
    return disk;
}

// Picks the one door and scans; the one icon missing is within the door's
// ask limit and so is sent at once, and the caller quits at the door list.
void PlayTheCall(LineRun& run) {
    SimCaller& caller = *run.caller;
    const std::string button = "<>DDragon's Lair<>D\n\r";
    long at = CallerWaitFor(caller, button, 30);
    ASSERT_GT(at, 0) << CallerReceived(caller);
    Press(run, "D");
    at = CallerWaitFor(caller, "<>Scan hard for any missing icons", 20, at);
    ASSERT_GT(at, 0) << CallerReceived(caller);
    at = CallerWaitFor(caller, "|#|#|#", 10, at);
    Press(run, "S");
    EXPECT_TRUE(CallerWaitTransfers(caller, 1, 60)) << CallerReceived(caller);
    at = CallerWaitFor(caller, button, 30, at);
    ASSERT_GT(at, 0) << CallerReceived(caller);
    Press(run, "Q");
    EXPECT_EQ(WaitForLineRun(run, 20), 0);
    // Every query was answered (RIP stayed on) and the present icons passed.
    EXPECT_NE(CallerReceived(caller).find("<>Passed<>"), std::string::npos);
}

TEST(GuideWorkedExample, RunsAsWrittenAndMakesANodeThatTakesACall) {
    TempDir homeDir("guide-home");
    const std::string& home = homeDir.path;
    CommandResult r = RunWorkedExample(home);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("  1  DRAGON  D          10    5  Dragon's Lair\n"), std::string::npos) << r.output;
    // The check finds nothing and notes no setting (a run as root is noted).
    EXPECT_NE(r.output.find("\nno problems found"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("note: TALVIRE_"), std::string::npos) << r.output;
    std::string guide = Guide();
    for (const char* script : {"start-door", "start-door-socket"}) {
        std::string shown = AsShown(ReadFile(home + "/talvire/" + script), home);
        EXPECT_NE(guide.find(shown), std::string::npos) << script << ":\n" << shown;
    }

    // The caller has the sword icon as listed and lacks the shield.
    std::string node = home + "/talvire", disk = CallerDisk(home, {"SWORD.ICN"});
    CallerProfile profile;
    profile.diskDir = disk;
    profile.syncTerm = true;  // only a start without ESC "[1!" works with it
    profile.replyEnd = "\r\n";
    LineRun run;
    ASSERT_TRUE(StartOnLine(run, {node + "/start-door", "1"}, "/", profile));
    PlayTheCall(run);
    EXPECT_EQ(ReadFile(disk + "/SHIELD.ICN"), ReadFile(node + "/DRAGON/ICONS/SHIELD.ICN"));
    run.caller.reset();
}

TEST(GuideWorkedExample, SocketScriptTakesATelnetCallerOnTheSocketTheBbsPasses) {
    TempDir homeDir("guide-socket");
    const std::string& home = homeDir.path;
    CommandResult r = RunWorkedExample(home);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string node = home + "/talvire", disk = CallerDisk(home, {"SWORD.ICN"});

    // As Synchronet passes it: the socket as descriptor 3, its number and
    // the kind of connection on the command line; the standard input and
    // output go nowhere.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ExecArgs args;
    args.words = {node + "/start-door-socket", "1", "3", "Telnet"};
    char** a = args.Build();
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int none = open("/dev/null", O_RDWR);
        dup2(none, 0);
        dup2(none, 1);
        dup2(none, 2);
        if (pair[1] == 3) fcntl(3, F_SETFD, 0);  // dup2 onto itself keeps close-on-exec
        else dup2(pair[1], 3);
        CloseDescriptorsFrom(4);
        execv(a[0], a);
        _exit(127);
    }
    close(pair[1]);
    ASSERT_GT(pid, 0);
    CallerProfile profile;
    profile.diskDir = disk;
    profile.syncTerm = true;
    profile.replyEnd = "\r\n";
    profile.telnet = true;
    LineRun run;
    run.pid = pid;
    run.caller = StartSimCaller(pair[0], profile);
    PlayTheCall(run);
    EXPECT_TRUE(CallerTelnetBinary(*run.caller));
    EXPECT_EQ(ReadFile(disk + "/SHIELD.ICN"), ReadFile(node + "/DRAGON/ICONS/SHIELD.ICN"));
    run.caller.reset();
}

}  // namespace
