// The call itself: a pseudo-terminal line between the door and the
// simulated caller, the door started on it as a BBS would, and the caller
// pressing its keys as each screen the door draws is complete.
#include "playcall.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "process.h"
#include "simcaller.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A screen the door shows, by a text it sends for it; `end`, when given,
// comes after that text once the screen is complete.
struct ScreenMark {
    Screen screen;
    std::string mark;
    std::string end;
};
const std::vector<ScreenMark> ScreenMarks = {
    {Screen::DoorList, "Select the door program you wish Talvire to scan icons for, or Quit:", ""},
    {Screen::DoorList, "!|S0101|B0Q3BGR7Z", ""},  // the next page, after "+"
    {Screen::ScannerMenu, "<>Quit back to main menu<>Q", "|#|#|#"},
    {Screen::MissingChoices, "<>Abort<>A|#|#|#", ""},
    {Screen::AllPresent, "<>RIP graphics bought to you by:<>|#|#|#", ""},  // or Decompress
};
const char DecompressWords[] = "You will need to drop to DOS";
const char MissingWords[] = "TALVIRE detects that you are missing ";

// A door that shows nothing new this long while the caller waits for a
// screen has stopped where the caller cannot go on.
constexpr double QuietLimitSeconds = 90;
// More screens than any call of the door shows, so that given keys that
// page or redraw for ever still end the call.
constexpr size_t MostScreens = 200;

volatile sig_atomic_t interrupted = 0;
void NoteInterrupt(int) { interrupted = 1; }

struct Door {
    pid_t pid = -1;
    unsigned long long startTime = 0;  // tells the door from a later holder of its number
    int consoleMaster = -1;            // -1: the console is the user's terminal
    std::thread drain;
};

bool StartTheDoor(Door& door, const CallSetup& setup, const std::string& linePath, bool live) {
    ExecArgs argv, envp;
    argv.words = {setup.doorProgram};
    argv.words.insert(argv.words.end(), setup.doorWords.begin(), setup.doorWords.end());
    envp.words = setup.environment;
    if (!setup.lineSetting.empty()) envp.words.push_back(setup.lineSetting + "=" + linePath);
    char** a = argv.Build();
    char** e = envp.Build();
    int consoleSlave = -1;
    if (!live) {
        winsize size {};
        size.ws_row = 25;
        size.ws_col = 80;
        if (openpty(&door.consoleMaster, &consoleSlave, nullptr, nullptr, &size) != 0) return false;
        fcntl(door.consoleMaster, F_SETFD, FD_CLOEXEC);
    }
    const char* dir = setup.nodeDir.c_str();
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (live) {
            setpgid(0, 0);  // a job of its own, in the foreground of the user's terminal
        } else {
            BecomeSessionOn(consoleSlave);
        }
        CloseDescriptorsFromThree();
        if (chdir(dir) != 0) _exit(126);
        signal(SIGTTOU, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        execve(a[0], a, e);
        _exit(127);
    }
    door.pid = pid;
    door.startTime = ProcessStartTime(pid);
    if (live) {
        setpgid(pid, pid);
        tcsetpgrp(STDIN_FILENO, pid);
    } else {
        close(consoleSlave);
        door.drain = std::thread([&door] {
            char buf[4096];
            while (read(door.consoleMaster, buf, sizeof buf) > 0) {
            }
        });
    }
    return true;
}

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Reaps the door if it has ended: true with its exit code.
bool DoorHasEnded(Door& door, int& exitCode) {
    int status = 0;
    if (door.pid <= 0 || waitpid(door.pid, &status, WNOHANG) != door.pid) return false;
    door.pid = -1;
    exitCode = ExitCodeOf(status);
    return true;
}

// Waits up to `seconds` for the door to end; -1 while it still runs.
int WaitForDoor(Door& door, double seconds) {
    int exitCode = -1;
    for (int i = 0; i < seconds * 50; i++) {
        if (DoorHasEnded(door, exitCode)) return exitCode;
        usleep(20000);
    }
    return -1;
}

