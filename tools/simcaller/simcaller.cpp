// The simulated caller's terminal.  One thread serves the master side of the
// line: it records what the door sends, answers the terminal queries found
// in that stream, writes the caller's keys, and hands the line to rz (through
// two pipes, so that rz's terminal settings never reach the door's side of
// the pseudo-terminal) while a ZMODEM download runs.
#include "simcaller.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "process.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string ZmodemRequest = std::string("**\x18") + "B00";
// rz's answer to the end of a session: a hex header of frame type ZFIN.
const std::string RzFinish = std::string("**\x18") + "B08";

// One direction of a line of a given speed.  A byte that starts across an
// idle line arrives 1/rate s later; bytes queued behind it follow each
// 1/rate s after the one before.  `free` is when the bytes carried so far
// have all arrived.  Bytes are only handed on once they have arrived; a
// reader that wakes late takes all that has arrived meanwhile (up to
// CatchUp s of it), and idle time earns no credit.
struct LinePace {
    double bytesPerSecond = 0;  // 0: no limit
    Clock::time_point free{};
    bool idle = true;  // nothing is on its way across
    static constexpr double CatchUp = 0.05;

    // Bytes are waiting to cross (the first of them just came).
    void Waiting(Clock::time_point now) {
        if (!idle) return;
        idle = false;
        free = now;
    }
    // How many bytes have arrived at the far side and may be handed on.
    size_t Allowed(Clock::time_point now) {
        if (bytesPerSecond <= 0) return SIZE_MAX;
        if (idle) return 0;
        double ahead = std::chrono::duration<double>(now - free).count();
        if (ahead > CatchUp) {
            free = now - std::chrono::microseconds(static_cast<long long>(CatchUp * 1e6));
            ahead = CatchUp;
        }
        return ahead <= 0 ? 0 : static_cast<size_t>(ahead * bytesPerSecond);
    }
    // n bytes were handed on; `drained` when nothing more was waiting.
    void Carried(size_t n, bool drained) {
        if (bytesPerSecond <= 0) return;
        free += std::chrono::nanoseconds(static_cast<long long>(static_cast<double>(n) / bytesPerSecond * 1e9));
        if (drained) idle = true;
    }
    // Milliseconds until the next byte arrives, for a poll time-out.
    int WaitMs(Clock::time_point now) const {
        auto next = free + std::chrono::nanoseconds(static_cast<long long>(1e9 / bytesPerSecond));
        auto wait = std::chrono::duration_cast<std::chrono::microseconds>(next - now).count();
        return static_cast<int>(std::max<long long>(0, std::min<long long>(500, (wait + 999) / 1000)));
    }
};

// The caller's telnet client.  It is the door's independent peer, so it is
// written here on its own (a fault shared with the door's codec would hide).
// Option states per side: 0 off, 1 asked for, 2 on.
struct TelnetClient {
    enum Step { Data, Iac, Verb, Sub, SubIac } step = Data;
    unsigned char verb = 0;
    bool afterCr = false;
    std::string sub;
    unsigned char mine[256] = {}, server[256] = {};
};

enum : unsigned char {
    Iac = 255, Dont = 254, Do = 253, Wont = 252, Will = 251, Sb = 250, Ayt = 246, Nop = 241, Se = 240,
    OptBinary = 0, OptEcho = 1, OptSga = 3, OptTtype = 24, OptNaws = 31
};

std::string Command(unsigned char verb, unsigned char option) {
    return {static_cast<char>(Iac), static_cast<char>(verb), static_cast<char>(option)};
}

bool ClientWants(unsigned char option) {
    return option == OptBinary || option == OptSga || option == OptTtype || option == OptNaws;
}
bool ClientWantsOfServer(unsigned char option) {
    return option == OptBinary || option == OptSga || option == OptEcho;
}

// What a client like SyncTERM sends as soon as the connection is up.
std::string TelnetOpening(TelnetClient& t) {
    std::string out;
    for (unsigned char o : {OptBinary, OptSga, OptTtype, OptNaws}) {
        out += Command(Will, o);
        t.mine[o] = 1;
    }
    for (unsigned char o : {OptBinary, OptSga, OptEcho}) {
        out += Command(Do, o);
        t.server[o] = 1;
    }
    return out;
}

void ClientSwitchedOn(unsigned char option, std::string& reply) {
    if (option == OptNaws)
        reply += std::string{static_cast<char>(Iac), static_cast<char>(Sb), static_cast<char>(OptNaws), 0, 80, 0, 25,
                             static_cast<char>(Iac), static_cast<char>(Se)};
}

