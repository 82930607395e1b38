// What the door costs while it waits for a key: CPU, wake-ups and peak
// memory over 10 seconds of waiting on a pseudo-terminal line with its
// console on a second pseudo-terminal, then how fast it sees a key from
// either side and a hang-up.  Prints figures; never fails on them.
//
// Two processes are measured: the real talvire binary waiting at its scanner
// menu for the simulated caller's choice, and this program started again
// with --door-wait, which opens the line with OpenPort and waits the way the
// door's key wait does (input, local keyboard, carrier, then
// WaitForActivity), echoing each key back on the line so that key latency
// can be timed exactly.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "harness.h"
#include "platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// ------------------------------------------------------- the waiting door
int DoorWait() {
    int16_t irq = 0;
    OpenPort(1, irq, 8, 0, 38400, 3, 0);
    ConsoleClear();
    ConsolePrintLine(" Waiting for a key");
    TransmitText("R");
    for (;;) {
        FlushInput();
        while (!ConsolePollKey().empty()) {
        }
        std::string key;
        while (key.empty()) {
            if (InputWaiting()) {
                key = std::string(1, (char)ReadInputChar());
            } else {
                key = ConsolePollKey();
            }
            if (CarrierLost() || HangUpSignalled()) {
                ClosePort();
                return 0;
            }
            if (key.empty()) WaitForActivity(-1);
        }
        TransmitText(key);
    }
}

// -------------------------------------------------------------- measuring
struct Sample {
    double cpuNs = 0;            // schedstat: time on a CPU
    long clockTicks = 0;         // stat: utime + stime
    long switches = 0;           // voluntary + involuntary
    long peakKb = 0;             // VmHWM
};

long StatusField(const std::string& status, const char* name) {
    size_t at = status.find(name);
    return at == std::string::npos ? -1 : atol(status.c_str() + at + strlen(name));
}

Sample Measure(pid_t pid) {
    Sample s;
    std::string p = "/proc/" + std::to_string(pid);
    s.cpuNs = atof(ReadFile(p + "/schedstat").c_str());
    std::string stat = ReadFile(p + "/stat");
    size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        // Fields after the command: state is field 3; utime 14, stime 15.
        const char* q = stat.c_str() + close + 2;
        long utime = 0, stime = 0;
        sscanf(q, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime);
        s.clockTicks = utime + stime;
    }
    std::string status = ReadFile(p + "/status");
    s.switches = StatusField(status, "voluntary_ctxt_switches:") +
                 StatusField(status, "nonvoluntary_ctxt_switches:");
    s.peakKb = StatusField(status, "VmHWM:");
    return s;
}

bool WaitForByte(int fd, char wanted, int ms) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char c;
        if (read(fd, &c, 1) == 1 && c == wanted) return true;
    }
    return false;
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void PrintCost(const Sample& a, const Sample& b, double elapsed) {
    printf("waiting %.1f s for a key:\n", elapsed);
    printf("  CPU                %.4f %% of a core (schedstat), %ld clock ticks of 1/%ld s (stat)\n",
           100.0 * (b.cpuNs - a.cpuNs) / (elapsed * 1e9), b.clockTicks - a.clockTicks, sysconf(_SC_CLK_TCK));
    printf("  wake-ups           %.2f a second (%ld context switches)\n",
           (b.switches - a.switches) / elapsed, b.switches - a.switches);
    printf("  peak memory        %ld kB (VmHWM)\n", b.peakKb);
}

