// The sysop's guide: its quick start runs exactly as the guide shows it
// (the commands are taken from the guide itself), the files it makes are
// the ones the reference shows (the configuration, and the start scripts
// the BBS recipes run), every path of the door's directory that the guide
// names is one the quick start made, and the node takes whole calls
// through the scripts: on a pseudo-terminal as standard input and output,
// and on a telnet socket the BBS leaves open.  The call log's format file
// lists the events the log's own header does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "commands.h"
#include "harness.h"
#include "process.h"

namespace fs = std::filesystem;

namespace {

// The text of every fenced block that follows one of the guide's `marker`
// lines, joined; fence is the block's opening line.
std::string MarkedBlocks(const std::string& guide, const std::string& marker,
                         const std::string& fence = "```sh") {
    const std::string opening = marker + "\n" + fence + "\n";
    std::string text;
    for (size_t at = guide.find(opening); at != std::string::npos; at = guide.find(opening, at)) {
        at += opening.size();
        size_t end = guide.find("\n```", at);
        if (end == std::string::npos) break;
        text += guide.substr(at, end + 1 - at);
    }
    return text;
}

std::string Guide() { return ReadFile(SourceDir() + "/docs/sysop-guide.md"); }

std::string QuickStart() { return MarkedBlocks(Guide(), "<!-- quick start -->"); }

// Runs the quick start with `home` as the BBS account's home; the
// installed programs are the ones of this build.
CommandResult RunQuickStart(const std::string& home, const std::string& thenRun = "") {
    WriteFile(home + "/quick-start.sh", QuickStart() + thenRun);
    const char* path = std::getenv("PATH");
    return RunShell("bash -e quick-start.sh", home,
                    {{"HOME", home}, {"PATH", BuildDir() + ":" + (path ? path : "/usr/bin:/bin")}});
}

// A file the quick start made, as the guide shows it: for the account
// /srv/bbs and the package's programs in /usr/bin.
std::string AsShown(std::string made, const std::string& home) {
    for (const std::string& from : {home, BuildDir() + "/"}) {
        const std::string to = from == home ? "/srv/bbs" : "/usr/bin/";
        for (size_t at = made.find(from); at != std::string::npos; at = made.find(from, at + to.size()))
            made.replace(at, from.size(), to);
    }
    return made;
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

TEST(GuideQuickStart, RunsAsWrittenAndMakesANodeThatTakesACall) {
    TempDir homeDir("guide-home");
    const std::string& home = homeDir.path;
    ASSERT_NE(QuickStart().find("talvire-setup check 1"), std::string::npos);
    CommandResult r = RunQuickStart(home);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("  1  DRAGON  D          10    5  Dragon's Lair\n"), std::string::npos) << r.output;
    // The check finds nothing and notes no setting (a run as root is noted).
    EXPECT_NE(r.output.find("\nno problems found"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("note: TALVIRE_"), std::string::npos) << r.output;

    // The configuration and the start scripts, shown as files that paste
    // into an editor as they stand.
    std::string guide = Guide();
    EXPECT_EQ(MarkedBlocks(guide, "<!-- node 1's configuration -->", "```"),
              AsShown(ReadFile(home + "/talvire/TALVIRE1.CFG"), home));
    for (const char* script : {"start-door", "start-door-socket"}) {
        std::string shown = "```\n" + AsShown(ReadFile(home + "/talvire/" + script), home) + "```\n";
        EXPECT_NE(guide.find(shown), std::string::npos) << script << ":\n" << shown;
    }

    // One set of names: every file of the door's directory the guide names
    // (in the BBS recipes, the reference and the blocks not run here) is
    // one the quick start made.
    std::regex named("(?:/srv/bbs|~)/talvire/([A-Za-z0-9._/-]*[A-Za-z0-9_])");
    int names = 0;
    for (std::sregex_iterator it(guide.begin(), guide.end(), named), end; it != end; ++it, ++names)
        EXPECT_TRUE(PathExists(home + "/talvire/" + (*it)[1].str())) << (*it)[0];
    EXPECT_GE(names, 8);
    EXPECT_EQ(guide.find("/home/"), std::string::npos);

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

// The first call the quick start shows, with the simulated caller as the
// sysop runs it, after the quick start in the same account.
TEST(GuideQuickStart, FirstCallGivesTheCallerTheIconItLacked) {
    TempDir homeDir("guide-first-call");
    const std::string& home = homeDir.path;
    std::string firstCall = MarkedBlocks(Guide(), "<!-- first call -->");
    ASSERT_NE(firstCall.find("talvire-simcaller call"), std::string::npos);
    CommandResult r = RunQuickStart(home, firstCall);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("--- The caller received:\n    SHIELD.ICN           37 bytes\n--- The call ended normally"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("end quit"), std::string::npos) << r.output;
}

TEST(GuideQuickStart, SocketScriptTakesATelnetCallerOnTheSocketTheBbsPasses) {
    TempDir homeDir("guide-socket");
    const std::string& home = homeDir.path;
    CommandResult r = RunQuickStart(home);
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

// The events a list of the call log's format names: its lines that begin
// at the list's left edge, each up to the gap before its description.
std::vector<std::string> EventsListed(const std::string& list, const std::string& prefix = "") {
    std::vector<std::string> lines;
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(at, end - at);
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
        at = end + 1;
    }
    size_t edge = std::string::npos;
    for (const std::string& line : lines) edge = std::min(edge, line.find_first_not_of(' '));
    std::vector<std::string> events;
    for (const std::string& line : lines) {
        if (line.find_first_not_of(' ') != edge) continue;
        std::string text = line.substr(edge);
        events.push_back(text.substr(0, text.find("  ")));
    }
    return events;
}

TEST(GuideCallLog, TheFormatFileListsTheEventsTheLogsHeaderDoes) {
    std::string header = ReadFile(SourceDir() + "/src/link/calllog.h");
    size_t start = header.find("The events:\n"), end = header.find("\n//\n// Every call's lines");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    start = header.find('\n', start) + 1;
    std::vector<std::string> inHeader = EventsListed(header.substr(start, end + 1 - start), "//");
    EXPECT_GE(inHeader.size(), 20u);
    EXPECT_NE(std::find(inHeader.begin(), inHeader.end(), "end error N location N"), inHeader.end());

    std::string format = ReadFile(SourceDir() + "/docs/call-log.md");
    EXPECT_EQ(EventsListed(MarkedBlocks(format, "The events:\n", "```")), inHeader);
}

}  // namespace