// One WILL/WONT/DO/DONT from the door, answered the way RFC 1143 asks (an
// option already in the state asked for, or the answer to our own request,
// gets no reply).
void TelnetOption(TelnetClient& t, unsigned char verb, unsigned char option, std::string& reply) {
    bool enable = verb == Will || verb == Do;
    bool ours = verb == Do || verb == Dont;
    unsigned char& state = ours ? t.mine[option] : t.server[option];
    bool wanted = ours ? ClientWants(option) : ClientWantsOfServer(option);
    unsigned char yes = ours ? Will : Do, no = ours ? Wont : Dont;
    if (enable) {
        if (state == 2) return;
        if (state == 1 || wanted) {
            if (state == 0) reply += Command(yes, option);
            state = 2;
            if (ours) ClientSwitchedOn(option, reply);
        } else {
            reply += Command(no, option);
        }
    } else {
        if (state == 2) reply += Command(no, option);
        state = 0;
    }
}

void TelnetSubnegotiation(TelnetClient& t, std::string& reply) {
    if (t.sub.size() >= 2 && static_cast<unsigned char>(t.sub[0]) == OptTtype && t.sub[1] == 1 && t.mine[OptTtype] == 2)
        reply += std::string{static_cast<char>(Iac), static_cast<char>(Sb), static_cast<char>(OptTtype), 0} + "ANSI" +
                 std::string{static_cast<char>(Iac), static_cast<char>(Se)};
}

// The door's bytes as the terminal gets them; `reply` collects the
// client's answers (ready for the wire).
std::string TelnetReceive(TelnetClient& t, const char* data, size_t n, std::string& reply) {
    std::string plain;
    for (size_t i = 0; i < n; i++) {
        unsigned char b = static_cast<unsigned char>(data[i]);
        switch (t.step) {
        case TelnetClient::Data:
            if (b == Iac) {
                t.step = TelnetClient::Iac;
            } else if (b == 0 && t.afterCr && t.server[OptBinary] != 2) {
                t.afterCr = false;  // CR NUL is CR outside binary mode
            } else {
                plain += static_cast<char>(b);
                t.afterCr = b == '\r';
            }
            break;
        case TelnetClient::Iac:
            t.step = TelnetClient::Data;
            if (b == Iac) {
                plain += static_cast<char>(b);
                t.afterCr = false;
            } else if (b >= Will && b <= Dont) {
                t.verb = b;
                t.step = TelnetClient::Verb;
            } else if (b == Sb) {
                t.sub.clear();
                t.step = TelnetClient::Sub;
            }
            break;  // any other command: nothing to do
        case TelnetClient::Verb:
            TelnetOption(t, t.verb, b, reply);
            t.step = TelnetClient::Data;
            break;
        case TelnetClient::Sub:
            if (b == Iac) t.step = TelnetClient::SubIac;
            else t.sub += static_cast<char>(b);
            break;
        case TelnetClient::SubIac:
            if (b == Iac) {
                t.sub += static_cast<char>(b);
                t.step = TelnetClient::Sub;
            } else {
                if (b == Se) TelnetSubnegotiation(t, reply);
                t.step = TelnetClient::Data;
            }
            break;
        }
    }
    return plain;
}

// The caller's bytes as they go on the wire.
std::string TelnetSend(const TelnetClient& t, const std::string& bytes) {
    std::string out;
    for (char ch : bytes) {
        out += ch;
        if (static_cast<unsigned char>(ch) == Iac) out += ch;
        else if (ch == '\r' && t.mine[OptBinary] != 2) out += '\0';
    }
    return out;
}

// Telnet commands in the middle of an answer (on the wire): a client's
// keep-alive, an are-you-there, and an offer the door has refused before.
std::string WithTelnetNoise(const std::string& wire) {
    size_t half = std::max<size_t>(1, wire.size() / 2);
    return wire.substr(0, 1) + Command(Nop, 0).substr(0, 2) + wire.substr(1, half - 1) + Command(Will, OptNaws) +
           std::string{static_cast<char>(Iac), static_cast<char>(Ayt)} + wire.substr(half);
}

struct DelayedReply {
    Clock::time_point due;
    std::string bytes;
};

enum class Match { No, Partial, Full };