// Ends what is left of the call: the door if it still runs, and whatever it
// started in its group or session.  The number of such processes found.
size_t EndTheCallsProcesses(Door& door, pid_t group) {
    unsigned long long groupStart = door.startTime;
    if (door.pid > 0) {
        kill(-door.pid, SIGKILL);
        waitpid(door.pid, nullptr, 0);
        door.pid = -1;
    }
    size_t leftOver = 0;
    for (int round = 0; round < 50 && group > 0; round++) {
        std::vector<int> left = ProcessesLedBy(group);
        unsigned long long holder = ProcessStartTime(group);
        if (holder != 0 && holder != groupStart) break;  // the number went to another program
        if (left.empty()) break;
        if (round == 0) leftOver = left.size();
        for (int pid : left) kill(pid, SIGKILL);
        usleep(20000);
    }
    return leftOver;
}

// The keys the missing-icons choices take (the door reads keys in upper case).
bool IsChoiceKey(const std::string& key) {
    return key.size() == 1 && key[0] != '\0' && strchr("SCZAscza", key[0]) != nullptr;
}

struct Player {
    SimCaller& caller;
    Door& door;
    const KeyPlan& plan;
    CallOutcome& out;
    long at = 0;  // what the door sent before this belongs to screens already played
    size_t nextKey = 0;
    std::map<Screen, int> visits;

    enum class Wait { Screen, DoorEnded, Quiet, Interrupted };

