// The sysop's guide: its worked example runs exactly as the guide shows it
// (the commands are taken from the guide itself), and the node it makes
// takes a whole call from a SyncTERM-like caller through its start script.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "commands.h"
#include "harness.h"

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

void Press(SimCaller& caller, const std::string& key) {
    // The door's key read first throws away whatever was typed before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    CallerSend(caller, key);
}

TEST(GuideWorkedExample, RunsAsWrittenAndMakesANodeThatTakesACall) {
    std::string guide = ReadFile(SourceDir() + "/docs/sysop-guide.md");
    std::string script = WorkedExample(guide);
    ASSERT_NE(script.find("talvire-setup check 1"), std::string::npos) << script;
    std::string home = MakeTempDir("guide-home");
    WriteFile(home + "/example.sh", script);
    const char* path = std::getenv("PATH");
    CommandResult r = RunShell("bash -e example.sh", home,
                               {{"HOME", home}, {"PATH", BuildDir() + ":" + (path ? path : "/usr/bin:/bin")}});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("  1  DRAGON  D          10    5  Dragon's Lair\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("note:"), std::string::npos) << r.output;
    // The start script the recipes show is the one the example makes, for
    // the account /home/bbs and the package's /usr/bin/talvire.
    std::string made = ReadFile(home + "/talvire/start-door"), shown;
    for (size_t at = made.find(home); at != std::string::npos; at = made.find(home, at))
        made.replace(at, home.size(), "/home/bbs");
    std::string built = BuildDir() + "/talvire";
    if (made.find(built) != std::string::npos) made.replace(made.find(built), built.size(), "/usr/bin/talvire");
    for (size_t start = 0; start < made.size();) {
        size_t end = made.find('\n', start);
        shown += "    " + made.substr(start, end - start) + "\n";
        start = end + 1;
    }
    EXPECT_NE(guide.find(shown), std::string::npos) << shown;

    // The caller has the sword icon as listed and lacks the shield.
    std::string node = home + "/talvire", disk = home + "/caller";
    fs::create_directories(disk);
    fs::copy_file(node + "/DRAGON/ICONS/SWORD.ICN", disk + "/SWORD.ICN");
    fs::last_write_time(disk + "/SWORD.ICN", fs::last_write_time(node + "/DRAGON/ICONS/SWORD.ICN"));
    CallerProfile profile;
    profile.diskDir = disk;
    profile.syncTerm = true;  // only a start without ESC "[1!" works with it
    profile.replyEnd = "\r\n";
    LineRun run;
    ASSERT_TRUE(StartOnLine(run, {node + "/start-door", "1"}, "/", profile));
    SimCaller& caller = *run.caller;
    long at = CallerWaitFor(caller, "<>DDragon's Lair<>D\n\r", 30);
    ASSERT_GT(at, 0) << CallerReceived(caller);
    Press(caller, "D");
    at = CallerWaitFor(caller, "<>Scan hard for any missing icons", 20, at);
    ASSERT_GT(at, 0) << CallerReceived(caller);
    at = CallerWaitFor(caller, "|#|#|#", 10, at);
    Press(caller, "S");
    // One icon missing, within the door's ask limit: it is sent at once,
    // and the caller is back at the door list.
    EXPECT_TRUE(CallerWaitTransfers(caller, 1, 60)) << CallerReceived(caller);
    at = CallerWaitFor(caller, "<>DDragon's Lair<>D\n\r", 20, at);
    ASSERT_GT(at, 0) << CallerReceived(caller);
    Press(caller, "Q");
    EXPECT_EQ(WaitForLineRun(run, 20), 0);
    // The sword's query was answered (RIP stayed on) and judged present;
    // the shield arrived whole.
    EXPECT_NE(CallerReceived(caller).find("<>Passed<>"), std::string::npos);
    EXPECT_EQ(ReadFile(disk + "/SHIELD.ICN"), ReadFile(node + "/DRAGON/ICONS/SHIELD.ICN"));
    run.caller.reset();
    RemoveTree(home);
}

}  // namespace