// Whether `pattern` stands at `pos`, or could once more bytes arrive.
Match MatchAt(const std::string& text, size_t pos, const std::string& pattern) {
    size_t n = 0;
    while (n < pattern.size() && pos + n < text.size()) {
        if (text[pos + n] != pattern[n]) return Match::No;
        n++;
    }
    return n == pattern.size() ? Match::Full : Match::Partial;
}

void SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void SetCloseOnExec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The answer to a file query for `name` on the disk in `diskDir`.
std::string FileQueryAnswer(const std::string& diskDir, const std::string& name,
                            const std::string& end) {
    if (diskDir.empty() || name.empty() || name.find('/') != std::string::npos) return "0" + end;
    // The name as asked first: a terminal answers hundreds of queries in a
    // few milliseconds, and reading the whole directory for each would make
    // the simulated one slower than the door it is measured against.
    std::string found = name;
    struct stat st {};
    if (stat((diskDir + "/" + name).c_str(), &st) != 0) {
        found.clear();
        DIR* dir = opendir(diskDir.c_str());
        if (!dir) return "0" + end;
        while (dirent* entry = readdir(dir)) {
            if (strcasecmp(entry->d_name, name.c_str()) == 0) {
                found = entry->d_name;
                break;
            }
        }
        closedir(dir);
    }
    if (found.empty() || stat((diskDir + "/" + found).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return "0" + end;
    struct tm local {};
    time_t mtime = st.st_mtime;
    localtime_r(&mtime, &local);
    char date[16], clock[16];
    strftime(date, sizeof date, "%m/%d/%y", &local);
    strftime(clock, sizeof clock, "%H:%M:%S", &local);
    return "1." + std::to_string(static_cast<long long>(st.st_size)) + "." + date + "." + clock + end;
}

}  // namespace

struct SimCaller {
    int masterFd = -1;
    CallerProfile profile;
    std::string replyEnd;
    std::string rzPath;
    LinePace fromDoor, toDoor;  // the line's speed, each way
    std::atomic<uint64_t> bytesFromDoor{0}, bytesToDoor{0};
    TelnetClient telnet;        // with profile.telnet

    std::mutex mutex;
    std::condition_variable changed;
    // Shared with the test thread (under mutex).
    std::string received;
    std::vector<int> transfers;
    std::string keys;  // typed, not yet written
    bool hangUpRequested = false;
    bool hungUp = false;
    bool stopping = false;
    bool lineDead = false;  // the master reads end of file or EIO

    // The serving thread's own state.
    size_t scanPos = 0;
    bool ripOn = true;
    bool dropOverAndOut = false;  // sz's closing "OO" may follow a transfer
    std::string toMaster;
    std::deque<DelayedReply> delayed;   // answers the terminal has yet to give
    std::deque<DelayedReply> onTheWay;  // given, still crossing the round trip
    int wake[2] = {-1, -1};
    std::thread thread;
};

namespace {

void Wake(SimCaller& c) {
    char b = 1;
    ssize_t ignored = write(c.wake[1], &b, 1);
    (void)ignored;
}

void DrainWake(SimCaller& c) {
    char buf[64];
    while (read(c.wake[0], buf, sizeof buf) > 0) {
    }
}

// The caller's bytes for the wire: through the telnet layer, if any.
std::string Wire(SimCaller& c, const std::string& bytes) {
    return c.profile.telnet ? TelnetSend(c.telnet, bytes) : bytes;
}

// The door's bytes as the terminal sees them; telnet answers are queued.
std::string FromWire(SimCaller& c, const char* data, size_t n, std::string& answers) {
    std::string plain = c.profile.telnet ? TelnetReceive(c.telnet, data, n, answers) : std::string(data, n);
    if (!c.profile.lineFeedsToCrLf) return plain;
    std::string converted;
    for (char ch : plain) {
        if (ch == '\n') converted += '\r';
        converted += ch;
    }
    return converted;
}

Clock::time_point After(double seconds) {
    return Clock::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
}

// The caller sends `bytes` (ready for the wire) now: they start across the
// line's round trip, behind what was sent before.
void SendNow(SimCaller& c, const std::string& bytes) {
    if (bytes.empty()) return;
    if (c.profile.roundTripSeconds > 0)
        c.onTheWay.push_back({After(c.profile.roundTripSeconds), bytes});
    else
        c.toMaster += bytes;
}

// `bytes` are ready for the wire; the terminal gives them `delay` s from now.
void QueueReply(SimCaller& c, const std::string& bytes, double delay) {
    if (delay > 0) {
        c.delayed.push_back({After(delay), bytes});
    } else {
        SendNow(c, bytes);
    }
}

// Moves what is due on from each stage: the terminal's late answers onto
// the line, what has crossed the round trip to the writer.
void MoveDueBytes(SimCaller& c) {
    auto now = Clock::now();
    while (!c.delayed.empty() && c.delayed.front().due <= now) {
        SendNow(c, c.delayed.front().bytes);
        c.delayed.pop_front();
    }
    while (!c.onTheWay.empty() && c.onTheWay.front().due <= now) {
        c.toMaster += c.onTheWay.front().bytes;
        c.onTheWay.pop_front();
    }
}

// Milliseconds until the next stage's bytes are due (at most 500).
int NextDueMs(const SimCaller& c) {
    auto now = Clock::now();
    long long wait = 500;
    for (const std::deque<DelayedReply>* queue : {&c.delayed, &c.onTheWay}) {
        if (queue->empty()) continue;
        long long until = std::chrono::duration_cast<std::chrono::milliseconds>(queue->front().due - now).count();
        wait = std::min<long long>(wait, until + 1);
    }
    return static_cast<int>(std::max<long long>(1, wait));
}

void AnswerFileQuery(SimCaller& c, const std::string& name) {
    if (c.profile.syncTerm &&
        (name.find("..") != std::string::npos || name.find('/') != std::string::npos ||
         name.find('\\') != std::string::npos))
        return;
    for (const std::string& refused : c.profile.unansweredNames)
        if (name == refused) return;
    std::string wire = Wire(c, FileQueryAnswer(c.profile.diskDir, name, c.replyEnd));
    if (c.profile.telnet && c.profile.telnetNoise) wire = WithTelnetNoise(wire);
    QueueReply(c, wire, c.profile.replyDelaySeconds);
}

// Looks through what arrived since the last look for the terminal's queries.
// Returns the offset of a ZMODEM request header, or npos.  Called under mutex.
size_t ScanReceived(SimCaller& c) {
    std::string& r = c.received;
    while (c.scanPos < r.size()) {
        size_t p = c.scanPos;
        char ch = r[p];
        if (ch == '\x1b') {
            static const std::string Version = "\x1b[!", VersionZero = "\x1b[0!", Off = "\x1b[1!",
                                     On = "\x1b[2!";
            Match mv = MatchAt(r, p, Version), m0 = MatchAt(r, p, VersionZero),
                  moff = MatchAt(r, p, Off), mon = MatchAt(r, p, On);
            if (mv == Match::Full || m0 == Match::Full) {
                if (!c.profile.versionReply.empty() && (c.ripOn || !c.profile.syncTerm))
                    QueueReply(c, Wire(c, c.profile.versionReply), 0);
                c.scanPos += mv == Match::Full ? Version.size() : VersionZero.size();
                continue;
            }
            if (moff == Match::Full) {
                c.ripOn = false;
                c.scanPos += Off.size();
                continue;
            }
            if (mon == Match::Full) {
                if (!c.profile.syncTerm) c.ripOn = true;
                c.scanPos += On.size();
                continue;
            }
            if (mv == Match::Partial || m0 == Match::Partial || moff == Match::Partial ||
                mon == Match::Partial)
                break;
        } else if (ch == '!') {
            Match m = MatchAt(r, p, "!|1F03");
            if (m == Match::Partial) break;
            if (m == Match::Full) {
                size_t nameStart = p + 10;  // after the four reserved digits
                size_t lf = r.find('\n', p);
                if (lf == std::string::npos) {
                    if (r.size() - p < 1024) break;  // the rest of the line is coming
                } else if (lf >= nameStart) {
                    std::string name = r.substr(nameStart, lf - nameStart);
                    if (!name.empty() && name.back() == '\r') name.pop_back();
                    if (c.ripOn) AnswerFileQuery(c, name);
                    c.scanPos = lf + 1;
                    continue;
                }
            }
        } else if (ch == '*' && c.profile.receiveZmodem && !c.profile.diskDir.empty()) {
            Match m = MatchAt(r, p, ZmodemRequest);
            if (m == Match::Partial) break;
            if (m == Match::Full) return p;
        }
        c.scanPos++;
    }
    return std::string::npos;
}

void CloseMaster(SimCaller& c) {
    if (c.masterFd >= 0) close(c.masterFd);
    c.masterFd = -1;
}

// The caller's side gives up the line: rz (if any) is already gone.
void DoHangUp(SimCaller& c) {
    CloseMaster(c);
    std::lock_guard<std::mutex> lock(c.mutex);
    c.hungUp = true;
    c.hangUpRequested = false;
    c.keys.clear();
    c.changed.notify_all();
}

// Reads what the line has carried so far (read()'s result; EAGAIN while
// the line is still carrying the next byte).
ssize_t ReadMaster(SimCaller& c, char* buf, size_t size) {
    if (c.fromDoor.bytesPerSecond <= 0) {
        ssize_t n = read(c.masterFd, buf, size);
        if (n > 0) c.bytesFromDoor += static_cast<uint64_t>(n);
        return n;
    }
    auto now = Clock::now();
    c.fromDoor.Waiting(now);  // called when the line polled readable
    size_t allowed = std::min(size, c.fromDoor.Allowed(now));
    if (allowed == 0) {
        errno = EAGAIN;
        return -1;
    }
    ssize_t n = read(c.masterFd, buf, allowed);
    if (n > 0) {
        c.fromDoor.Carried(static_cast<size_t>(n), static_cast<size_t>(n) < allowed);
        c.bytesFromDoor += static_cast<uint64_t>(n);
    }
    else if (n < 0 && errno == EAGAIN) c.fromDoor.idle = true;
    return n;
}

// Writes the front of `bytes` as fast as the line carries it.
ssize_t WriteMaster(SimCaller& c, const std::string& bytes) {
    if (c.toDoor.bytesPerSecond <= 0) {
        ssize_t n = write(c.masterFd, bytes.data(), bytes.size());
        if (n > 0) c.bytesToDoor += static_cast<uint64_t>(n);
        return n;
    }
    auto now = Clock::now();
    c.toDoor.Waiting(now);
    size_t allowed = std::min(bytes.size(), c.toDoor.Allowed(now));
    if (allowed == 0) {
        errno = EAGAIN;
        return -1;
    }
    ssize_t n = write(c.masterFd, bytes.data(), allowed);
    if (n > 0) {
        c.toDoor.Carried(static_cast<size_t>(n), static_cast<size_t>(n) == bytes.size());
        c.bytesToDoor += static_cast<uint64_t>(n);
    }
    return n;
}

// The poll events for the line and how long a poll may last, given
// whether there is something to read for and to write.
short MasterEvents(SimCaller& c, bool wantRead, bool wantWrite, int* timeout) {
    auto now = Clock::now();
    short events = 0;
    if (wantRead) {
        if (c.fromDoor.bytesPerSecond <= 0 || c.fromDoor.idle || c.fromDoor.Allowed(now) > 0) events |= POLLIN;
        else *timeout = std::min(*timeout, c.fromDoor.WaitMs(now));
    }
    if (wantWrite) {
        if (c.toDoor.bytesPerSecond <= 0 || c.toDoor.Allowed(now) > 0) events |= POLLOUT;
        else {
            c.toDoor.Waiting(now);
            *timeout = std::min(*timeout, c.toDoor.WaitMs(now));
        }
    }
    return events;
}

// Writes as much of toMaster as the line takes now.
void FlushToMaster(SimCaller& c) {
    while (!c.toMaster.empty() && c.masterFd >= 0) {
        ssize_t n = WriteMaster(c, c.toMaster);
        if (n > 0) {
            c.toMaster.erase(0, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0 && errno != EAGAIN) c.toMaster.clear();
            return;
        }
    }
}

void Ingest(SimCaller& c, const char* data, size_t n, std::string* transferStart);

// The receiver stops answering for a while (the line is left alone: the
// sender's bytes wait in it), unless the caller hangs up meanwhile.
void PauseReceiver(SimCaller& c, pid_t rz) {
    kill(rz, SIGSTOP);
    auto until = Clock::now() + std::chrono::microseconds(static_cast<long long>(c.profile.receiverPauseSeconds * 1e6));
    std::unique_lock<std::mutex> lock(c.mutex);
    c.changed.wait_until(lock, until, [&] { return c.hangUpRequested || c.stopping; });
    lock.unlock();
    kill(rz, SIGCONT);
}

// Runs rz for one download.  `start` holds the bytes from the request header
// on.  Returns what arrived for the door's record afterwards.
std::string RunTransfer(SimCaller& c, std::string start) {
    int toRz[2], fromRz[2];
    if (pipe2(toRz, O_CLOEXEC) != 0) return "";
    if (pipe2(fromRz, O_CLOEXEC) != 0) {
        close(toRz[0]);
        close(toRz[1]);
        return "";
    }
    ExecArgs args;
    args.words = {c.rzPath, "-b", "-y"};
    // rz times its reads with an alarm, which runs on while rz is stopped: a
    // pause longer than its time-out would end the read it waits in the
    // moment it goes on, in the middle of a subpacket, and rz seldom finds
    // its way back into a stream sent ahead.  Its time-out outlasts the
    // pause (rz takes 100 s at most).
    if (c.profile.receiverPauseSeconds > 0) {
        int tenths = std::min(1000, static_cast<int>(c.profile.receiverPauseSeconds * 10) + 100);
        args.words.insert(args.words.end(), {"-t", std::to_string(tenths)});
    }
    char** argv = args.Build();
    int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    std::string dir = c.profile.diskDir;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(toRz[0], 0);
        dup2(fromRz[1], 1);
        if (devNull >= 0) dup2(devNull, 2);
        CloseDescriptorsFromThree();
        if (chdir(dir.c_str()) != 0) _exit(126);
        signal(SIGPIPE, SIG_DFL);
        execv(argv[0], argv);
        _exit(127);
    }
    if (devNull >= 0) close(devNull);
    close(toRz[0]);
    close(fromRz[1]);
    int rzIn = toRz[1], rzOut = fromRz[0];
    SetNonBlocking(rzIn);
    SetNonBlocking(rzOut);
    if (pid < 0) {
        close(rzIn);
        close(rzOut);
        std::lock_guard<std::mutex> lock(c.mutex);
        c.transfers.push_back(-1);
        c.changed.notify_all();
        return "";
    }

    // The request header that started this is dropped: rz announces itself
    // with its own ZRINIT, and a second answer to a request sz has already
    // seen answered would only confuse the end of the session.
    (void)start;
    std::string forRz, forMaster;
    bool hangUp = false, rzDone = false, masterOpen = c.masterFd >= 0;
    size_t toRzTotal = 0;
    bool pauseDone = c.profile.receiverPauseSeconds <= 0;
    bool cancelDone = c.profile.receiverCancelAfter == 0;
    // Once rz has answered the sender's ZFIN it only waits for "OO" and
    // ends; what the door sends after that (its closing screen) must not go
    // down rz's pipe, where it would be lost with rz.
    std::string rzSaid;
    bool rzFinishing = false;
    int overSeen = 0;
    std::string heldBack;
    while (!rzDone) {
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            if (c.hangUpRequested || c.stopping) hangUp = true;
        }
        if (hangUp || !masterOpen) break;
        if (!pauseDone && toRzTotal >= c.profile.receiverPauseAfter) {
            PauseReceiver(c, pid);
            pauseDone = true;
            continue;
        }
        if (!cancelDone && toRzTotal >= c.profile.receiverCancelAfter) {
            kill(pid, SIGKILL);
            forMaster += Wire(c, std::string(5, '\x18'));
            cancelDone = true;
        }
        pollfd fds[4] = {};
        // rz's pace holds the line back, as a slow disk would: sz then waits.
        int timeout = 200;
        short lineEvents = MasterEvents(c, forRz.size() < 65536, !forMaster.empty(), &timeout);
        fds[0] = {c.masterFd, lineEvents, 0};
        fds[1] = {rzIn, static_cast<short>(forRz.empty() ? 0 : POLLOUT), 0};
        fds[2] = {rzOut, POLLIN, 0};
        fds[3] = {c.wake[0], POLLIN, 0};
        if (poll(fds, 4, timeout) < 0 && errno != EINTR) break;
        if (fds[3].revents) DrainWake(c);
        if (fds[2].revents) {
            char buf[8192];
            ssize_t n = read(rzOut, buf, sizeof buf);
            if (n > 0) {
                forMaster += Wire(c, std::string(buf, static_cast<size_t>(n)));
                rzSaid.append(buf, static_cast<size_t>(n));
                if (rzSaid.find(RzFinish) != std::string::npos) rzFinishing = true;
                if (rzSaid.size() > RzFinish.size()) rzSaid.erase(0, rzSaid.size() - RzFinish.size());
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                rzDone = true;  // rz is ending
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[8192];
            ssize_t n = ReadMaster(c, buf, sizeof buf);
            if (n > 0) {
                std::string answers;
                for (char ch : FromWire(c, buf, static_cast<size_t>(n), answers)) {
                    bool over = rzFinishing && heldBack.empty() && overSeen < 2 && ch == 'O';
                    if (over) overSeen++;
                    if (!rzFinishing || over) forRz += ch;
                    else heldBack += ch;
                }
                forMaster += answers;
            }
            else if (n == 0 || (errno != EAGAIN && errno != EINTR)) masterOpen = false;
        }
        while (!forMaster.empty()) {
            ssize_t n = WriteMaster(c, forMaster);
            if (n <= 0) break;
            forMaster.erase(0, static_cast<size_t>(n));
        }
        while (!forRz.empty()) {
            size_t most = forRz.size();
            if (!pauseDone) most = std::min(most, std::max<size_t>(1, c.profile.receiverPauseAfter - toRzTotal));
            ssize_t n = write(rzIn, forRz.data(), most);
            if (n <= 0) {
                if (n < 0 && errno == EPIPE) forRz.clear();
                break;
            }
            forRz.erase(0, static_cast<size_t>(n));
            toRzTotal += static_cast<size_t>(n);
            if (!pauseDone && toRzTotal >= c.profile.receiverPauseAfter) break;
        }
    }
    if (hangUp || !masterOpen) kill(pid, SIGKILL);
    close(rzIn);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(rzOut);
    // rz's last frames still go out before the line is read for the door again.
    auto lastFrames = Clock::now() + std::chrono::seconds(2);
    while (!forMaster.empty() && masterOpen && !hangUp && Clock::now() < lastFrames) {
        int timeout = 20;
        pollfd out{c.masterFd, MasterEvents(c, false, true, &timeout), 0};
        poll(&out, 1, timeout);
        ssize_t n = WriteMaster(c, forMaster);
        if (n > 0) forMaster.erase(0, static_cast<size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.transfers.push_back(ExitCodeOf(status));
        if (!masterOpen) c.lineDead = true;
        c.changed.notify_all();
    }
    if (hangUp) {
        bool stop;
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            stop = c.stopping;
        }
        if (!stop) DoHangUp(c);
        return "";
    }
    c.dropOverAndOut = true;
    // Bytes that rz never took came after its end: they are the door's again.
    return forRz + heldBack;
}

// Appends bytes from the door to the record and acts on what they hold.
// When they hold a ZMODEM request, `transferStart` gets the bytes from the
// header on (dropped from the record) and the caller must run the transfer.
void Ingest(SimCaller& c, const char* data, size_t n, std::string* transferStart) {
    std::lock_guard<std::mutex> lock(c.mutex);
    std::string bytes(data, n);
    if (c.dropOverAndOut) {
        // sz ends a session with "OO"; rz usually reads it, but not always.
        size_t skip = 0;
        while (skip < bytes.size() && skip < 2 && bytes[skip] == 'O') skip++;
        bytes.erase(0, skip);
        if (skip == 2 || !bytes.empty()) c.dropOverAndOut = false;
    }
    c.received += bytes;
    size_t header = ScanReceived(c);
    if (header != std::string::npos) {
        *transferStart = c.received.substr(header);
        c.received.resize(header);
        c.scanPos = header;
    }
    c.changed.notify_all();
}

void Serve(SimCaller& c) {
    while (true) {
        {
            std::unique_lock<std::mutex> lock(c.mutex);
            if (c.stopping) return;
            if (c.hangUpRequested) {
                lock.unlock();
                DoHangUp(c);
                continue;
            }
            if (!c.hungUp) SendNow(c, Wire(c, c.keys));
            c.keys.clear();
        }
        MoveDueBytes(c);
        FlushToMaster(c);
        int timeout = NextDueMs(c);
        bool lineDead;
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            lineDead = c.lineDead;
        }
        pollfd fds[2] = {};
        int count = 1;
        fds[0] = {c.wake[0], POLLIN, 0};
        if (c.masterFd >= 0 && !lineDead) {
            fds[1] = {c.masterFd, MasterEvents(c, true, !c.toMaster.empty(), &timeout), 0};
            count = 2;
        }
        if (poll(fds, count, timeout) < 0 && errno != EINTR) continue;
        if (fds[0].revents) DrainWake(c);
        if (count < 2 || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        ssize_t n = ReadMaster(c, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) {
            std::lock_guard<std::mutex> lock(c.mutex);
            c.lineDead = true;
            c.changed.notify_all();
            continue;
        }
        std::string transferStart, answers;
        std::string plain = FromWire(c, buf, static_cast<size_t>(n), answers);
        SendNow(c, answers);
        Ingest(c, plain.data(), plain.size(), &transferStart);
        while (!transferStart.empty()) {
            std::string after = RunTransfer(c, std::move(transferStart));
            transferStart.clear();
            if (!after.empty()) Ingest(c, after.data(), after.size(), &transferStart);
        }
    }
}

void DestroySimCaller(SimCaller* c) {
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->stopping = true;
        c->changed.notify_all();
    }
    Wake(*c);
    if (c->thread.joinable()) c->thread.join();
    CloseMaster(*c);
    close(c->wake[0]);
    close(c->wake[1]);
    delete c;
}

}  // namespace

