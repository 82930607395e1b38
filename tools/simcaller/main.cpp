// talvire-simcaller: the simulated RIPscrip caller as a program.
//
//   talvire-simcaller demo --door BUILD/talvire --driver BUILD/talvire-zmodem
//
// "demo" plays one whole call: it builds a sample node in a temporary
// directory (configuration, DOOR.SYS, a catalogue of three doors, an icon
// list, the icons and an information file), starts the door in catalogue
// mode on a pseudo-terminal line that the simulated caller serves, and has
// the caller pick a door, scan, choose the ZIP of the missing icons, receive
// it over ZMODEM, continue, come back to the list and quit.  The sysop's
// console is the user's own terminal when standard output is one; otherwise
// the console goes to a pseudo-terminal of its own and only a plain summary
// is printed.  Nothing is left behind: the directory is removed and every
// process the call started has ended.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "simcaller.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string LineEnd = "\n\r";

// ------------------------------------------------------------ the node

struct DemoIcon {
    std::string name;
    size_t size;
    enum { Present, OtherSize, Absent } onDisk;
};

struct DemoDoor {
    std::string code, hotKey, title, level;
};

const std::vector<DemoDoor> Doors = {
    {"DRAGON", "D", "Dragon's Lair of RIP", "10"},
    {"STARS", "S", "Star Traders", "10"},
    {"MAZE", "M", "The Amazing Maze", "10"},
};
const DemoDoor& Chosen = Doors[0];

const std::vector<DemoIcon> Icons = {
    {"DRAGON.ICN", 2410, DemoIcon::Present},  {"CASTLE.ICN", 3122, DemoIcon::Present},
    {"SWORD.ICN", 1508, DemoIcon::OtherSize}, {"SHIELD.ICN", 1766, DemoIcon::Absent},
    {"KNIGHT.ICN", 2894, DemoIcon::Absent},   {"GOLD.ICN", 980, DemoIcon::Absent},
};
const char* const IconDate = "03-15-94";

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Field(const std::string& text, size_t width) {
    std::string f = text.substr(0, std::min(text.size(), width));
    return f + std::string(width - f.size(), ' ');
}

std::string RightAligned(const std::string& text, size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return text;
}

std::string IconBytes(const std::string& name, size_t size) {
    std::string bytes;
    unsigned state = 2166136261u;
    for (char c : name) state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
    while (bytes.size() < size) {
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 16);
    }
    return bytes;
}

void SetDate(const std::string& path, const char* date) {
    struct tm local {};
    int month = 0, day = 0, year = 0;
    sscanf(date, "%d-%d-%d", &month, &day, &year);
    local.tm_year = year;  // two digits: the 1900s
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    time_t when = mktime(&local);
    struct timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void BuildNode(const std::string& dir, const std::string& disk, const std::string& driver) {
    fs::create_directories(dir + "/ICONS");
    fs::create_directories(dir + "/WORK");
    fs::create_directories(disk);
    Write(dir + "/TALVIRE1.CFG",
          Lines({"GENERIC", "0", "", "0", "N", ".", "DOORSYS", "WORK", driver, "/usr/bin/7z", "a -tzip -bd -y",
                 "N", "Demo BBS"}));
    Write(dir + "/DOOR.SYS",
          Lines({"COM1:", "38400", "8", "1", "Y", "Y", "Y", "Y", "Y", "DEMO CALLER", "SOMEWHERE, ST",
                 "555 555-0100", "555 555-0101", "SECRET", "100", "12", "01/01/94", "2700", "45", "GR"}));
    std::string catalogue;
    for (const DemoDoor& d : Doors) {
        catalogue += Field(d.code, 6) + Field(d.hotKey, 1) + Field(d.title, 40) + std::string(40, ' ') +
                     Field(d.code + ".TXT", 40) + Field(d.code + ".LST", 40) + Field("ICONS\\" + d.code + ".ZIP", 40) +
                     Field("ICONS", 40) + RightAligned(d.level, 10) + RightAligned("2", 3);
    }
    Write(dir + "/TALVIXX.DAT", catalogue);
    Write(dir + "/" + Chosen.code + ".TXT",
          Lines({"Slay the dragon, keep the gold.", "RIP graphics need all six icons.", "", "Sysop: call 555-0199"}));
    std::string list;
    for (const DemoIcon& icon : Icons) {
        std::string bytes = IconBytes(icon.name, icon.size);
        std::string record = Field(icon.name, 12);
        for (int i = 0; i < 4; i++) record += static_cast<char>((icon.size >> (8 * i)) & 0xFF);
        record += Field(IconDate, 8);
        record += std::string(38 - record.size(), '\0');
        list += record;
        std::string onBbs = dir + "/ICONS/" + icon.name;
        Write(onBbs, bytes);
        SetDate(onBbs, IconDate);
        if (icon.onDisk == DemoIcon::Absent) continue;
        std::string copy = disk + "/" + icon.name;
        Write(copy, icon.onDisk == DemoIcon::Present ? bytes : bytes.substr(0, icon.size / 2));
        SetDate(copy, IconDate);
    }
    Write(dir + "/" + Chosen.code + ".LST", list);
}

// ------------------------------------------------------------ the door

struct Door {
    pid_t pid = -1;
    int consoleMaster = -1;  // -1: the console is the user's terminal
    std::thread drain;
    std::atomic<bool> draining{false};
};

std::vector<std::string> DoorEnvironment(const std::string& linePath) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "TALVIRE_", 8) != 0) env.push_back(*e);
    env.push_back("TALVIRE_COM1=" + linePath);
    return env;
}

