// The caller's line belongs to the door.  A BBS that runs the door on the
// caller's own terminal (a getty, a BBS's Standard I/O) gives it that
// terminal as standard input, output and error; whatever the line is
// called in the settings, nothing but the door's RIPscrip may reach it:
// not the sysop's console, and not the text the archiver and the protocol
// driver print.  That text goes to the call log instead.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "harness.h"
#include "harness_line.h"
#include "process.h"
#include "scan_node.h"

using namespace scantest;

namespace {

const std::string LineEnd = "\n\r";

// How the settings name the line that is also the door's standard input
// and output.
enum class LineName { InheritedDescriptor, DevicePath };

class OnItsOwnTerminal : public ::testing::TestWithParam<LineName> {};

// The door's process, killed and reaped when the test ends before it did.
struct DoorProcess {
    pid_t pid = -1;
    ~DoorProcess() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

std::string PrintingWrapper(const ScanNode& node, const std::string& name, const std::string& real,
                            const std::string& prints) {
    std::string path = node.dir + "/" + name;
    WriteFile(path, "#!/bin/sh\n" + prints + "\nexec '" + real + "' \"$@\"\n");
    chmod(path.c_str(), 0755);
    return path;
}

// Starts the door as a getty would: the caller's terminal on standard
// input, output and error.
pid_t StartDoorOnTerminal(const std::string& dir, int slave, const std::string& lineSetting) {
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        for (int fd = 3; fd < 1024; fd++) close(fd);
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("TALVIRE_COM1", lineSetting.c_str(), 1);
        setenv("TALVIRE_LOG", "call.log", 1);
        execl(TalvireBinary().c_str(), "talvire", "1", "GAME", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

bool WaitForPid(pid_t pid, double seconds, int* status) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST_P(OnItsOwnTerminal, TheCallerGetsTheDoorAloneAndTheIcons) {
    ScanNode node = MakeScanNode("own-terminal");
    node.door.askLimit = "0";
    AddIcon(node, "ABS1.ICN", 3000, CallerCopy::None);
    AddIcon(node, "SZ1.ICN", 1200, CallerCopy::OtherSize);
    node.config.archiverProgram = PrintingWrapper(
        node, "archiver", "/usr/bin/7z", "echo 'ARCHIVER SAYS HELLO'; echo 'ARCHIVER COMPLAINS' >&2");
    node.config.protocolDriver =
        PrintingWrapper(node, "driver", ZmodemDriverBinary(), "echo 'DRIVER COMPLAINS' >&2");
    WriteNodeFiles(node);

    Line terminal{CallerFor(node)};
    ASSERT_FALSE(terminal.path.empty());
    SimCaller& caller = *terminal.caller;
    std::string setting = GetParam() == LineName::InheritedDescriptor ? "fd:0" : terminal.path;
    DoorProcess process;
    pid_t door = process.pid = StartDoorOnTerminal(node.dir, terminal.slave, setting);
    ASSERT_GT(door, 0);

    long menu = CallerWaitFor(caller, MenuSceneEnd, 20);
    ASSERT_GT(menu, 0) << CallerReceived(caller);
    WaitUntilKeyWait(door);
    CallerSend(caller, "S");
    long choice = CallerWaitFor(caller, ChoiceSceneEnd, 30, menu);
    ASSERT_GT(choice, 0) << CallerReceived(caller);
    WaitUntilKeyWait(door);
    CallerSend(caller, "Z");
    // After the transfer the door waits for a key on its closing screen.
    ASSERT_GT(CallerWaitFor(caller, ClosingButton, 60, choice), 0) << CallerReceived(caller).substr(choice);
    WaitUntilKeyWait(door);
    CallerSend(caller, "\r");
    int status = -1;
    bool ended = WaitForPid(door, 30, &status);
    if (ended) process.pid = -1;
    ASSERT_TRUE(ended) << CallerReceived(caller).substr(choice);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    CallerWaitFor(caller, SessionEnd, 5, choice);
    std::string line = CallerReceived(caller);
    terminal.caller.reset();

    // The RIP session alone: none of the console, none of the programs' text.
    EXPECT_EQ(line.rfind(LineEnd + "!|*" + LineEnd + LineEnd + LineEnd + " Starting Icon Scan....", 0), 0u)
        << line.substr(0, 80);
    for (const char* foreign : {"\x1b[?25", "\x1b[0;", "\x1b[2J", "\xe2\x94", " Users is at the Icon Scanner Menu.",
                                "Sending RIPterm Vendor Check", "ARCHIVER", "DRIVER", "7-Zip"})
        EXPECT_EQ(line.find(foreign), std::string::npos) << foreign;
    EXPECT_TRUE(line.ends_with(SessionEnd)) << line.substr(line.size() - 20);

    std::string zip = node.disk + "/GAME.zip";
    ASSERT_TRUE(PathExists(zip));
    EXPECT_EQ(RunUnzip("-Z1 '" + zip + "' | sort"), "ABS1.ICN\nSZ1.ICN\n");

    // What the programs printed is in the call log, each line on its own,
    // before the line of its program's run.
    std::string log = ReadFile(node.dir + "/call.log");
    size_t hello = log.find("program \"ARCHIVER SAYS HELLO\"\n");
    size_t complaint = log.find("program \"ARCHIVER COMPLAINS\"\n");
    size_t archiverRun = log.find("run \"" + node.config.archiverProgram + "\"");
    size_t driverComplaint = log.find("program \"DRIVER COMPLAINS\"\n");
    size_t driverRun = log.find("run \"" + node.config.protocolDriver + "\"");
    EXPECT_NE(hello, std::string::npos) << log;
    EXPECT_NE(complaint, std::string::npos) << log;
    EXPECT_LT(hello, archiverRun) << log;
    EXPECT_LT(archiverRun, driverComplaint) << log;
    EXPECT_LT(driverComplaint, driverRun) << log;
}

INSTANTIATE_TEST_SUITE_P(Line, OnItsOwnTerminal,
                         ::testing::Values(LineName::InheritedDescriptor, LineName::DevicePath),
                         [](const auto& info) {
                             return info.param == LineName::InheritedDescriptor ? "AsFd0" : "ByDeviceName";
                         });

}  // namespace

namespace {

// A node that gives its port by IRQ and UART address: the door opens the
// address's device, and the driver, told "port 1" as DOOR.SYS names it,
// must send on that same line, not on the device that COM1 would be.
TEST(LineHandedToTheDriver, APortGivenByUartAddress) {
    ScanNode node = MakeScanNode("uart-driver");
    node.config.irqSetting = "5";
    node.config.baseAddress = "2E8";
    AddIcon(node, "ABS1.ICN", 3000, CallerCopy::None);
    WriteNodeFiles(node);
    int decoyMaster = -1, decoySlave = -1;
    ASSERT_EQ(openpty(&decoyMaster, &decoySlave, nullptr, nullptr, nullptr), 0);
    fcntl(decoyMaster, F_SETFL, O_NONBLOCK);

    DoorOptions options;
    options.dir = node.dir;
    options.args = {"1", "GAME"};
    options.lineEnvName = "TALVIRE_UART_2E8";
    options.env = {{"TALVIRE_COM1", ttyname(decoySlave)}};
    auto run = StartDoor(options, CallerFor(node));
    long menu = ChooseAtMenu(*run, "S");
    ContinueAfterTransfer(*run, menu);
    ExpectOrderlyEnd(*run, node);
    ExpectCallerReceived(node, {"ABS1.ICN"});

    char byte;
    EXPECT_LT(read(decoyMaster, &byte, 1), 1) << "the device COM1 would be got bytes";
    close(decoyMaster);
    close(decoySlave);
}

}  // namespace