bool OpenCallerLine(int& master, int& slave, std::string& slavePath) {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    termios raw {};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    slavePath = name;
    return true;
}

std::unique_ptr<SimCaller, void (*)(SimCaller*)> StartSimCaller(int masterFd, const CallerProfile& profile) {
    // rz may end while its pipe still has bytes coming: that write must
    // fail with EPIPE, not kill the whole program playing the caller.
    signal(SIGPIPE, SIG_IGN);
    auto* c = new SimCaller;
    c->masterFd = masterFd;
    c->profile = profile;
    c->replyEnd = profile.syncTerm ? "\r\n" : profile.replyEnd;
    c->rzPath = FindProgram("rz", "/usr/bin/rz");
    c->fromDoor.bytesPerSecond = c->toDoor.bytesPerSecond = profile.bps > 0 ? static_cast<double>(profile.bps) / 10 : 0;
    SetNonBlocking(masterFd);
    SetCloseOnExec(masterFd);
    if (pipe2(c->wake, O_CLOEXEC | O_NONBLOCK) != 0) c->wake[0] = c->wake[1] = -1;
    if (profile.telnet) c->toMaster = TelnetOpening(c->telnet);
    c->thread = std::thread(Serve, std::ref(*c));
    return {c, DestroySimCaller};
}

