// The end-to-end harness: node fixtures, and door runs on two pseudo-
// terminals (the caller's line, served by the simulated caller, and the
// sysop's console, whose output is kept as raw bytes and as 80 x 25 cells).
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "cp437.h"
#include "harness_screen.h"
#include "process.h"

// Builds the files a node directory needs, starts the door binary in a session of its own, and
// lets a test watch and steer it from both ends. StartDoor opens the line and the console, forks,
// and leaves two threads behind: one feeds console output to the raw log and the screen parser,
// the other reaps the door. Both threads report under DoorRun::mutex and notify `changed`, on
// which WaitForConsole and WaitForExit sleep. Traffic on the line is left to the simulated caller.
// Dropping the DoorRunPtr runs DestroyDoorRun, which kills what is left and joins the threads
// before it closes the descriptors they use.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ----------------------------------------------------------- node fixtures

std::string MakeTempDir(const std::string& tag) {
    // A tag such as "a/b c" becomes "a_b_c", so a slash in it cannot add a directory level to the
    // path. The cast matters because isalnum is undefined for negative char values.
    std::string clean;
    for (char c : tag) clean += (isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    std::string pattern = "/tmp/talvire-" + clean + "-XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        perror("MakeTempDir");
        // RemoveTree ignores an empty path, so a TempDir whose directory could not be made has
        // nothing to delete.
        return "";
    }
    return buf.data();
}

void RemoveTree(const std::string& path) {
    if (path.empty() || path == "/") return;
    // A door that is still ending may create or delete a file meanwhile,
    // which makes one pass fail on a directory that is not empty.
    for (int attempt = 0; attempt < 50; attempt++) {
        // The error_code overloads report failure without throwing a filesystem error, which
        // matters because ~TempDir calls this function.
        std::error_code ec;
        fs::remove_all(path, ec);
        if (!fs::exists(path, ec)) return;
        // Fifty rounds of 20 ms give a door that is still ending about one second; after that the
        // tree is left as it is.
        usleep(20000);
    }
}

TempDir::TempDir(const std::string& tag) : path(MakeTempDir(tag)) {}
TempDir::~TempDir() { RemoveTree(path); }

