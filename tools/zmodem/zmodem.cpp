// talvire-zmodem: the protocol driver that the door runs to send files to
// the caller over ZMODEM, with lrzsz's sz doing the protocol.
//
//   talvire-zmodem port N pB1024 sz FILE
//   talvire-zmodem port N pB1024 sz @LIST
//
// The door gives the caller's port number, and hands the driver its own
// open line as that port (the port's setting names "fd:K", a descriptor
// the driver inherits), so that the driver sends on exactly the door's
// line.  The driver finds and opens it with the door's own routines
// (platform.h), as it finds a line it is given by hand: ports 1 to 4 are
// TALVIRE_COMn (a device path, or fd:N for an inherited descriptor), else
// /dev/ttyS0 to /dev/ttyS3; any other number is a UART address, named by
// TALVIRE_UART_<HEX> or found through /sys/class/tty/ttyS*/port.
// A list file holds one file name a line (CR LF or LF ends; blank lines
// skipped).  "pB1024" (the block size of the DOS drivers) is accepted and
// not needed: ZMODEM sizes its own subpackets.
//
// sz talks only on its standard input and output and takes the files on its
// command line.  The driver gives it a socket for both and copies between
// that socket and the line (see RunSz for why), which also lets it see
// whether the transfer moves at all.  sz's progress and error text goes to
// a pipe, not to the sysop's screen; on failure the driver prints one line
// on standard error.  Exit codes:
//   0  every file was sent
//   1  the transfer failed: sz gave up, was aborted or stalled, the caller
//      hung up or cancelled, or the line stopped taking the transfer's end
//   2  bad command line, unreadable list file, or a file to send is missing
//   3  sz cannot be found or started
//   4  the caller's line cannot be opened
//
// sz escapes every control character (-e) unless TALVIRE_ZMODEM_ESCAPE=N.
// A BBS may stand between the door and the caller and treat the door's
// output as text: ENiGMA½ turns every LF into CR LF, and no setting of its
// own stops it, so a subpacket holding a bare LF arrives with a CR more and
// fails its CRC again at every retry.  Escaped, no control character
// crosses the line bare, at the cost of the escapes (a quarter of all byte
// values are controls, so compressed data takes about a quarter to a third
// longer); a sysop whose line is clean may turn it off.
//
// The driver waits for the caller: a receiver may stop for a long time in
// the middle of a delivery (a terminal asking its user whether to overwrite
// a file it already has), so sz runs without its own time-outs (-O) and the
// driver's watchdog alone decides.  It ends sz after TALVIRE_ZMODEM_STALL
// seconds (600 by default) without progress, and progress is only what
// moves the transfer on: sz's file data taken by the line, or the
// receiver's valid answer to a frame sz sent.  The watchdog reads both
// sides by ZMODEM's grammar (zframes.h): file data is what lies inside the
// data subpackets, whatever bytes it holds, and data sent again after the
// receiver asked for an earlier offset, or a ZRPOS to an offset already
// sent, moves nothing on.  Bytes from a caller with no receiver behind them
// (a terminal echoing, a user typing) are none.  A hang-up ends sz at
// once, and so does the receiver cancelling (five CAN, a ZABORT or ZFERR
// header): what sz still had to send is dropped, for it would only reach a
// terminal showing it as text.  After sz has ended, what it wrote still
// goes out, but a line from which nothing leaves for 10 s is given up.
//
// With TALVIRE_TELNET=Y (inherited from the door) the line carries the
// caller's telnet session: every 0xFF of sz's goes out doubled, and the
// caller's telnet commands are answered and taken out before sz sees the
// stream, with the door's own telnet codec, which starts from what the
// client agreed with the door (TALVIRE_TELNET_AGREED, e.g. "door:0,3
// caller:0,3"; without it binary and no go-ahead both ways).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform.h"
#include "telnet.h"
#include "version.h"
#include "zframes.h"