    // Waits for the next whole screen after `at`: the first of the marks
    // the door has sent, complete with its end.
    Wait AwaitScreen(Screen& screen, std::string& detail) {
        uint64_t lastBytes = ~0ull;
        auto lastChange = Clock::now();
        while (true) {
            if (interrupted) return Wait::Interrupted;
            if (DoorHasEnded(door, out.exitCode)) {
                out.doorEndedItself = true;
                return Wait::DoorEnded;
            }
            uint64_t fromDoor = 0, toDoor = 0;
            CallerLineBytes(caller, &fromDoor, &toDoor);
            if (fromDoor + toDoor != lastBytes) {
                lastBytes = fromDoor + toDoor;
                lastChange = Clock::now();
                if (FindScreen(CallerReceived(caller), screen, detail)) return Wait::Screen;
            } else if (std::chrono::duration<double>(Clock::now() - lastChange).count() > QuietLimitSeconds) {
                return Wait::Quiet;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    bool FindScreen(const std::string& sent, Screen& screen, std::string& detail) {
        size_t from = static_cast<size_t>(at), best = std::string::npos, bestEnd = 0;
        for (const ScreenMark& m : ScreenMarks) {
            size_t found = sent.find(m.mark, from);
            if (found == std::string::npos || (best != std::string::npos && found >= best)) continue;
            size_t end = found + m.mark.size();
            if (!m.end.empty()) {
                size_t closing = sent.find(m.end, end);
                if (closing == std::string::npos) continue;  // not drawn whole yet
                end = closing + m.end.size();
            }
            best = found;
            bestEnd = end;
            screen = m.screen;
        }
        if (best == std::string::npos) return false;
        std::string drawn = sent.substr(from, bestEnd - from);
        detail.clear();
        if (screen == Screen::AllPresent && drawn.find(DecompressWords) != std::string::npos)
            screen = Screen::Decompress;
        size_t count = drawn.find(MissingWords);
        if (screen == Screen::MissingChoices && count != std::string::npos) {
            count += strlen(MissingWords);
            detail = " (" + drawn.substr(count, drawn.find(' ', count) - count) + " missing)";
        }
        at = static_cast<long>(bestEnd);
        return true;
    }

    std::string NextKey(Screen screen) {
        if (plan.given) return nextKey < plan.keys.size() ? plan.keys[nextKey++] : "";
        bool first = visits[screen] == 1;
        switch (screen) {
        case Screen::DoorList: return first && !plan.hotKey.empty() ? plan.hotKey : "Q";
        case Screen::ScannerMenu: return first ? "S" : "Q";
        case Screen::MissingChoices: return "Z";
        case Screen::AllPresent:
        case Screen::Decompress: return "\r";
        }
        return "";
    }

    void HangUp(const std::string& why) {
        out.failure = why;
        CallerHangUp(caller);
    }

    // Presses the next key once the door waits for it; false when none is left.
    bool Press(Screen screen, std::string& pressed, std::string& key) {
        key = NextKey(screen);
        if (key.empty()) return false;
        WaitUntilKeyWait(door.pid);
        CallerSend(caller, key);
        pressed += (pressed.empty() ? "" : " ") + ShownKey(key);
        return true;
    }

    void Play() {
        while (true) {
            Screen screen = Screen::DoorList;
            std::string detail;
            Wait wait = AwaitScreen(screen, detail);
            if (wait == Wait::DoorEnded) return;
            if (wait == Wait::Interrupted) return HangUp("the call was interrupted");
            if (wait == Wait::Quiet)
                return HangUp("the door showed no screen the caller knows for " +
                              std::to_string(static_cast<int>(QuietLimitSeconds)) + " seconds");
            visits[screen]++;
            std::string label = ScreenName(screen) + detail, pressed, key;
            // The choices screen takes S, C, Z and A only and draws nothing
            // for another key, so the caller goes on pressing there.
            bool pressedOne = Press(screen, pressed, key);
            while (pressedOne && screen == Screen::MissingChoices && !IsChoiceKey(key))
                pressedOne = Press(screen, pressed, key);
            if (!pressedOne) {
                out.steps.push_back(label + ": " + (pressed.empty() ? "" : "keys " + pressed + ", ") +
                                    "no keys left, the caller hangs up");
                return HangUp(std::string("the caller's keys ran out at the ") + ScreenName(screen));
            }
            out.steps.push_back(label + ": key" + (pressed.find(' ') != std::string::npos ? "s " : " ") + pressed);
            if (out.steps.size() >= MostScreens)
                return HangUp("the door showed more than " + std::to_string(MostScreens) + " screens");
        }
    }
};

// The event of a call log line of node `node`, the text after the quoted
// caller's name; false for another node's line.
bool LogEventOf(const std::string& line, const std::string& node, std::string& event) {
    const std::string nodeField = " node " + node + " \"";
    size_t at = line.find(nodeField);
    if (at == std::string::npos || at != 19) return false;  // after "YYYY-MM-DD hh:mm:ss"
    size_t i = at + nodeField.size();
    while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
    if (i + 2 > line.size()) return false;
    event = line.substr(i + 2);
    return true;
}

void ReadTheLog(const CallSetup& setup, CallOutcome& out) {
    std::ifstream in(setup.logPath, std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(setup.logFrom));
    std::string node = setup.doorWords.empty() || setup.doorWords[0].empty() ? "-" : setup.doorWords[0];
    for (std::string line; std::getline(in, line);) {
        std::string event;
        if (!LogEventOf(line, node, event)) continue;
        out.logLines.push_back(line);
        if (event.rfind("end ", 0) == 0) out.logEnd = event.substr(4);
    }
}

}  // namespace

const char* ScreenName(Screen screen) {
    switch (screen) {
    case Screen::DoorList: return "door list";
    case Screen::ScannerMenu: return "scanner menu";
    case Screen::MissingChoices: return "missing-icons choices";
    case Screen::AllPresent: return "all-icons-present screen";
    case Screen::Decompress: return "decompress screen";
    }
    return "screen";
}

bool ParseKeys(const std::string& text, std::vector<std::string>& keys, std::string& bad) {
    keys.clear();
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '^') {
            keys.push_back(text.substr(i, 1));
            continue;
        }
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (next == '^') {
            keys.push_back("^");
        } else if ((next >= '@' && next <= '_') || (next >= 'a' && next <= 'z')) {
            keys.push_back(std::string(1, static_cast<char>(next & 0x1f)));
        } else {
            bad = "\"^\" must be followed by a letter or another \"^\"";
            return false;
        }
        i++;
    }
    return true;
}

