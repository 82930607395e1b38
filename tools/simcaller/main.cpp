// talvire-simcaller: the simulated RIPscrip caller as a program.
//
//   talvire-simcaller demo --door BUILD/talvire --driver BUILD/talvire-zmodem [--bps N] [--rtt MS]
//   talvire-simcaller node DIR [--driver PATH]
//
// "demo" plays one whole call: it builds a sample node in a temporary
// directory (configuration, DOOR.SYS, a catalogue of three doors, an icon
// list, the icons and an information file), starts the door in catalogue
// mode on a pseudo-terminal line that the simulated caller serves, and has
// the caller pick a door, scan, choose the ZIP of the missing icons, receive
// it over ZMODEM, continue, come back to the list and quit.  The sysop's
// console is the user's own terminal when standard input and output are
// one; otherwise the console goes to a pseudo-terminal of its own and only
// a plain summary is printed.  The summary ends with a line beginning
// "--- Demo passed:" when the caller received the archive holding exactly
// the icons it lacked, byte for byte, and the program then exits 0.
// With --bps N the caller's line carries N bit/s each way (10 bits a byte),
// ZMODEM included, as a modem line of that speed would.  With --rtt MS every
// answer and key of the caller reaches the door MS milliseconds after the
// caller sent it, in order, as over a line with that round trip; alone or
// with --bps.
// Nothing is left behind: the directory is removed and every process the
// call started has ended.
//
// "node" writes the same sample node into DIR (made when missing) and
// exits, without a call: configuration line 9 names PATH, or the
// talvire-zmodem beside this program.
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

#include "doorrecord.h"
#include "iconrecord.h"
#include "process.h"
#include "simcaller.h"
#include "version.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string LineEnd = "\n\r";

// ------------------------------------------------------------ the node

struct DemoIcon {
    std::string name;
    size_t size;
    enum { Present, OtherSize, Absent } onDisk;  // on the caller's disk
};

struct DemoDoor {
    std::string code, hotKey, title, level;
    std::vector<std::string> info;
    std::vector<DemoIcon> icons;
};

// Every door of the node is whole (information file, icon list, icon
// archive, icons), so that the node checker finds nothing wrong with it.
const std::vector<DemoDoor> Doors = {
    {"DRAGON", "D", "Dragon's Lair of RIP", "10",
     {"Slay the dragon, keep the gold.", "RIP graphics need all six icons.", "", "Sysop: call 555-0199"},
     {{"DRAGON.ICN", 2410, DemoIcon::Present},
      {"CASTLE.ICN", 3122, DemoIcon::Present},
      {"SWORD.ICN", 1508, DemoIcon::OtherSize},
      {"SHIELD.ICN", 1766, DemoIcon::Absent},
      {"KNIGHT.ICN", 2894, DemoIcon::Absent},
      {"GOLD.ICN", 980, DemoIcon::Absent}}},
    {"STARS", "S", "Star Traders", "10",
     {"Buy low on one planet, sell high on the next."},
     {{"SHIP.ICN", 1830, DemoIcon::Absent}, {"PLANET.ICN", 2275, DemoIcon::Absent}}},
    {"MAZE", "M", "The Amazing Maze", "10",
     {"Find the way out before the torch burns down."},
     {{"WALL.ICN", 640, DemoIcon::Absent}, {"TORCH.ICN", 1212, DemoIcon::Absent}}},
};
const DemoDoor& Chosen = Doors[0];
const std::vector<DemoIcon>& Icons = Chosen.icons;
const char* const IconDate = "03-15-94";

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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

// Fresh IconRecords: name, size, date, the rest zero.
std::string IconList(const std::vector<DemoIcon>& icons) {
    std::string list;
    for (const DemoIcon& icon : icons) {
        IconRecord record;
        record.name = icon.name;
        record.size = static_cast<int32_t>(icon.size);
        record.date = IconDate;
        list += IconRecordToBytes(record);
    }
    return list;
}

// The door's archive of all its icons (the caller's choice D), built with
// 7-Zip as the node's archiver line gives it.
void MakeArchive(const std::string& archive, const std::vector<std::string>& files) {
    ExecArgs argv;
    argv.words = {FindProgram("7z", "/usr/bin/7z"), "a", "-tzip", "-bd", "-y", archive};
    argv.words.insert(argv.words.end(), files.begin(), files.end());
    char** a = argv.Build();
    pid_t pid = fork();
    if (pid == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        CloseDescriptorsFromThree();
        execv(a[0], a);
        _exit(127);
    }
    if (pid > 0) waitpid(pid, nullptr, 0);
}