namespace {

const char* const Name = "talvire-zmodem";

volatile sig_atomic_t stopSignal = 0;

void OnStopSignal(int signalNumber) { stopSignal = signalNumber; }

[[noreturn]] void Fail(int code, const std::string& message) {
    fprintf(stderr, "%s: %s\n", Name, message.c_str());
    exit(code);
}

struct Request {
    int port = -1;
    std::vector<std::string> words;  // FILE or @LIST words after "sz"
};

bool SameWord(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

Request ParseArguments(int argc, char** argv) {
    Request r;
    bool sending = false;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        if (word.empty()) continue;
        if (sending) {
            r.words.push_back(word);
        } else if (SameWord(word, "port") && i + 1 < argc) {
            char* end = nullptr;
            long n = strtol(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || n < 0 || n > 65535)
                Fail(2, std::string("bad port number \"") + argv[i] + "\"");
            r.port = static_cast<int>(n);
        } else if ((word[0] == 'p' || word[0] == 'P') && word.size() > 1) {
            // protocol options such as pB1024: nothing to do with them
        } else if (SameWord(word, "sz")) {
            sending = true;
        } else {
            Fail(2, "unknown word \"" + word + "\" (usage: port N pB1024 sz FILE|@LIST)");
        }
    }
    if (r.port < 0) Fail(2, "no port given (usage: port N pB1024 sz FILE|@LIST)");
    if (!sending) Fail(2, "no send command given (usage: port N pB1024 sz FILE|@LIST)");
    if (r.words.empty()) Fail(2, "no file to send");
    return r;
}

std::vector<std::string> ReadListFile(const std::string& listName) {
    std::ifstream in(listName, std::ios::binary);
    if (!in) Fail(2, "cannot read list file " + listName + ": " + strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> names;
    std::string line;
    for (char c : text.str() + "\n") {
        if (c == '\r' || c == '\n') {
            if (!line.empty()) names.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return names;
}

bool Readable(const std::string& name) {
    struct stat st {};
    return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(name.c_str(), R_OK) == 0;
}

std::string SzProgram() {
    if (const char* named = getenv("TALVIRE_SZ")) return named;
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (!dirs.empty() && start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start);
        if (candidate.empty()) candidate = ".";
        candidate += "/sz";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "/usr/bin/sz";
}

// The caller's line for the port: the device the door has open, opened as
// the door opens it.
LineDescriptor OpenLine(int port) {
    std::string device = PortDevice(static_cast<int16_t>(port));
    if (device.empty()) {
        char address[64] = "";
        if (port != 0) snprintf(address, sizeof address, " (no serial port at UART address %Xh)", port);
        Fail(4, "no caller line for port " + std::to_string(port) + address);
    }
    LineDescriptor line;
    std::string reason;
    if (!OpenLineDescriptor(device, line, reason)) Fail(4, "cannot open caller line " + device + ": " + reason);
    return line;
}

double Now() {
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The last line sz wrote on its error output, cleaned for one line of ours.
std::string LastLine(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text + "\n") {
        if (c == '\r' || c == '\n') {
            size_t a = line.find_first_not_of(' ');
            if (a != std::string::npos) lines.push_back(line.substr(a));
            line.clear();
        } else if (static_cast<unsigned char>(c) >= 32) {
            line += c;
        }
    }
    return lines.empty() ? "" : lines.back();
}

struct SzResult {
    int status = 0;
    bool statusLost = false;  // how sz ended is unknown: never a success
    bool stalled = false;
    bool hungUp = false;
    int stoppedBy = 0;
    std::string cancelled;  // how the receiver cancelled the session, if it did
    size_t unsent = 0;      // bytes the line would not take after sz had ended
    std::string errors;
};

void StopChild(pid_t pid, int* status) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 40; i++) {
        if (waitpid(pid, status, WNOHANG) == pid) return;
        usleep(50000);
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

void SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// sz's bytes on their way to the line, in the pieces they were read in, so
// that a write to the line knows whether it carried file data.
struct Outgoing {
    std::string bytes;
    std::deque<std::pair<size_t, bool>> pieces;  // (length, holds file data)

    void Add(std::string piece, bool data) {
        if (piece.empty()) return;
        pieces.emplace_back(piece.size(), data);
        bytes += piece;
    }
    // Takes the first n bytes off; true when any of them was file data.
    bool Took(size_t n) {
        bytes.erase(0, n);
        bool data = false;
        while (n > 0 && !pieces.empty()) {
            auto& front = pieces.front();
            data = data || front.second;
            size_t part = std::min(n, front.first);
            front.first -= part;
            n -= part;
            if (front.first == 0) pieces.pop_front();
        }
        return data;
    }
    void Clear() {
        bytes.clear();
        pieces.clear();
    }
};

// How long the end of a transfer may wait for a line from which nothing
// leaves (flow control held for good, a far end that stopped reading), as
// the door's own close waits for its queue.
const double DrainStallSeconds = 10;

// sz escapes every control character unless TALVIRE_ZMODEM_ESCAPE=N: a BBS
// that rewrites LF into CR LF on its way to the caller breaks every
// subpacket holding a bare LF, and escaped, no control character is left
// bare for a relay to touch.
bool EscapeControls() {
    const char* setting = getenv("TALVIRE_ZMODEM_ESCAPE");
    return !(setting && std::string(setting) == "N");
}

struct SzProcess {
    pid_t pid = -1;
    int fd = -1;      // our end of the socket pair that is sz's input and output
    int errors = -1;  // its error output
};

SzProcess StartSz(const std::string& sz, const std::vector<std::string>& files) {
    // -O: no time-outs of sz's own; the watchdog waits for the caller.
    std::vector<std::string> words = {sz, "-b", "-y", "-q", "-O"};
    if (EscapeControls()) words.push_back("-e");
    words.insert(words.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int errPipe[2], execPipe[2], pair[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0 || pipe2(execPipe, O_CLOEXEC) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        Fail(3, std::string("cannot start sz: ") + strerror(errno));
    pid_t pid = fork();
    if (pid < 0) Fail(3, std::string("cannot start sz: ") + strerror(errno));
    if (pid == 0) {
        dup2(pair[1], 0);
        dup2(pair[1], 1);
        dup2(errPipe[1], 2);
        signal(SIGPIPE, SIG_DFL);
        execv(argv[0], argv.data());
        int e = errno;
        ssize_t ignored = write(execPipe[1], &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    close(errPipe[1]);
    close(execPipe[1]);
    close(pair[1]);
    int execErrno = 0;
    if (read(execPipe[0], &execErrno, sizeof execErrno) == static_cast<ssize_t>(sizeof execErrno)) {
        int status;
        waitpid(pid, &status, 0);
        Fail(3, "cannot run " + sz + ": " + strerror(execErrno));
    }
    close(execPipe[0]);
    SetNonBlocking(pair[0]);
    SetNonBlocking(errPipe[0]);
    return {pid, pair[0], errPipe[0]};
}

// The copy between sz and the caller's line, and what the watchdog knows.
struct Relay {
    int line = -1;
    SzProcess sz;
    bool telnet = false;
    TelnetCodec codec;
    ZSession watch;
    Outgoing toLine;
    std::string toSz;
    bool szRunning = true, szOpen = true, lineOpen = true, errOpen = true;
    double stallLimit = 600, lastProgress = 0, lastLeft = 0;
    SzResult result;
};

const size_t Window = 65536;  // bytes held for a side that is slow to take them

// On a telnet line the driver goes on with the session the door has with
// the client: what they agreed comes in TALVIRE_TELNET_AGREED (without it,
// as the door asks: binary and no go-ahead both ways), and any
// renegotiation the client starts meanwhile is answered.
void StartTelnet(Relay& r) {
    r.telnet = TelnetSetting();
    const char* agreed = getenv("TALVIRE_TELNET_AGREED");
    if (agreed && TelnetTakeAgreement(r.codec, agreed)) return;
    r.codec.ours[TelnetBinary] = r.codec.theirs[TelnetBinary] = TelnetAgreement::Yes;
    r.codec.ours[TelnetSuppressGoAhead] = r.codec.theirs[TelnetSuppressGoAhead] = TelnetAgreement::Yes;
}

// sz ends now, whatever it is doing: its socket is shut first, so that a
// write it is blocked in fails at once instead of waiting out the signal's
// grace period.
void EndSzNow(Relay& r) {
    shutdown(r.sz.fd, SHUT_RDWR);
    if (r.szRunning) StopChild(r.sz.pid, &r.result.status);
    r.szRunning = false;
}

// The caller has gone: nothing more can reach the far end.
void HangUp(Relay& r) {
    r.lineOpen = false;
    r.result.hungUp = true;
    r.toLine.Clear();
    EndSzNow(r);
}

// The receiver has given the session up: what sz still has to say would
// only reach a terminal showing it as text.
void ReceiverCancelled(Relay& r) {
    r.result.cancelled = r.watch.cancelReason;
    r.toLine.Clear();
    r.toSz.clear();
    EndSzNow(r);
}

// Whether sz has ended, or must: a stop signal, or the stall limit.
void WatchSz(Relay& r, double now) {
    if (!r.szRunning) return;
    pid_t done = waitpid(r.sz.pid, &r.result.status, WNOHANG);
    if (done == r.sz.pid) {
        r.szRunning = false;
    } else if (done < 0 && errno != EINTR) {
        r.szRunning = false;
        r.result.statusLost = true;
    } else if (stopSignal) {
        r.result.stoppedBy = stopSignal;
        EndSzNow(r);
    } else if (now - r.lastProgress > r.stallLimit) {
        r.result.stalled = true;
        EndSzNow(r);
    }
    if (!r.szRunning) r.lastLeft = now;  // the end has DrainStallSeconds from here
}

// Whether the relay is over: sz has ended and what it wrote is on the line,
// or cannot get there.
bool RelayOver(Relay& r, double now) {
    if (r.szRunning) return false;
    SzResult& res = r.result;
    if (res.stalled || res.stoppedBy || res.hungUp || !res.cancelled.empty() || !r.lineOpen) return true;
    if (!r.szOpen && r.toLine.bytes.empty()) return true;
    if (stopSignal) {
        res.stoppedBy = stopSignal;  // while the end still waited for the line
        return true;
    }
    if (now - r.lastLeft <= DrainStallSeconds) return false;
    res.unsent = r.toLine.bytes.size();
    return true;
}

// True when it read something.
bool ReadErrors(Relay& r) {
    char buf[4096];
    ssize_t n = read(r.sz.errors, buf, sizeof buf);
    if (n > 0) {
        r.result.errors.append(buf, static_cast<size_t>(n));
        if (r.result.errors.size() > 8192) r.result.errors.erase(0, r.result.errors.size() - 8192);
        return true;
    }
    if (n == 0 || errno != EAGAIN) r.errOpen = false;
    return false;
}

void ReadLine(Relay& r, double now) {
    char buf[16384];
    ssize_t n = read(r.line, buf, sizeof buf);
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) HangUp(r);
        return;
    }
    size_t kept = static_cast<size_t>(n);
    if (r.telnet) {
        std::string reply;
        kept = TelnetDecode(r.codec, buf, kept, reply);
        r.toLine.Add(reply, false);
    }
    ZNews news = ZReceiverBytes(r.watch, reinterpret_cast<unsigned char*>(buf), kept);
    if (news == ZNews::Cancelled) {
        ReceiverCancelled(r);
        return;
    }
    if (news == ZNews::Progress) r.lastProgress = now;
    r.toSz.append(buf, kept);
}

void ReadSz(Relay& r) {
    char buf[16384];
    ssize_t n = read(r.sz.fd, buf, sizeof buf);
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) r.szOpen = false;
        return;
    }
    size_t got = static_cast<size_t>(n);
    bool data = ZSenderBytes(r.watch, reinterpret_cast<unsigned char*>(buf), got) > 0;
    std::string out;
    if (r.telnet) TelnetEscape(buf, got, out);
    else out.assign(buf, got);
    if (r.lineOpen) r.toLine.Add(std::move(out), data);
}

void WriteLine(Relay& r, double now) {
    while (r.lineOpen && !r.toLine.bytes.empty()) {
        ssize_t n = write(r.line, r.toLine.bytes.data(), r.toLine.bytes.size());
        if (n <= 0) {
            if (n < 0 && IsHangUpError(errno)) HangUp(r);
            return;
        }
        r.lastLeft = now;
        if (r.toLine.Took(static_cast<size_t>(n))) r.lastProgress = now;
    }
}

void WriteSz(Relay& r) {
    while (r.szOpen && !r.toSz.empty()) {
        ssize_t n = write(r.sz.fd, r.toSz.data(), r.toSz.size());
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EINTR) r.toSz.clear();
            return;
        }
        r.toSz.erase(0, static_cast<size_t>(n));
    }
}

// What the kernel still holds for the line leaves before the line goes
// back to the door; given up once not a byte has left for
// DrainStallSeconds.  Returns the bytes left behind.
size_t DrainKernelQueue(int line) {
    int queued = 0;
    if (ioctl(line, TIOCOUTQ, &queued) != 0 || queued <= 0) return 0;
    double lastLeft = Now();
    while (Now() - lastLeft <= DrainStallSeconds && !stopSignal) {
        usleep(20000);
        int left = 0;
        if (ioctl(line, TIOCOUTQ, &left) != 0 || left <= 0) return 0;
        if (left < queued) lastLeft = Now();
        queued = left;
    }
    return static_cast<size_t>(queued);
}

// Runs sz on one end of a socket pair and copies between the other end and
// the caller's line until sz has ended and all it wrote is on the line.
// sz never touches the line itself: when it ends it drains and flushes its
// terminal, and on a pseudo-terminal that flush throws away what the far
// side has not read yet (the last bytes of the session); the copy also
// tells the watchdog whether anything moves.
SzResult RunSz(const std::string& sz, int line, const std::vector<std::string>& files) {
    Relay r;
    r.line = line;
    r.sz = StartSz(sz, files);
    SetNonBlocking(line);
    const char* limitText = getenv("TALVIRE_ZMODEM_STALL");
    if (limitText && atof(limitText) > 0) r.stallLimit = atof(limitText);
    StartTelnet(r);
    r.lastProgress = Now();
    while (true) {
        double now = Now();
        WatchSz(r, now);
        if (RelayOver(r, now)) break;
        pollfd p[3] = {};
        p[0].fd = r.lineOpen ? line : -1;
        p[0].events = static_cast<short>((r.toSz.size() < Window ? POLLIN : 0) | (r.toLine.bytes.empty() ? 0 : POLLOUT));
        p[1].fd = r.szOpen ? r.sz.fd : -1;
        p[1].events = static_cast<short>((r.toLine.bytes.size() < Window ? POLLIN : 0) | (r.toSz.empty() ? 0 : POLLOUT));
        p[2].fd = r.errOpen ? r.sz.errors : -1;
        p[2].events = POLLIN;
        if (poll(p, 3, 200) < 0 && errno != EINTR) break;
        now = Now();
        if (p[2].revents) ReadErrors(r);
        if (r.lineOpen && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) && r.toSz.size() < Window) ReadLine(r, now);
        if (r.szOpen && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) && r.toLine.bytes.size() < Window) ReadSz(r);
        WriteLine(r, now);
        WriteSz(r);
    }
    if (r.szRunning) StopChild(r.sz.pid, &r.result.status);
    close(r.sz.fd);
    while (r.errOpen && ReadErrors(r)) {
    }
    close(r.sz.errors);
    SzResult& res = r.result;
    bool delivered = !res.stalled && !res.stoppedBy && res.cancelled.empty() && res.unsent == 0;
    if (r.lineOpen && delivered) res.unsent = DrainKernelQueue(line);
    return res;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
        printf("%s %s\n", Name, TalvireVersionText);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "--help") == 0) {
        printf("usage: %s port N pB1024 sz FILE...\n       %s port N pB1024 sz @LIST\n", Name, Name);
        return 0;
    }
    signal(SIGPIPE, SIG_IGN);
    // A wrapper may start the driver with SIGCHLD ignored, which survives
    // exec: the kernel would then reap sz itself and its exit status would
    // be lost to the wait.
    signal(SIGCHLD, SIG_DFL);
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);

    Request request = ParseArguments(argc, argv);
    std::vector<std::string> files, missing;
    for (const std::string& word : request.words) {
        std::vector<std::string> named;
        if (word[0] == '@') named = ReadListFile(word.substr(1));
        else named.push_back(word);
        for (const std::string& name : named) (Readable(name) ? files : missing).push_back(name);
    }
    if (files.empty()) {
        if (missing.empty()) Fail(2, "the list names no file to send");
        Fail(2, "nothing sent, file not found: " + Joined(missing));
    }
    std::string sz = SzProgram();
    if (access(sz.c_str(), X_OK) != 0) Fail(3, "cannot run " + sz + ": " + strerror(errno));

    LineDescriptor line = OpenLine(request.port);
    // On a TCP socket every relayed write leaves at once (the door's line
    // has it already; a line given by hand gets it here).
    SendWritesAtOnce(line.fd);
    // The relay makes the line non-blocking; an inherited socket or pipe
    // shares its file flags with the door and the BBS, who get theirs back.
    int savedFlags = fcntl(line.fd, F_GETFL);
    termios savedModes {};
    bool haveModes = tcgetattr(line.fd, &savedModes) == 0;

    SzResult result = RunSz(sz, line.fd, files);

    if (haveModes) tcsetattr(line.fd, TCSANOW, &savedModes);
    if (savedFlags >= 0) fcntl(line.fd, F_SETFL, savedFlags);
    if (line.ownFd) close(line.fd);

    std::string failure;
    int s = result.status;
    if (result.stoppedBy) {
        failure = std::string("transfer stopped by signal ") + strsignal(result.stoppedBy);
    } else if (result.stalled) {
        failure = "transfer stalled (no data moved), sz ended";
    } else if (!result.cancelled.empty()) {
        failure = result.cancelled + ", sz ended";
    } else if (result.hungUp) {
        failure = "the caller hung up, transfer incomplete";
    } else if (WIFSIGNALED(s)) {
        failure = std::string("transfer aborted: sz killed by ") + strsignal(WTERMSIG(s));
    } else if (result.statusLost) {
        failure = "how sz ended could not be learnt, so the transfer is not taken as done";
    } else if (WIFEXITED(s) && WEXITSTATUS(s) != 0) {
        failure = "transfer aborted (sz exit " + std::to_string(WEXITSTATUS(s)) + ")";
    } else if (result.unsent > 0) {
        failure = "the line took nothing for " + std::to_string(static_cast<int>(DrainStallSeconds)) + " s: the last " +
                  std::to_string(result.unsent) + " bytes of the transfer were not sent";
    }
    if (!failure.empty()) {
        // sz's last words after the receiver's cancel are only about its own end.
        std::string detail = result.cancelled.empty() ? LastLine(result.errors) : "";
        if (!detail.empty()) failure += ": " + detail;
        if (!missing.empty()) failure += "; not found: " + Joined(missing);
        Fail(1, failure);
    }
    if (!missing.empty()) Fail(2, "not sent, file not found: " + Joined(missing));
    return 0;
}