bool StartTheDoor(Door& door, const std::string& doorPath, const std::string& dir, const std::string& linePath,
                  bool live) {
    ExecArgs argv, envp;
    argv.words = {doorPath, "1", "DOOR"};
    envp.words = DoorEnvironment(linePath);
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
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (live) {
            setpgid(0, 0);  // a job of its own, in the foreground of the user's terminal
        } else {
            setsid();
            ioctl(consoleSlave, TIOCSCTTY, 0);
            dup2(consoleSlave, 0);
            dup2(consoleSlave, 1);
            dup2(consoleSlave, 2);
        }
        CloseDescriptorsFromThree();
        if (chdir(dir.c_str()) != 0) _exit(126);
        signal(SIGTTOU, SIG_DFL);
        execve(a[0], a, e);
        _exit(127);
    }
    door.pid = pid;
    if (live) {
        setpgid(pid, pid);
        tcsetpgrp(STDIN_FILENO, pid);
    } else {
        close(consoleSlave);
        door.draining = true;
        door.drain = std::thread([&door] {
            char buf[4096];
            while (read(door.consoleMaster, buf, sizeof buf) > 0) {
            }
            door.draining = false;
        });
    }
    return true;
}

// Waits up to `seconds` for the door to end; -1 while it still runs.
int WaitForDoor(Door& door, double seconds) {
    for (int i = 0; i < seconds * 50; i++) {
        int status = 0;
        if (waitpid(door.pid, &status, WNOHANG) == door.pid) {
            door.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(20000);
    }
    return -1;
}

// Processes still in the door's process group (its outside programs).
std::vector<int> GroupProcesses(pid_t group) {
    std::vector<int> pids;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        if (strspn(entry->d_name, "0123456789") != strlen(entry->d_name)) continue;
        std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 && pgrp == group &&
            state != 'Z')
            pids.push_back(atoi(entry->d_name));
    }
    if (proc) closedir(proc);
    return pids;
}

// ---------------------------------------------------------- the caller

struct Script {
    SimCaller& caller;
    long at = 0;
    std::string failure;

    // Waits for the door to send `cue`, then gives it a moment to reach its
    // key read (which first throws away whatever was typed before).
    bool Await(const std::string& cue, double seconds, const std::string& what) {
        if (!failure.empty()) return false;
        long found = CallerWaitFor(caller, cue, seconds, at);
        if (found < 0) {
            failure = "the door never showed " + what;
            return false;
        }
        at = found;
        return true;
    }
    void Press(const std::string& key) {
        if (!failure.empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        CallerSend(caller, key);
    }
};

void PlayTheCall(Script& s) {
    std::string lastButton = "<>" + Doors.back().hotKey + Doors.back().title + "<>" + Doors.back().hotKey + LineEnd;
    if (s.Await("Select the door program", 20, "the door list") && s.Await(lastButton, 10, "the door buttons"))
        s.Press(Chosen.hotKey);
    if (s.Await("<>Scan hard for any missing icons", 10, "the scanner menu") &&
        s.Await("|#|#|#", 10, "the end of the scanner menu"))
        s.Press("S");
    if (s.Await("<>Abort<>A|#|#|#", 40, "the missing-icons choices")) s.Press("Z");
    if (!s.failure.empty()) return;
    if (!CallerWaitTransfers(s.caller, 1, 60)) {
        s.failure = "no ZMODEM transfer reached the caller";
        return;
    }
    if (s.Await("<>Continue<>^M", 30, "the closing screen")) s.Press("\r");
    if (s.Await("Select the door program", 20, "the door list again") && s.Await(lastButton, 10, "the door buttons"))
        s.Press("Q");
}

// ------------------------------------------------------------ the account

struct FileFacts {
    uintmax_t size;
    std::string bytes;
};

std::map<std::string, FileFacts> DiskContents(const std::string& disk) {
    std::map<std::string, FileFacts> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(disk, ec)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        files[entry.path().filename().string()] = {bytes.size(), bytes};
    }
    return files;
}

