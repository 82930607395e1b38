#include "process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

std::string FindProgram(const std::string& name, const std::string& fallback) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty entry of PATH stands for the current directory.
        std::string dir = end > start ? dirs.substr(start, end - start) : std::string(".");
        std::string candidate = dir;
        candidate += '/';
        candidate += name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return fallback;
}

void CloseDescriptorsFromThree() { CloseDescriptorsFrom(3); }

void BecomeSessionOn(int tty) {
    setsid();
    ioctl(tty, TIOCSCTTY, 0);
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
}

void CloseDescriptorsFrom(int lowest) {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, static_cast<unsigned>(lowest), UINT_MAX, 0U) == 0) return;
#endif
    long limit = sysconf(_SC_OPEN_MAX);
    if (limit < 0 || limit > 65536) limit = 65536;
    for (long fd = lowest; fd < limit; fd++) close(static_cast<int>(fd));
}

char** ExecArgs::Build() {
    pointers.clear();
    for (std::string& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    return pointers.data();
}

// A file of /proc, read with plain calls: a process that ends while it is
// read makes read() fail (ESRCH), which the stream library would throw.
static std::string ProcFile(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

std::vector<int> ProcessesLedBy(int leader) {
    std::vector<int> pids;
    DIR* proc = opendir("/proc");
    if (!proc) return pids;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = strtol(entry->d_name, &end, 10);
        if (*entry->d_name == '\0' || *end != '\0') continue;
        std::string stat = ProcFile(std::string("/proc/") + entry->d_name + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0, pgrp = 0, sid = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &sid) != 4) continue;
        if (state == 'Z' || state == 'X') continue;
        if (sid == leader || pgrp == leader) pids.push_back(static_cast<int>(pid));
    }
    closedir(proc);
    std::sort(pids.begin(), pids.end());
    return pids;
}

unsigned long long ProcessStartTime(int pid) {
    std::string stat = ProcFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size()) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int n = 3; n < 22 && fields >> field; n++) {
    }
    unsigned long long start = 0;
    fields >> start;
    return start;
}

namespace {

// Whether the process sits in a wait for input, as /proc/PID/syscall shows
// it: poll() without a time limit, or with one longer than the door's short
// waits for room on a line (100 ms), as a key wait under an idle limit has;
// or ppoll() without a timeout.  -1 when the kernel does not tell.
int BlockedInKeyWait(int pid) {
    std::istringstream in(ProcFile("/proc/" + std::to_string(pid) + "/syscall"));
    long number = -1;
    std::string fd, count, timeout;
    if (!(in >> number)) return -1;
    in >> fd >> count >> timeout;
    if (number == SYS_ppoll) return timeout == "0x0" ? 1 : 0;
    if (number != SYS_poll) return 0;
    long long ms = static_cast<int>(std::strtoul(timeout.c_str(), nullptr, 16));
    return ms < 0 || ms > 100 ? 1 : 0;
}

}  // namespace

void WaitUntilKeyWait(int pid, double seconds) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (int stillWaiting = 0; pid > 0 && std::chrono::steady_clock::now() < giveUp;) {
        int blocked = BlockedInKeyWait(pid);
        if (blocked < 0) break;
        // Twice in a row, so a wait the door only passes through on its way
        // elsewhere is not taken for the key wait.
        stillWaiting = blocked ? stillWaiting + 1 : 0;
        if (stillWaiting == 2) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}