std::string CallerReceived(SimCaller& caller) {
    std::lock_guard<std::mutex> lock(caller.mutex);
    return caller.received;
}

long CallerWaitFor(SimCaller& caller, const std::string& needle, double seconds, long from) {
    auto deadline = Clock::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
    std::unique_lock<std::mutex> lock(caller.mutex);
    size_t start = from < 0 ? 0 : static_cast<size_t>(from);
    while (true) {
        if (start <= caller.received.size()) {
            size_t at = caller.received.find(needle, start);
            if (at != std::string::npos) return static_cast<long>(at + needle.size());
            // Only bytes that arrive from now on can complete a match: a long
            // run is not searched again from its beginning at every change.
            if (caller.received.size() >= needle.size())
                start = std::max(start, caller.received.size() - needle.size() + 1);
        }
        if (caller.hungUp || caller.lineDead) return -1;
        if (caller.changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            size_t at = caller.received.find(needle, std::min(start, caller.received.size()));
            return at == std::string::npos ? -1 : static_cast<long>(at + needle.size());
        }
    }
}

void CallerSend(SimCaller& caller, const std::string& bytes) {
    {
        std::lock_guard<std::mutex> lock(caller.mutex);
        if (caller.hungUp) return;
        caller.keys += bytes;
    }
    Wake(caller);
}