void RunUnzipList(const std::string& archive) {
    std::string unzip = FindProgram("unzip", "/usr/bin/unzip");
    pid_t pid = fork();
    if (pid == 0) {
        CloseDescriptorsFromThree();
        execl(unzip.c_str(), "unzip", "-l", archive.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
}

int Usage() {
    fprintf(stderr, "usage: talvire-simcaller demo --door PATH --driver PATH\n");
    return 2;
}

int Demo(const std::string& doorPath, const std::string& driverPath) {
    for (const std::string& p : {doorPath, driverPath}) {
        if (access(p.c_str(), X_OK) != 0) {
            fprintf(stderr, "talvire-simcaller: %s: %s\n", p.c_str(), strerror(errno));
            return 1;
        }
    }
    char pattern[] = "/tmp/talvire-demo-XXXXXX";
    if (!mkdtemp(pattern)) {
        perror("talvire-simcaller: mkdtemp");
        return 1;
    }
    std::string dir = pattern, disk = dir + "/CALLER";
    std::string driver = fs::absolute(driverPath).string();
    BuildNode(dir, disk, driver);
    auto before = DiskContents(disk);

    bool live = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    printf("Demo node in %s: %zu doors, %zu icons for %s, the caller's disk holds %zu of them (one of another size).\n",
           dir.c_str(), Doors.size(), Icons.size(), Chosen.code.c_str(), before.size());
    if (live) {
        printf("The sysop's console follows on this terminal.\n");
        fflush(stdout);
        sleep(2);
    }
    fflush(stdout);

    int lineMaster = -1, lineSlave = -1;
    char lineName[256] = {};
    if (openpty(&lineMaster, &lineSlave, lineName, nullptr, nullptr) != 0) {
        perror("talvire-simcaller: openpty");
        fs::remove_all(dir);
        return 1;
    }
    fcntl(lineSlave, F_SETFD, FD_CLOEXEC);
    termios raw {};
    tcgetattr(lineSlave, &raw);
    cfmakeraw(&raw);
    tcsetattr(lineSlave, TCSANOW, &raw);
    CallerProfile profile;
    profile.diskDir = disk;
    auto caller = StartSimCaller(lineMaster, profile);

    termios userModes {};
    bool haveUserModes = live && tcgetattr(STDIN_FILENO, &userModes) == 0;
    signal(SIGTTOU, SIG_IGN);  // taking the terminal back from the door's job
    auto started = std::chrono::steady_clock::now();
    Door door;
    pid_t doorGroup = -1;
    int exitCode = -1;
    Script script{*caller, 0, ""};
    if (!StartTheDoor(door, doorPath, dir, lineName, live)) {
        script.failure = std::string("cannot start the door: ") + strerror(errno);
    } else {
        doorGroup = door.pid;
        PlayTheCall(script);
        exitCode = WaitForDoor(door, script.failure.empty() ? 20 : 1);
        if (exitCode < 0 && script.failure.empty()) script.failure = "the door did not end after Quit";
    }
    // Whatever is left of the call ends here.
    pid_t group = door.pid > 0 ? door.pid : doorGroup;
    if (door.pid > 0) {
        kill(-door.pid, SIGKILL);
        waitpid(door.pid, nullptr, 0);
    }
    size_t leftOver = 0;
    for (int round = 0; round < 50 && group > 0; round++) {
        std::vector<int> left = GroupProcesses(group);
        if (left.empty()) break;
        if (round == 0) leftOver = left.size();
        for (int pid : left) kill(pid, SIGKILL);
        usleep(20000);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (live) {
        tcsetpgrp(STDIN_FILENO, getpgrp());
        if (haveUserModes) tcsetattr(STDIN_FILENO, TCSANOW, &userModes);
        printf("\x1b[0m\x1b[?25h\x1b[25;1H\n");
    }
    std::string sent = CallerReceived(*caller);
    caller.reset();
    close(lineSlave);
    if (door.consoleMaster >= 0) {
        if (door.drain.joinable()) door.drain.join();
        close(door.consoleMaster);
    }

    auto after = DiskContents(disk);
    size_t queries = 0;
    for (size_t at = sent.find("!|1F03"); at != std::string::npos; at = sent.find("!|1F03", at + 1)) queries++;
    printf("\n--- The call took %.1f seconds; the door ended with exit code %d.\n", seconds, exitCode);
    printf("--- The door sent %zu bytes of RIPscrip to the caller and asked about %zu icon files.\n", sent.size(),
           queries);
    if (leftOver > 0) printf("--- %zu process(es) of the call were still running and have been ended.\n", leftOver);
    printf("--- The caller received:\n");
    std::string archive;
    for (const auto& [name, facts] : after) {
        auto old = before.find(name);
        if (old != before.end() && old->second.bytes == facts.bytes) continue;
        printf("    %-14s %8ju bytes\n", name.c_str(), facts.size);
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".zip") == 0) archive = disk + "/" + name;
    }
    if (!archive.empty()) {
        printf("--- The archive's contents:\n");
        fflush(stdout);
        RunUnzipList(archive);
    }
    int result = 0;
    if (!script.failure.empty()) {
        printf("--- The demo stopped: %s.\n", script.failure.c_str());
        result = 1;
    } else if (archive.empty()) {
        printf("--- The demo stopped: no archive arrived.\n");
        result = 1;
    }
    fflush(stdout);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || strcmp(argv[1], "demo") != 0) return Usage();
    std::string door, driver;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--door") == 0) door = argv[i + 1];
        else if (strcmp(argv[i], "--driver") == 0) driver = argv[i + 1];
        else return Usage();
    }
    if (door.empty() || driver.empty()) return Usage();
    return Demo(door, driver);
}