void BuildNode(const std::string& dir, const std::string& disk, const std::string& driver) {
    fs::create_directories(dir + "/ICONS");
    fs::create_directories(dir + "/WORK");
    if (!disk.empty()) fs::create_directories(disk);
    Write(dir + "/TALVIRE1.CFG",
          Lines({"GENERIC", "0", "", "0", "N", ".", "DOORSYS", "WORK", driver, "/usr/bin/7z", "a -tzip -bd -y",
                 "N", "Demo BBS"}));
    Write(dir + "/DOOR.SYS",
          Lines({"COM1:", "38400", "8", "1", "Y", "Y", "Y", "Y", "Y", "DEMO CALLER", "SOMEWHERE, ST",
                 "555 555-0100", "555 555-0101", "SECRET", "100", "12", "01/01/94", "2700", "45", "GR"}));
    std::string catalogue;
    for (const DemoDoor& d : Doors) {
        DoorRecord record;
        record.code = d.code;
        record.hotKey = d.hotKey;
        record.title = d.title;
        record.infoFile = d.code + ".TXT";
        record.iconListFile = d.code + ".LST";
        record.iconArchive = "ICONS\\" + d.code + ".ZIP";
        record.iconDir = "ICONS";
        record.securityLevel = d.level;
        record.askLimit = "2";
        catalogue += DoorRecordToBytes(record);
        Write(dir + "/" + d.code + ".TXT", Lines(d.info));
        Write(dir + "/" + d.code + ".LST", IconList(d.icons));
        std::vector<std::string> files;
        for (const DemoIcon& icon : d.icons) {
            std::string onBbs = dir + "/ICONS/" + icon.name;
            Write(onBbs, IconBytes(icon.name, icon.size));
            SetDate(onBbs, IconDate);
            files.push_back(onBbs);
        }
        MakeArchive(dir + "/ICONS/" + d.code + ".ZIP", files);
    }
    Write(dir + "/TALVIXX.DAT", catalogue);
    if (disk.empty()) return;
    for (const DemoIcon& icon : Icons) {
        if (icon.onDisk == DemoIcon::Absent) continue;
        std::string bytes = IconBytes(icon.name, icon.size);
        std::string copy = disk + "/" + icon.name;
        Write(copy, icon.onDisk == DemoIcon::Present ? bytes : bytes.substr(0, icon.size / 2));
        SetDate(copy, IconDate);
    }
}

// ------------------------------------------------------------ the door

struct Door {
    pid_t pid = -1;
    unsigned long long startTime = 0;  // tells the door from a later holder of its number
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
            BecomeSessionOn(consoleSlave);
        }
        CloseDescriptorsFromThree();
        if (chdir(dir.c_str()) != 0) _exit(126);
        signal(SIGTTOU, SIG_DFL);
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

// ---------------------------------------------------------- the caller

struct Script {
    SimCaller& caller;
    pid_t door = -1;
    long at = 0;
    std::string failure;