void CallerHangUp(SimCaller& caller) {
    std::unique_lock<std::mutex> lock(caller.mutex);
    if (caller.hungUp) return;
    caller.hangUpRequested = true;
    caller.changed.notify_all();  // also ends a receiver's pause
    lock.unlock();
    Wake(caller);
    lock.lock();
    caller.changed.wait(lock, [&] { return caller.hungUp; });
}

void CallerLineBytes(SimCaller& caller, uint64_t* fromDoor, uint64_t* toDoor) {
    *fromDoor = caller.bytesFromDoor;
    *toDoor = caller.bytesToDoor;
}

bool CallerTelnetBinary(SimCaller& caller) {
    std::lock_guard<std::mutex> lock(caller.mutex);
    return caller.telnet.mine[OptBinary] == 2 && caller.telnet.server[OptBinary] == 2;
}

std::vector<int> CallerTransfers(SimCaller& caller) {
    std::lock_guard<std::mutex> lock(caller.mutex);
    return caller.transfers;
}

bool CallerWaitTransfers(SimCaller& caller, size_t count, double seconds) {
    auto deadline = Clock::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
    std::unique_lock<std::mutex> lock(caller.mutex);
    return caller.changed.wait_until(lock, deadline, [&] { return caller.transfers.size() >= count; });
}