std::string ShownKey(const std::string& key) {
    std::string shown;
    for (char c : key) {
        if (c == '^') shown += "^^";
        else if (static_cast<unsigned char>(c) < 32) shown += std::string("^") + static_cast<char>(c + 64);
        else shown += c;
    }
    return shown;
}

std::string PlanText(const KeyPlan& plan) {
    if (plan.given) {
        std::string keys;
        for (const std::string& k : plan.keys) keys += " " + ShownKey(k);
        return (keys.empty() ? "none" : keys.substr(1)) + ", one at each screen, then the caller hangs up";
    }
    return (plan.hotKey.empty() ? std::string() : ShownKey(plan.hotKey) + " at the door list, ") +
           "S at the scanner menu, Z at the missing-icons choices, ^M at a closing screen, "
           "then Q at the door list or scanner menu";
}

CallOutcome PlayCall(const CallSetup& setup) {
    CallOutcome out;
    out.live = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    int lineMaster = -1, lineSlave = -1;
    std::string lineName;
    if (!OpenCallerLine(lineMaster, lineSlave, lineName)) {
        out.failure = std::string("cannot open a pseudo-terminal for the caller's line: ") + strerror(errno);
        return out;
    }
    CallerProfile profile;
    profile.diskDir = setup.diskDir;
    profile.bps = setup.bps;
    profile.roundTripSeconds = static_cast<double>(setup.roundTripMs) / 1000;
    auto caller = StartSimCaller(lineMaster, profile);

    termios userModes {};
    bool haveUserModes = out.live && tcgetattr(STDIN_FILENO, &userModes) == 0;
    struct sigaction note {}, oldInt {}, oldTerm {}, oldHup {}, ignore {}, oldTtou {};
    note.sa_handler = NoteInterrupt;
    sigemptyset(&note.sa_mask);
    interrupted = 0;
    sigaction(SIGINT, &note, &oldInt);
    sigaction(SIGTERM, &note, &oldTerm);
    sigaction(SIGHUP, &note, &oldHup);
    ignore.sa_handler = SIG_IGN;  // taking the terminal back from the door's job
    sigaction(SIGTTOU, &ignore, &oldTtou);

    auto started = Clock::now();
    Door door;
    pid_t doorGroup = -1;
    if (!StartTheDoor(door, setup, lineName, out.live)) {
        out.failure = std::string("cannot start the door: ") + strerror(errno);
    } else {
        doorGroup = door.pid;
        Player player{*caller, door, setup.plan, out, 0, 0, {}};
        player.Play();
        if (door.pid > 0) {
            out.exitCode = WaitForDoor(door, 20);
            if (out.exitCode < 0 && out.failure.empty()) out.failure = "the door did not end";
        }
    }
    out.leftOver = EndTheCallsProcesses(door, doorGroup);
    out.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (out.live) {
        tcsetpgrp(STDIN_FILENO, getpgrp());
        if (haveUserModes) tcsetattr(STDIN_FILENO, TCSANOW, &userModes);
        printf("\x1b[0m\x1b[?25h\x1b[25;1H\n");
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    sigaction(SIGTTOU, &oldTtou, nullptr);
    out.sent = CallerReceived(*caller);
    out.transfers = CallerTransfers(*caller);
    caller.reset();
    close(lineSlave);
    if (door.consoleMaster >= 0) {
        if (door.drain.joinable()) door.drain.join();
        close(door.consoleMaster);
    }
    ReadTheLog(setup, out);
    return out;
}

// ------------------------------------------------------------ the account

Files DiskContents(const std::string& dir) {
    Files files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        files[entry.path().filename().string()] = {bytes.size(), bytes};
    }
    return files;
}

bool IsArchiveName(const std::string& name) {
    if (name.size() <= 4) return false;
    const char* extension = name.c_str() + name.size() - 4;
    return strcasecmp(extension, ".zip") == 0 || strcasecmp(extension, ".arj") == 0;
}

