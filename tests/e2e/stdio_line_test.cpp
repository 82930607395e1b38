// A BBS that runs native doors on standard input and output hands the door
// its caller there (fd:0).  The sysop's console must then keep off both: the
// caller's line carries the door's RIPscrip and nothing else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "commands.h"
#include "harness.h"
#include "harness_line.h"
#include "process.h"

namespace {

const std::string LineEnd = "\n\r";

// Starts the door with the line's slave side as its standard input and
// output and standard error into a file; returns its pid.
pid_t StartDoorOnStdio(const std::string& dir, int slave, const std::string& errors) {
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(slave, 0);
        dup2(slave, 1);
        if (err >= 0) dup2(err, 2);
        for (int fd = 3; fd < 1024; fd++) close(fd);
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("TALVIRE_COM1", "fd:0", 1);
        execl(TalvireBinary().c_str(), "talvire", "1", "GAME", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

TEST(StdioLine, ConsoleKeepsOffTheCallersLine) {
    TempDir temp("stdio");
    const std::string& dir = temp.path;
    WriteFile(dir + "/TALVIRE1.CFG", ConfigText(ConfigLines{}));
    WriteFile(dir + "/DOOR.SYS", DoorSysText(DropFileLines{}));
    WriteFile(dir + "/TALVIXX.DAT", DoorRecordBytes({"GAME", "G", "A Game", "GAME.TXT", "GAME.ICL",
                                                     "GAME.ZIP", "ICONS", "0", "5"}));

    Line terminal{CallerProfile{}};
    ASSERT_FALSE(terminal.path.empty());
    SimCaller& caller = *terminal.caller;
    pid_t door = StartDoorOnStdio(dir, terminal.slave, dir + "/stderr.txt");
    ASSERT_GT(door, 0);

    // The door reaches its scanner menu, and the caller quits there.
    long menu = CallerWaitFor(caller, "!|B3F7REM7U|BEF7HEN7T|#|#|#", 20);
    ASSERT_GT(menu, 0) << CallerReceived(caller);
    WaitUntilKeyWait(door);
    CallerSend(caller, "Q");
    LineRun doorRun;
    doorRun.pid = door;
    int code = WaitForLineRun(doorRun, 20);
    ASSERT_NE(code, -1);
    EXPECT_EQ(code, 0);
    CallerWaitFor(caller, LineEnd + "!|*" + LineEnd, 5, menu);
    std::string line = CallerReceived(caller);

    // The caller got the greeting and the menu, and nothing of the console:
    // no screen drawing, no colours, none of the sysop's lines.
    EXPECT_EQ(line.rfind(LineEnd + "!|*" + LineEnd + LineEnd + LineEnd + " Starting Icon Scan....  version 3.02", 0),
              0u)
        << line.substr(0, 80);
    for (const char* console : {"\x1b[?25", "\x1b[0;", "\x1b[2J", "\xe2\x94", " Users is at the Icon Scanner Menu.",
                                "Sending RIPterm Vendor Check"})
        EXPECT_EQ(line.find(console), std::string::npos) << console;
    EXPECT_TRUE(line.ends_with(LineEnd + "!|*" + LineEnd)) << line.substr(line.size() - 20);

    terminal.caller.reset();
}

}  // namespace