    // Waits for the door to send `cue`; Press then waits for the door's key
    // read (which first throws away whatever was typed before).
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
        WaitUntilKeyWait(door);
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

// Runs unzip with `args` and waits; its output goes to ours.
int RunUnzip(const std::vector<std::string>& args) {
    ExecArgs argv;
    argv.words = {FindProgram("unzip", "/usr/bin/unzip")};
    argv.words.insert(argv.words.end(), args.begin(), args.end());
    char** a = argv.Build();
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        CloseDescriptorsFromThree();
        execv(a[0], a);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The icons the caller lacked (absent, or of another size on its disk).
std::map<std::string, FileFacts> MissingIcons(const std::string& dir) {
    std::map<std::string, FileFacts> missing;
    for (const DemoIcon& icon : Icons)
        if (icon.onDisk != DemoIcon::Present) missing[icon.name] = DiskContents(dir + "/ICONS")[icon.name];
    return missing;
}

// Unpacks the archive the caller received and compares it with the icons
// the caller lacked; empty when they match, else what differs.
std::string ArchiveFault(const std::string& archive, const std::string& dir) {
    std::string unpacked = dir + "/UNPACKED";
    fs::create_directories(unpacked);
    if (RunUnzip({"-qq", "-o", archive, "-d", unpacked}) != 0) return "unzip could not unpack " + archive;
    auto got = DiskContents(unpacked);
    auto want = MissingIcons(dir);
    for (const auto& [name, facts] : want) {
        auto it = got.find(name);
        if (it == got.end()) return "the archive lacks " + name;
        if (it->second.bytes != facts.bytes) return "the archive's " + name + " differs from the BBS's icon";
    }
    for (const auto& entry : got)
        if (!want.count(entry.first)) return "the archive also holds " + entry.first + ", which the caller had";
    return "";
}

int Usage() {
    fprintf(stderr,
            "usage: talvire-simcaller demo --door PATH --driver PATH [--bps N] [--rtt MS]\n"
            "       talvire-simcaller node DIR [--driver PATH]\n");
    return 2;
}

int Demo(const std::string& doorPath, const std::string& driverPath, long bps, long roundTripMs) {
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
    // The door runs in the node's directory, so relative names given here
    // are made absolute first.
    std::string doorProgram = fs::absolute(doorPath).string();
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
    profile.bps = bps;
    profile.roundTripSeconds = static_cast<double>(roundTripMs) / 1000;
    auto caller = StartSimCaller(lineMaster, profile);

    termios userModes {};
    bool haveUserModes = live && tcgetattr(STDIN_FILENO, &userModes) == 0;
    signal(SIGTTOU, SIG_IGN);  // taking the terminal back from the door's job
    auto started = std::chrono::steady_clock::now();
    Door door;
    pid_t doorGroup = -1;
    int exitCode = -1;
    Script script{*caller, -1, 0, ""};
    if (!StartTheDoor(door, doorProgram, dir, lineName, live)) {
        script.failure = std::string("cannot start the door: ") + strerror(errno);
    } else {
        doorGroup = door.pid;
        script.door = door.pid;
        PlayTheCall(script);
        exitCode = WaitForDoor(door, script.failure.empty() ? 20 : 1);
        if (exitCode < 0 && script.failure.empty()) script.failure = "the door did not end after Quit";
    }
    // Whatever is left of the call ends here.
    pid_t group = door.pid > 0 ? door.pid : doorGroup;
    unsigned long long groupStart = door.startTime;
    if (door.pid > 0) {
        kill(-door.pid, SIGKILL);
        waitpid(door.pid, nullptr, 0);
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
    std::string archive, archiveName;
    for (const auto& [name, facts] : after) {
        auto old = before.find(name);
        if (old != before.end() && old->second.bytes == facts.bytes) continue;
        printf("    %-14s %8ju bytes\n", name.c_str(), facts.size);
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".zip") == 0) {
            archive = disk + "/" + name;
            archiveName = name;
        }
    }
    if (!archive.empty()) {
        printf("--- The archive's contents:\n");
        RunUnzip({"-l", archive});
    }
    std::string fault = script.failure;
    if (fault.empty() && exitCode != 0) fault = "the door ended with exit code " + std::to_string(exitCode);
    if (fault.empty() && archive.empty()) fault = "no archive arrived";
    if (fault.empty()) fault = ArchiveFault(archive, dir);
    int result = 0;
    if (!fault.empty()) {
        printf("--- The demo stopped: %s.\n", fault.c_str());
        result = 1;
    } else {
        std::string names;
        for (const auto& entry : MissingIcons(dir)) names += " " + entry.first;
        printf("--- Demo passed: the caller received %s holding the %zu icons it lacked:%s.\n",
               archiveName.c_str(), MissingIcons(dir).size(), names.c_str());
    }
    fflush(stdout);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return result;
}

// The protocol driver built beside this program.
std::string DriverBesideThisProgram() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("talvire-zmodem") : (self.parent_path() / "talvire-zmodem").string();
}

int Node(const std::string& dir, const std::string& driver) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        fprintf(stderr, "talvire-simcaller: %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    BuildNode(dir, "", fs::absolute(driver).string());
    printf("Demo node written to %s: %zu doors, %zu icons for %s.\n", dir.c_str(), Doors.size(), Icons.size(),
           Chosen.code.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    if (strcmp(argv[1], "--version") == 0) {
        printf("talvire-simcaller %s\n", TalvireVersionText);
        return 0;
    }
    std::string command = argv[1], dir, door, driver;
    long bps = 0, roundTripMs = 0;
    for (int i = 2; i < argc; i++) {
        std::string word = argv[i];
        if (word == "--door" && i + 1 < argc) door = argv[++i];
        else if (word == "--bps" && i + 1 < argc && command == "demo" && (bps = atol(argv[++i])) > 0) continue;
        else if (word == "--rtt" && i + 1 < argc && command == "demo" && (roundTripMs = atol(argv[++i])) > 0) continue;
        else if (word == "--driver" && i + 1 < argc) driver = argv[++i];
        else if (command == "node" && dir.empty() && word.rfind("--", 0) != 0) dir = word;
        else return Usage();
    }
    if (command == "node" && !dir.empty() && door.empty())
        return Node(dir, driver.empty() ? DriverBesideThisProgram() : driver);
    if (command == "demo" && !door.empty() && !driver.empty()) return Demo(door, driver, bps, roundTripMs);
    return Usage();
}