void WriteFile(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    // A bare file name has an empty parent path, for which there is nothing to create.
    if (!parent.empty()) fs::create_directories(parent, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, just like an empty file; PathExists tells
// the two apart.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool PathExists(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself, so a dangling symbolic link still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // A directory that cannot be opened gives an empty list. The iteration order is unspecified,
    // hence the sort below.
    for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void SetFileDate(const std::string& path, const std::string& date, const std::string& time) {
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char sep1 = 0, sep2 = 0;
    // The separators may be any character, so "01-31-94" and "01/31/94" both work. A date without
    // all three numbers leaves the file untouched.
    if (sscanf(date.c_str(), "%d%c%d%c%d", &month, &sep1, &day, &sep2, &year) != 5) return;
    if (year < 100) year += 1900;  // two-digit years are of the 1900s, as the door reads them
    // Parts that are missing stay 0: "12:30" means 12:30:00.
    sscanf(time.c_str(), "%d:%d:%d", &hour, &minute, &second);
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets mktime find out whether daylight saving time applied on that date; a fixed 0 would
    // move summer times by an hour in zones that have it.
    local.tm_isdst = -1;
    time_t when = mktime(&local);
    // Access and modification time both get the same whole second.
    struct timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string JoinLines(const std::vector<std::string>& lines, const std::string& end) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

// A last line without LF is not counted: "a\nb" gives 1.
int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

std::string ConfigText(const ConfigLines& c, const std::string& end) {
    // The lines carry no names, so a setting is known only by its place in this order.
    return JoinLines({c.bbsType, c.irqSetting, c.baseAddress, c.portSpeed, c.multiNode, c.dropFileDir,
                      c.dropFileType, c.workDir, c.protocolDriver, c.archiverProgram, c.archiverOptions,
                      c.qmodemWarn, c.bbsName},
                     end);
}

std::string DoorSysText(const DropFileLines& d, const std::string& end) {
    long minutes = atol(d.minutes.c_str());
    // The usual DOOR.SYS lines; only 1, 2, 10, 15 and 19 come from the fixture.
    std::vector<std::string> lines = {
        d.port, d.speed, "8", "1", "Y", "Y", "Y", "Y", "Y", d.name,
        "SOMEWHERE, ST", "555 555-0100", "555 555-0101", "SECRET", d.security, "12", "01/01/94",
        std::to_string(minutes * 60), d.minutes, "GR", "23", "Y", "1,2,3", "1", "12/31/99", "1", "Z",
        "0", "0", "0", "9999"};
    std::vector<std::string> chosen;
    // A count of 20 ends with "GR". The list has 31 lines; a larger count is filled up with "0"
    // lines.
    for (int i = 0; i < d.lineCount; i++) chosen.push_back(i < static_cast<int>(lines.size()) ? lines[i] : "0");
    return JoinLines(chosen, end);
}

namespace {

std::string Field(const std::string& text, size_t width) {
    // Text that is too long is cut here, so the subtraction below cannot wrap around.
    std::string f = text.substr(0, std::min(text.size(), width));
    return f + std::string(width - f.size(), ' ');
}

// "5" at width 3 becomes two blanks and "5". Text that already fills the width passes unchanged,
// and longer text keeps its leading characters.
std::string RightAligned(const std::string& text, size_t width) {
    if (text.size() >= width) return text.substr(0, width);
    return std::string(width - text.size(), ' ') + text;
}

}  // namespace

std::string DoorRecordBytes(const DoorEntry& e) {
    // The widths add up to 6 + 1 + 6 x 40 + 10 + 3 = 260 bytes. The second block of 40 is always
    // blank, since DoorEntry has no field for it; dropping it would shift every later field.
    std::string r = Field(e.code, 6) + Field(e.hotKey, 1) + Field(e.title, 40) + std::string(40, ' ') +
                    Field(e.infoFile, 40) + Field(e.iconListFile, 40) + Field(e.iconArchive, 40) +
                    Field(e.iconDir, 40) + RightAligned(e.securityLevel, 10) + RightAligned(e.askLimit, 3);
    return r;
}

std::string IconRecordBytes(const IconEntry& e) {
    std::string r = Field(e.name, 12);
    uint32_t size = static_cast<uint32_t>(e.size);
    // The size is stored low byte first: 1000 (0x3E8) becomes E8 03 00 00. The unsigned copy keeps
    // the shifts well defined for a negative size.
    for (int i = 0; i < 4; i++) r += static_cast<char>((size >> (8 * i)) & 0xFF);
    r += Field(e.date, 8);
    // Name, size and date take 12 + 4 + 8 = 24 bytes, so 14 zero bytes complete the record.
    r += std::string(38 - r.size(), '\0');
    return r;
}

std::string TalvireBinary() { return TALVIRE_BINARY; }

std::string ZmodemDriverBinary() {
#ifdef TALVIRE_ZMODEM_DRIVER
    // Without this build definition the function returns an empty string, whereas TALVIRE_BINARY
    // must be defined for the file to compile.
    return TALVIRE_ZMODEM_DRIVER;
#else
    return "";
#endif
}

// ------------------------------------------------------------ the console

std::string ConsoleScreen::Row(int r) const {
    if (r < 1 || r > 25) return "";
    // The cells have no terminating NUL, so the length of 80 has to be given.
    std::string row(reinterpret_cast<const char*>(character[r - 1]), 80);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

std::string ConsoleScreen::Text(int r, int c, int n) const {
    if (r < 1 || r > 25 || c < 1 || c > 80 || n <= 0) return "";
    // Clips at the right edge: from column 78 at most 81 - 78 = 3 characters are left.
    n = std::min(n, 81 - c);
    return std::string(reinterpret_cast<const char*>(&character[r - 1][c - 1]), static_cast<size_t>(n));
}

// Each row is searched on its own and with its trailing blanks, so text that wraps onto the next
// row is not found. An empty text matches row 1.
int ConsoleScreen::FindRow(const std::string& text) const {
    for (int r = 1; r <= 25; r++) {
        std::string row(reinterpret_cast<const char*>(character[r - 1]), 80);
        if (row.find(text) != std::string::npos) return r;
    }
    return 0;
}

// --------------------------------------------------------------- door runs

struct DoorRun {
    // Stays -1 unless the fork succeeds; DestroyDoorRun and LeftoverProcesses rely on that to
    // avoid signalling or listing other processes.
    pid_t pid = -1;
    // The door's process id stays the door's only until it is reaped; after
    // that another test's door may be given the same number (and make it
    // its session).  The pidfd and the start time tell the two apart.
    int pidFd = -1;
    unsigned long long startTime = 0;
    // lineMaster is closed through `caller`, not by DestroyDoorRun directly; the other two belong
    // to this struct. -1 means not open.
    int lineMaster = -1, lineSlave = -1, consoleMaster = -1;
    termios lineAtStart {};
    std::unique_ptr<SimCaller, void (*)(SimCaller*)> caller{nullptr, nullptr};
    std::thread consoleThread, waitThread;
    // A byte written to wake[1] ends the console thread's poll, which has no time-out of its own.
    int wake[2] = {-1, -1};

    // Guards what the two threads write: consoleRaw, parser, exited, consoleClosed, status and
    // ended. The process id and the descriptors are set before the threads start and are read
    // without it.
    std::mutex mutex;
    // Shared by waiters with different conditions, so it is signalled with notify_all and each
    // waiter tests its own condition.
    std::condition_variable changed;
    std::string consoleRaw;
    ConsoleParser parser;
    bool exited = false;
    bool consoleClosed = false;  // every holder of the console has closed it
    int status = 0;
    Clock::time_point started, ended;
};

namespace {

void ReadConsoleUntilClosed(DoorRun* run);

// The flag is set here, after the loop, so that it covers each way out of it; otherwise
// WaitForExit would sit out its full three seconds after a read error.
void ReadConsole(DoorRun* run) {
    ReadConsoleUntilClosed(run);
    std::lock_guard<std::mutex> lock(run->mutex);
    run->consoleClosed = true;
    run->changed.notify_all();
}

void ReadConsoleUntilClosed(DoorRun* run) {
    while (true) {
        pollfd fds[2] = {{run->consoleMaster, POLLIN, 0}, {run->wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the console, so output still pending at tear-down is not read.
        if (fds[1].revents) return;
        // A hang-up must still lead to read: Linux hands over the buffered output first and only
        // then fails with EIO, which ends the loop.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[8192];
        ssize_t n = read(run->consoleMaster, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;  // every holder of the console has closed it
        // Taken only after read has returned, so a silent console never blocks a test that asks
        // for the screen.
        std::lock_guard<std::mutex> lock(run->mutex);
        run->consoleRaw.append(buf, static_cast<size_t>(n));
        run->parser.Feed(buf, static_cast<size_t>(n));
        run->changed.notify_all();
    }
}

void WaitForDoor(DoorRun* run) {
    int status = 0;
    pid_t got;
    // Waits without the lock, since this may last as long as the door runs.
    while ((got = waitpid(run->pid, &status, 0)) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(run->mutex);
    run->exited = true;
    run->status = got == run->pid ? status : 0;
    run->ended = Clock::now();
    run->changed.notify_all();
}

// Bytes then pass unaltered, with no echo, line editing or CR/LF translation. CLOCAL ignores the
// modem control lines and CREAD enables the receiver.
void MakeRaw(int fd) {
    termios t {};
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &t);
}

std::vector<std::string> DoorEnvironment(const DoorOptions& door, const std::string& linePath) {
    std::vector<std::pair<std::string, std::string>> vars;
    for (char** e = environ; *e; e++) {
        std::string entry = *e;
        size_t eq = entry.find('=');
        // Drops the test process's own TALVIRE_ variables, so that settings in the developer's
        // shell cannot change a run.
        if (eq == std::string::npos || entry.compare(0, 8, "TALVIRE_") == 0) continue;
        vars.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    auto set = [&](const std::string& key, const std::string& value) {
        for (auto& v : vars)
            if (v.first == key) {
                v.second = value;
                return;
            }
        vars.emplace_back(key, value);
    };
    bool haveTerm = false;
    for (auto& v : vars) haveTerm = haveTerm || v.first == "TERM";
    if (!haveTerm) set("TERM", "xterm");
    // An explicit name wins over the port number; with no name and comPort 0 the door is told of
    // no line.
    if (!door.lineEnvName.empty()) set(door.lineEnvName, linePath);
    else if (door.comPort > 0) set("TALVIRE_COM" + std::to_string(door.comPort), linePath);
    // Applied last, so a test can override TERM and even the line variable.
    for (const auto& [key, value] : door.env) set(key, value);
    std::vector<std::string> out;
    for (auto& v : vars) out.push_back(v.first + "=" + v.second);
    return out;
}

// In a mount namespace of the calling process's own, `dir` becomes a
// read-only view of itself.
bool MountReadOnly(const std::string& dir) {
    // The order matters. Making the mounts private keeps the change from spreading to the rest of
    // the system, and the read-only flag needs a second call because Linux ignores it when a bind
    // mount is first made.
    return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

void FinishWithoutDoor(DoorRun* run, int code) {
    run->exited = true;
    // Has the layout of a wait status: 125 << 8 decodes with WIFEXITED and WEXITSTATUS as a normal
    // exit with code 125. No thread runs yet, so no lock is taken.
    run->status = code << 8;
    run->ended = Clock::now();
}

// The processes still in the door's session.  Once the door has been reaped
// and its session has emptied, its number is free: a process that now holds
// it with another start time is a stranger, and so is its session.
std::vector<int> SessionOfDoor(const DoorRun* run) {
    std::vector<int> members = ProcessesLedBy(run->pid);
    unsigned long long holder = ProcessStartTime(run->pid);
    // A start time of 0 is taken as no holder: the door is gone, and the members are processes it
    // left behind.
    if (holder != 0 && holder != run->startTime) return {};
    return members;
}

void DestroyDoorRun(DoorRun* run) {
    if (run->pid > 0) {
        bool exited;
        {
            std::lock_guard<std::mutex> lock(run->mutex);
            exited = run->exited;
        }
        // The child called setsid, so its process id is also its group's number. Once it has been
        // reaped the number may be reused, hence the check.
        if (!exited) kill(-run->pid, SIGKILL);
        // Catches children that moved to another process group but stayed in the session, and
        // those forked between two rounds, for about one second.
        for (int round = 0; round < 100; round++) {
            std::vector<int> left = SessionOfDoor(run);
            if (left.empty()) break;
            for (int pid : left) kill(pid, SIGKILL);
            usleep(10000);
        }
    }
    if (run->waitThread.joinable()) run->waitThread.join();
    run->caller.reset();  // closes the line's master side, ends any rz
    if (run->lineSlave >= 0) close(run->lineSlave);
    // Needed when some process outside the session still holds the console open, as the thread
    // would then never see a hang-up.
    if (run->wake[1] >= 0) {
        char b = 1;
        ssize_t ignored = write(run->wake[1], &b, 1);
        (void)ignored;
    }
    // Must come before the closes below, or the thread could poll a descriptor number that has
    // been given to something else.
    if (run->consoleThread.joinable()) run->consoleThread.join();
    if (run->consoleMaster >= 0) close(run->consoleMaster);
    if (run->wake[0] >= 0) close(run->wake[0]);
    if (run->wake[1] >= 0) close(run->wake[1]);
    if (run->pidFd >= 0) close(run->pidFd);
    delete run;
}

// Both ends of a TCP connection over the loopback interface, close-on-exec;
// false (with the reason printed) when the machine refuses.
bool LoopbackConnection(int ends[2]) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port is left 0, so the kernel picks a free one; getsockname reads it back into `address`
    // for the connect below.
    bool ok = listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
              listen(listener, 1) == 0 && getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    ends[0] = ends[1] = -1;
    if (ok) ends[1] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The kernel completes the connection from the listen queue, so one thread can connect first
    // and accept afterwards.
    ok = ok && ends[1] >= 0 && connect(ends[1], reinterpret_cast<sockaddr*>(&address), size) == 0;
    if (ok) ends[0] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ok = ok && ends[0] >= 0;
    if (!ok) {
        perror("StartDoor: loopback connection (line)");
        for (int i = 0; i < 2; i++)
            if (ends[i] >= 0) close(ends[i]);
    }
    if (listener >= 0) close(listener);
    return ok;
}

}  // namespace

DoorRunPtr StartDoor(const DoorOptions& door, const CallerProfile& callerProfile) {
    auto* run = new DoorRun;
    // The handle owns the run from here on, so each early return is cleaned up by DestroyDoorRun,
    // and the test gets a run that reads as exited with code 125.
    DoorRunPtr handle(run, DestroyDoorRun);
    run->started = Clock::now();
    pipe2(run->wake, O_CLOEXEC);

    char lineName[256] = {};
    int lineMaster = -1, lineSlave = -1;
    if (door.socketLine) {
        int pair[2];
        bool made = door.tcpLine ? LoopbackConnection(pair) : socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0;
        if (!made) {
            if (!door.tcpLine) perror("StartDoor: socketpair (line)");
            FinishWithoutDoor(run, 125);
            return handle;
        }
        lineMaster = pair[0];
        lineSlave = pair[1];
        snprintf(lineName, sizeof lineName, "fd:3");
    } else {
        if (openpty(&lineMaster, &lineSlave, lineName, nullptr, nullptr) != 0) {
            perror("StartDoor: openpty (line)");
            FinishWithoutDoor(run, 125);
            return handle;
        }
        fcntl(lineMaster, F_SETFD, FD_CLOEXEC);
        fcntl(lineSlave, F_SETFD, FD_CLOEXEC);
        // Done before the caller starts, so that its first bytes are not echoed back to it.
        MakeRaw(lineSlave);
        if (door.lineHangsUpOnClose) {
            termios t {};
            tcgetattr(lineSlave, &t);
            t.c_cflag |= HUPCL;
            tcsetattr(lineSlave, TCSANOW, &t);
        }
        // Taken after the harness's own changes, so that LineSettingsAsFound reports only later
        // ones.
        tcgetattr(lineSlave, &run->lineAtStart);
    }
    run->lineMaster = lineMaster;
    run->lineSlave = lineSlave;  // kept open: the master sees no hang-up before the door opens the line
    run->caller = StartSimCaller(lineMaster, callerProfile);

    winsize size {};
    // The same size as the cell grid in ConsoleScreen.
    size.ws_row = 25;
    size.ws_col = 80;
    int consoleMaster = -1, consoleSlave = -1;
    if (openpty(&consoleMaster, &consoleSlave, nullptr, nullptr, &size) != 0) {
        perror("StartDoor: openpty (console)");
        FinishWithoutDoor(run, 125);
        return handle;
    }
    fcntl(consoleMaster, F_SETFD, FD_CLOEXEC);
    fcntl(consoleSlave, F_SETFD, FD_CLOEXEC);
    run->consoleMaster = consoleMaster;

    // Everything the child needs is made before fork: the process has threads.
    ExecArgs argv, envp;
    argv.words.push_back(TalvireBinary());
    for (const std::string& a : door.args) argv.words.push_back(a);
    envp.words = DoorEnvironment(door, lineName);
    char** argvp = argv.Build();
    char** envpp = envp.Build();
    std::string dir = door.dir.empty() ? "." : door.dir;
    int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    bool terminal = door.consoleIsTerminal;
    bool socketLine = door.socketLine;
    bool ignoreChildSignal = door.childSignalIgnored;
    rlimit fileSize {static_cast<rlim_t>(door.fileSizeLimit), static_cast<rlim_t>(door.fileSizeLimit)};
    std::string readOnly = door.readOnlyDirectory;

    pid_t pid = fork();
    if (pid == 0) {
        // Makes the door the leader of a new session and process group, which TIOCSCTTY requires
        // and on which the group kill and SessionOfDoor depend.
        setsid();
        // The console becomes the controlling terminal, so /dev/tty leads there even when standard
        // input and output are /dev/null.
        ioctl(consoleSlave, TIOCSCTTY, 0);
        int in = terminal ? consoleSlave : devNull;
        dup2(in, 0);
        dup2(in, 1);
        dup2(consoleSlave, 2);
        if (socketLine) {
            // dup2 onto the same number does nothing and would leave close-on-exec set, so the
            // flag is cleared by hand; a real duplicate starts without it.
            if (lineSlave == 3) fcntl(3, F_SETFD, 0);
            else dup2(lineSlave, 3);
            CloseDescriptorsFrom(4);
        } else {
            CloseDescriptorsFromThree();
        }
        // Comes before chdir: a directory entered earlier would still be the writable one
        // underneath the new mount. The codes tell the failures apart: 125 mount, 126 chdir, 127
        // exec.
        if (!readOnly.empty() && !MountReadOnly(readOnly)) _exit(125);
        if (chdir(dir.c_str()) != 0) _exit(126);
        // An ignored signal stays ignored across execve, so the test process's setting would
        // otherwise reach the door. The SIGCHLD option below relies on the same rule.
        signal(SIGPIPE, SIG_DFL);
        if (ignoreChildSignal) signal(SIGCHLD, SIG_IGN);
        if (fileSize.rlim_cur > 0) {
            // A write past the limit then fails as on a full disk instead
            // of killing the door.
            signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &fileSize);
        }
        execve(argvp[0], argvp, envpp);
        _exit(127);
    }
    // While the parent held this end, the console would never report a hang-up and the reader
    // thread would not finish by itself.
    close(consoleSlave);
    if (devNull >= 0) close(devNull);
    if (socketLine) {
        close(run->lineSlave);  // only the door holds its end now
        run->lineSlave = -1;
    }
    if (pid < 0) {
        perror("StartDoor: fork");
        FinishWithoutDoor(run, 125);
        return handle;
    }
    run->pid = pid;
    // Before the wait thread can reap it, so both name this door.
    run->pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    run->startTime = ProcessStartTime(pid);
    // Started last, as both threads read fields of the run that are set above without the lock.
    run->consoleThread = std::thread(ReadConsole, run);
    run->waitThread = std::thread(WaitForDoor, run);
    return handle;
}

SimCaller& Caller(DoorRun& run) { return *run.caller; }

std::string LineReceived(DoorRun& run) { return CallerReceived(*run.caller); }

long WaitForLine(DoorRun& run, const std::string& needle, double seconds, long from) {
    return CallerWaitFor(*run.caller, needle, seconds, from);
}

void SendToDoor(DoorRun& run, const std::string& bytes) { CallerSend(*run.caller, bytes); }

void HangUp(DoorRun& run) { CallerHangUp(*run.caller); }

int DoorProcessId(DoorRun& run) { return run.pid; }

void AwaitKeyWait(DoorRun& run) { WaitUntilKeyWait(run.pid); }

bool SignalDoor(DoorRun& run, int signalNumber) {
    if (run.pidFd < 0) return false;
    return syscall(SYS_pidfd_send_signal, run.pidFd, signalNumber, nullptr, 0) == 0;
}

bool CanMountForDoor() {
    std::string dir = MakeTempDir("mount-probe");
    pid_t child = fork();
    // Tried in a child because unshare changes the process that calls it. The namespace and its
    // mount vanish with the child, so the directory can then be removed normally.
    if (child == 0) _exit(MountReadOnly(dir) ? 0 : 1);
    // A raw status of 1 does not decode as a normal exit, so a failed waitpid counts as no.
    int status = 1;
    if (child > 0) waitpid(child, &status, 0);
    RemoveTree(dir);
    return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int LineSettingsAsFound(DoorRun& run) {
    termios now {};
    // Asks through the slave end that the harness keeps open. With a socket line that end is
    // closed after the fork, so the answer is -1.
    if (run.lineSlave < 0 || tcgetattr(run.lineSlave, &now) != 0) return -1;
    const termios& was = run.lineAtStart;
    return now.c_iflag == was.c_iflag && now.c_oflag == was.c_oflag && now.c_cflag == was.c_cflag &&
           now.c_lflag == was.c_lflag && memcmp(now.c_cc, was.c_cc, sizeof now.c_cc) == 0 &&
           cfgetispeed(&now) == cfgetispeed(&was) && cfgetospeed(&now) == cfgetospeed(&was);
}

ConsoleScreen Screen(DoorRun& run) {
    std::lock_guard<std::mutex> lock(run.mutex);
    // Returns a copy, so a test can examine the cells while the reader thread goes on parsing.
    return run.parser.screen;
}

bool WaitForConsole(DoorRun& run, const std::string& text, double seconds) {
    auto deadline = Clock::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
    std::unique_lock<std::mutex> lock(run.mutex);
    // The screen is tested before the first sleep, so text already shown returns at once. Only the
    // current cells count: text overwritten before this thread wakes is missed.
    return run.changed.wait_until(lock, deadline, [&] { return run.parser.screen.FindRow(text) != 0; });
}

// Bytes written to the master side arrive at the door as typed input. The loop continues after
// partial writes and gives up at the first real error.
void SendConsoleKeys(DoorRun& run, const std::string& bytes) {
    if (run.consoleMaster < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(run.consoleMaster, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string ConsoleBytes(DoorRun& run) {
    std::lock_guard<std::mutex> lock(run.mutex);
    return run.consoleRaw;
}

bool WaitForExit(DoorRun& run, double seconds, int* exitCode) {
    auto deadline = Clock::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
    std::unique_lock<std::mutex> lock(run.mutex);
    // On a time-out exitCode is left untouched.
    if (!run.changed.wait_until(lock, deadline, [&] { return run.exited; })) return false;
    if (exitCode) {
        // An exit with 3 gives 3; a kill by signal 9 gives 128 + 9 = 137.
        int s = run.status;
        *exitCode = WIFEXITED(s) ? WEXITSTATUS(s) : WIFSIGNALED(s) ? 128 + WTERMSIG(s) : -1;
    }
    // What the door wrote just before it ended may still be on its way to
    // the readers: take the console until it closes and the line until its
    // queue is empty, so that callers see the door's last screens.
    run.changed.wait_for(lock, std::chrono::seconds(3), [&] { return run.consoleClosed; });
    lock.unlock();
    // At most 200 rounds of 10 ms, about two seconds. The loop also ends when the line can no
    // longer be asked.
    for (int round = 0; round < 200; round++) {
        int queued = 0;
        if (ioctl(run.lineMaster, FIONREAD, &queued) != 0 || queued == 0) break;
        usleep(10000);
    }
    // An empty queue shows only that the bytes were read, so the caller gets a moment to take them
    // in.
    usleep(30000);
    return true;
}

double RunSeconds(DoorRun& run) {
    std::lock_guard<std::mutex> lock(run.mutex);
    // For a door that is still running this is the time so far. The clock starts before the
    // terminals are opened, so set-up is included.
    auto end = run.exited ? run.ended : Clock::now();
    return std::chrono::duration<double>(end - run.started).count();
}

std::vector<int> LeftoverProcesses(DoorRun& run) {
    if (run.pid <= 0) return {};
    // Goes by session, so children that changed their process group are listed too.
    return SessionOfDoor(&run);
}