int Run7z(const std::vector<std::string>& args) {
    ExecArgs argv;
    argv.words = {FindProgram("7z", FindProgram("7zz", "/usr/bin/7z"))};
    argv.words.insert(argv.words.end(), args.begin(), args.end());
    char** a = argv.Build();
    pid_t pid = fork();
    if (pid == 0) {
        int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
        CloseDescriptorsFromThree();
        execv(a[0], a);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return ExitCodeOf(status);
}

bool UnpackArchive(const std::string& archive, const std::string& into) {
    std::error_code ec;
    fs::create_directories(into, ec);
    return Run7z({"x", "-y", "-bd", "-o" + into, archive}) == 0;
}

namespace {

void PrintFiles(const Files& files) {
    for (const auto& [name, facts] : files) printf("    %-14s %8ju bytes\n", name.c_str(), facts.size);
}

}  // namespace

Files PrintCallAccount(const CallOutcome& outcome, const Files& before, const std::string& diskDir,
                       const std::string& scratch) {
    printf("\n");
    for (const std::string& step : outcome.steps) printf("--- %s\n", step.c_str());
    if (outcome.exitCode >= 0)
        printf("--- The call took %.1f seconds; the door ended with exit code %d.\n", outcome.seconds,
               outcome.exitCode);
    else
        printf("--- The call took %.1f seconds; the door did not end and was killed.\n", outcome.seconds);
    size_t queries = 0;
    const std::string& sent = outcome.sent;
    for (size_t at = sent.find("!|1F03"); at != std::string::npos; at = sent.find("!|1F03", at + 1)) queries++;
    printf("--- The door sent %zu bytes of RIPscrip to the caller and asked about %zu icon files.\n", sent.size(),
           queries);
    if (outcome.leftOver > 0)
        printf("--- %zu process(es) of the call were still running and have been ended.\n", outcome.leftOver);
    for (int code : outcome.transfers)
        if (code != 0) printf("--- A ZMODEM download failed: rz ended with exit code %d.\n", code);
    if (!outcome.logLines.empty()) {
        printf("--- The door's call log:\n");
        for (const std::string& line : outcome.logLines) printf("    %s\n", line.c_str());
    }
    Files received;
    for (const auto& [name, facts] : DiskContents(diskDir)) {
        auto old = before.find(name);
        if (old == before.end() || old->second.bytes != facts.bytes) received[name] = facts;
    }
    printf(received.empty() ? "--- The caller received nothing.\n" : "--- The caller received:\n");
    PrintFiles(received);
    for (const auto& entry : received) {
        if (!IsArchiveName(entry.first)) continue;
        std::string into = scratch + "/UNPACKED/" + entry.first;
        if (!UnpackArchive(diskDir + "/" + entry.first, into)) {
            printf("--- 7-Zip could not unpack %s.\n", entry.first.c_str());
            continue;
        }
        printf("--- %s holds:\n", entry.first.c_str());
        PrintFiles(DiskContents(into));
    }
    fflush(stdout);
    return received;
}

std::string CallFault(const CallOutcome& outcome) {
    if (!outcome.failure.empty()) return outcome.failure;
    if (outcome.exitCode < 0) return "the door did not end";
    for (int code : outcome.transfers)
        if (code != 0) return "a ZMODEM download failed (rz ended with exit code " + std::to_string(code) + ")";
    if (outcome.exitCode != 0) return "the door ended with exit code " + std::to_string(outcome.exitCode);
    const std::string& end = outcome.logEnd;
    if (!end.empty() && end != "normal" && end != "quit" && end != "abort")
        return "the door ended the call with \"end " + end + "\"";
    if (end.empty() && outcome.steps.empty()) return "the door ended before it showed the caller a screen";
    return "";
}

std::string MakeScratchDir(const std::string& prefix) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) return "";
    return fs::absolute(name.data()).string();
}

std::string ThisProgramsDir() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}