// The door itself, in single-door mode, parked at its scanner menu.
void MeasureRealDoor(double seconds) {
    std::string dir = MakeTempDir("wait-bench");
    ConfigLines config;
    WriteFile(dir + "/TALVIRE1.CFG", ConfigText(config));
    WriteFile(dir + "/DOOR.SYS", DoorSysText(DropFileLines{}));
    WriteFile(dir + "/TALVIXX.DAT", DoorRecordBytes({"GAME", "G", "A Game", "GAME.TXT", "GAME.ICL",
                                                     "GAME.ZIP", "ICONS", "0", "5"}));
    DoorOptions options;
    options.dir = dir;
    options.args = {"1", "GAME"};
    auto run = StartDoor(options, CallerProfile{});
    const std::string menuEnd = "!|B3F7REM7U|BEF7HEN7T|#|#|#";
    long at = WaitForLine(*run, menuEnd, 20);
    pid_t door = 0;
    for (int pid : LeftoverProcesses(*run))
        if (getsid(pid) == pid) door = pid;
    if (at < 0 || door == 0) {
        printf("the door did not reach its scanner menu\n");
        RemoveTree(dir);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Sample a = Measure(door);
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    Sample b = Measure(door);
    printf("measured: the talvire binary at its scanner menu (line and console on pseudo-terminals)\n");
    PrintCost(a, b, std::chrono::duration<double>(Clock::now() - t0).count());

    // Any key but S, D or Q draws the menu again: time until it starts coming.
    auto start = Clock::now();
    SendToDoor(*run, "x");
    long again = WaitForLine(*run, menuEnd, 5, at);
    if (again > 0)
        printf("  caller's key seen  %.2f ms until the menu came again\n", Milliseconds(Clock::now() - start));
    double hungUpAt = RunSeconds(*run);
    HangUp(*run);
    if (WaitForExit(*run, 5))
        printf("  hang-up seen       %.2f ms until the door had ended\n", (RunSeconds(*run) - hungUpAt) * 1000);
    RemoveTree(dir);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--door-wait") == 0) return DoorWait();
    MeasureRealDoor(10);

    int lineMaster, lineSlave, consoleMaster, consoleSlave;
    char lineName[128];
    if (openpty(&lineMaster, &lineSlave, lineName, nullptr, nullptr) != 0 ||
        openpty(&consoleMaster, &consoleSlave, nullptr, nullptr, nullptr) != 0) {
        perror("openpty");
        return 1;
    }
    termios raw{};
    tcgetattr(lineMaster, &raw);
    cfmakeraw(&raw);
    tcsetattr(lineMaster, TCSANOW, &raw);
    pid_t door = fork();
    if (door == 0) {
        setsid();
        dup2(consoleSlave, 0);
        dup2(consoleSlave, 1);
        for (int fd : {lineMaster, lineSlave, consoleMaster, consoleSlave}) close(fd);
        setenv("TALVIRE_COM1", lineName, 1);
        execl("/proc/self/exe", argv[0], "--door-wait", (char*)nullptr);
        _exit(127);
    }
    close(lineSlave);
    close(consoleSlave);
    // The sysop's terminal reads what the console draws.
    std::thread terminal([consoleMaster] {
        char buf[4096];
        while (read(consoleMaster, buf, sizeof buf) > 0) {
        }
    });
    if (!WaitForByte(lineMaster, 'R', 5000)) {
        fprintf(stderr, "the waiting door did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const double seconds = 10;
    Sample a = Measure(door);
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    Sample b = Measure(door);
    double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();

    printf("measured: a forked process waiting the way the door's key wait does "
           "(OpenPort on a pty line, console on a pty)\n");
    PrintCost(a, b, elapsed);

    double worstLine = 0, worstLocal = 0, sumLine = 0, sumLocal = 0;
    const int rounds = 20;
    for (int i = 0; i < rounds; i++) {
        auto start = Clock::now();
        (void)!write(lineMaster, "k", 1);
        if (!WaitForByte(lineMaster, 'k', 2000)) printf("  caller key %d not seen\n", i);
        double ms = Milliseconds(Clock::now() - start);
        sumLine += ms;
        worstLine = std::max(worstLine, ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

        start = Clock::now();
        (void)!write(consoleMaster, "l", 1);
        if (!WaitForByte(lineMaster, 'l', 2000)) printf("  local key %d not seen\n", i);
        ms = Milliseconds(Clock::now() - start);
        sumLocal += ms;
        worstLocal = std::max(worstLocal, ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    printf("  caller's key seen  %.2f ms on average, %.2f ms at worst (%d keys)\n", sumLine / rounds,
           worstLine, rounds);
    printf("  local key seen     %.2f ms on average, %.2f ms at worst (%d keys)\n", sumLocal / rounds,
           worstLocal, rounds);

    auto start = Clock::now();
    close(lineMaster);
    int status = 0;
    bool ended = false;
    while (Clock::now() - start < std::chrono::seconds(5)) {
        if (waitpid(door, &status, WNOHANG) == door) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (ended)
        printf("  hang-up seen       %.2f ms until the door had ended\n", Milliseconds(Clock::now() - start));
    else {
        printf("  hang-up NOT seen within 5 s\n");
        kill(door, SIGKILL);
        waitpid(door, &status, 0);
    }
    printf("targets: under 0.05 %% of a core, at most 10 wake-ups a second, under 1700 kB peak;"
           " keys and hang-up within a few ms\n");
    close(consoleMaster);
    terminal.join();
    return 0;
}
