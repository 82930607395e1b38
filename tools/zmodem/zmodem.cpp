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
//   1  the transfer failed: sz gave up, was aborted or stalled, it ran past
//      its time limit, the caller hung up or cancelled, or the line stopped
//      taking the transfer's end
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
// seconds (600 by default) without progress, and progress is only new file
// data: taken by the line, or acknowledged by the receiver (its word that
// it has the data sent so far, or the whole file, or that it declines the
// file).  The watchdog reads both sides by ZMODEM's grammar (zframes.h):
// file data is what lies inside the data subpackets, whatever bytes it
// holds, and data sent again after the receiver asked for an earlier
// offset, or a ZRPOS to an offset already sent, moves nothing on.  Bytes
// from a caller with no receiver behind them (a terminal echoing, a user
// typing, valid headers that acknowledge no data) are none.  Whatever
// moves, the whole transfer ends at its limit: TALVIRE_ZMODEM_LIMIT
// seconds, or else its files' bytes at 2 400 bit/s, the slowest line the
// door serves, every byte counted as escaped, with two minutes and one
// stall limit more (TransferLimit); a transfer given up at either limit
// is cancelled on the line as well, so that the receiver ends at once
// (TellReceiverItIsOver).  A hang-up ends sz at
// once, and so does the receiver cancelling (five CAN, a ZABORT or ZFERR
// header): what sz still had to send is dropped, for it would only reach a
// terminal showing it as text.  After sz has ended, what it wrote still
// goes out, but a line from which nothing leaves for 10 s is given up.
//
// When the door gives a report channel (TALVIRE_REPORT=fd:K, a pipe), the
// driver tells it there what it sends, in the records of transfer.h: the
// files and their sizes first, then, at most every half second, how many
// bytes of the file being sent have left on the line, and what the
// receiver did with each file.  The door draws the sysop's progress line
// and writes its call log from them.  A full pipe drops a record; it never
// holds the transfer up.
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
#include "transfer.h"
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
    bool overLimit = false;  // the whole transfer took longer than its limit
    double limit = 0;        // that limit, in seconds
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

// sz's bytes on their way to the caller, in the pieces they were read in,
// so that the driver knows how much new file data, and of which file, a
// write to the line carried, and then how much of it has left the kernel's
// queue for the line.
struct Piece {
    size_t length;
    size_t fresh;  // bytes of file data at offsets not sent before
    size_t file;   // the number of the file offered last when it was read (0: none yet)
};

struct Pieces {
    std::deque<Piece> queue;
    size_t length = 0;

    void Add(const Piece& piece) {
        if (piece.length == 0) return;
        queue.push_back(piece);
        length += piece.length;
    }
    // Takes the first n bytes off; taken() gets each part they reach, with
    // its share of the new file data, and whether its piece held any.
    template <typename Taken>
    void Took(size_t n, Taken taken) {
        length -= std::min(n, length);
        while (n > 0 && !queue.empty()) {
            Piece& front = queue.front();
            size_t part = std::min(n, front.length);
            size_t fresh = part == front.length ? front.fresh : front.fresh * part / front.length;
            taken(Piece{part, fresh, front.file}, front.fresh > 0);
            front.length -= part;
            front.fresh -= fresh;
            n -= part;
            if (front.length == 0) queue.pop_front();
        }
    }
    void Clear() {
        queue.clear();
        length = 0;
    }
};

struct Outgoing {
    std::string bytes;
    Pieces pieces;

    void Add(std::string piece, size_t fresh, size_t file) {
        pieces.Add({piece.size(), fresh, file});
        bytes += piece;
    }
    void Clear() {
        bytes.clear();
        pieces.Clear();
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

// ------------------------------------------------------------ the report

// One file to send, as the report gives it to the door.
struct FileFigures {
    std::string name;  // as sz offers it: the last part of its path
    uint64_t size = 0;
    uint64_t sent = 0;        // bytes of its data that left on the line
    double offeredAt = -1;    // when its offer left on the line
    double endedAt = -1;      // when the receiver said its last word on it
};

// The door's report channel (TALVIRE_REPORT=fd:K, a pipe; transfer.h holds
// its records) and the figures it is told.  The door may be slow to read:
// a record the pipe has no room for is dropped, never waited for.
struct Report {
    int fd = -1;
    std::vector<FileFigures> files;
    size_t offered = 0;  // the file whose ZFILE sz sent last (numbers from 1)
    size_t onLine = 0;   // the file whose bytes the line carries now
    bool changed = false;
    double lastSent = 0;  // when the last "sent" record went out
};

const double ReportInterval = 0.5;

int ReportChannel() {
    const char* setting = getenv("TALVIRE_REPORT");
    if (!setting || strncmp(setting, "fd:", 3) != 0) return -1;
    char* end = nullptr;
    long fd = strtol(setting + 3, &end, 10);
    struct stat st {};
    if (end == setting + 3 || *end != '\0' || fd < 0 || fd > 65535) return -1;
    // Only a pipe: a number that names anything else (the caller's line,
    // a terminal) is never written on.
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);  // not sz's
    SetNonBlocking(static_cast<int>(fd));
    return static_cast<int>(fd);
}

void Record(Report& rep, const std::string& record) {
    if (rep.fd < 0) return;
    std::string line = record + "\n";
    ssize_t n = write(rep.fd, line.data(), line.size());
    if (n < 0 && errno == EPIPE) rep.fd = -1;  // the door has stopped listening
}

std::string ShownName(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 32) c = '?';
    return name;
}

Report StartReport(const std::vector<std::string>& files) {
    Report rep;
    rep.fd = ReportChannel();
    for (const std::string& path : files) {
        struct stat st {};
        FileFigures f;
        f.name = path.substr(path.rfind('/') + 1);
        f.size = stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
        rep.files.push_back(f);
        Record(rep, TransferFileRecord(rep.files.size(), static_cast<int64_t>(f.size), ShownName(path)));
    }
    return rep;
}

void RecordSent(Report& rep, size_t number, double now) {
    if (number == 0 || number > rep.files.size()) return;
    const FileFigures& f = rep.files[number - 1];
    double until = f.endedAt >= 0 ? f.endedAt : now;
    Record(rep, TransferSentRecord(number, static_cast<int64_t>(f.sent), static_cast<int64_t>((until - f.offeredAt) * 1000)));
    if (number == rep.onLine) rep.changed = false;
    rep.lastSent = now;
}

// The file sz has just offered: the next of the list with its name (sz
// passes over a file it cannot open), else simply the next.
void TakeOffer(Report& rep, const std::string& name) {
    size_t next = rep.offered + 1;
    for (size_t i = rep.offered; i < rep.files.size(); i++)
        if (rep.files[i].name == name) {
            next = i + 1;
            break;
        }
    if (next <= rep.files.size()) rep.offered = next;
}

// Bytes of a file have left on the line.
void LineCarried(Report& rep, const Piece& part, double now) {
    size_t number = part.file, fresh = part.fresh;
    if (number == 0 || number > rep.files.size()) return;
    if (number != rep.onLine) {
        if (rep.changed) RecordSent(rep, rep.onLine, now);
        rep.onLine = number;
        rep.files[number - 1].offeredAt = now;
        RecordSent(rep, number, now);
    }
    rep.files[number - 1].sent += fresh;
    rep.changed = rep.changed || fresh > 0;
}

// The receiver's last word on the file offered last.
void FileEnded(Report& rep, ZFileState state, double now) {
    if (rep.offered == 0) return;
    FileFigures& f = rep.files[rep.offered - 1];
    if (f.endedAt >= 0) return;
    if (f.offeredAt < 0) f.offeredAt = now;
    f.endedAt = now;
    RecordSent(rep, rep.offered, now);
    Record(rep, TransferDoneRecord(rep.offered, state == ZFileState::Taken ? "taken" : "skipped"));
}

// ------------------------------------------------------------- the relay

// The copy between sz and the caller's line, and what the watchdog knows.
struct Relay {
    int line = -1;
    SzProcess sz;
    bool telnet = false;
    TelnetCodec codec;
    ZSession watch;
    Outgoing toLine;
    Pieces queued;  // written to the line, perhaps still in the kernel's queue
    std::string toSz;
    bool szRunning = true, szOpen = true, lineOpen = true, errOpen = true;
    double stallLimit = 600, lastProgress = 0, lastLeft = 0;
    double started = 0, limit = 0;  // the whole transfer's start and limit
    Report report;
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
    } else if (now - r.started > r.limit) {
        r.result.overLimit = true;
        EndSzNow(r);
    }
    if (!r.szRunning) r.lastLeft = now;  // the end has DrainStallSeconds from here
}

// Whether the relay is over: sz has ended and what it wrote is on the line,
// or cannot get there.
bool RelayOver(Relay& r, double now) {
    if (r.szRunning) return false;
    SzResult& res = r.result;
    if (res.stalled || res.overLimit || res.stoppedBy || res.hungUp || !res.cancelled.empty() || !r.lineOpen)
        return true;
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

// What has left the kernel's queue for the line is on its way to the
// caller: a serial port's and a TCP socket's queues say how much they
// still hold (a pseudo-terminal's always says none, a local socket's
// counts its own overhead, so what it gives lags behind).  Everything, when
// `all`: the receiver has answered for it.
void CountLeftQueue(Relay& r, double now, bool all) {
    int held = 0;
    if (all || ioctl(r.line, TIOCOUTQ, &held) != 0 || held < 0) held = 0;
    size_t left = static_cast<size_t>(held);
    if (r.queued.length <= left) return;
    r.queued.Took(r.queued.length - left, [&](const Piece& part, bool) { LineCarried(r.report, part, now); });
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
        r.toLine.Add(reply, 0, 0);  // belongs to no file
    }
    ZNews news = ZReceiverBytes(r.watch, reinterpret_cast<unsigned char*>(buf), kept);
    if (news == ZNews::Cancelled) {
        ReceiverCancelled(r);
        return;
    }
    if (news == ZNews::Progress) r.lastProgress = now;
    if (r.watch.fileState == ZFileState::Taken || r.watch.fileState == ZFileState::Skipped) {
        CountLeftQueue(r, now, true);
        FileEnded(r.report, r.watch.fileState, now);
    }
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
    size_t offers = r.watch.filesOffered;
    size_t fresh = ZSenderBytes(r.watch, reinterpret_cast<unsigned char*>(buf), got);
    // sz offers a file only once the receiver has answered for the one
    // before, so a piece never holds one file's data and the next offer.
    if (r.watch.filesOffered != offers) TakeOffer(r.report, r.watch.fileName);
    std::string out;
    if (r.telnet) TelnetEscape(buf, got, out);
    else out.assign(buf, got);
    if (r.lineOpen) r.toLine.Add(std::move(out), fresh, r.report.offered);
}

void WriteLine(Relay& r, double now) {
    while (r.lineOpen && !r.toLine.bytes.empty()) {
        ssize_t n = write(r.line, r.toLine.bytes.data(), r.toLine.bytes.size());
        if (n <= 0) {
            if (n < 0 && IsHangUpError(errno)) HangUp(r);
            return;
        }
        r.lastLeft = now;
        r.toLine.bytes.erase(0, static_cast<size_t>(n));
        r.toLine.pieces.Took(static_cast<size_t>(n), [&](const Piece& part, bool data) {
            if (data) r.lastProgress = now;
            r.queued.Add(part);
        });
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

// The longest a whole transfer may take: TALVIRE_ZMODEM_LIMIT seconds, or
// else the files' bytes at the slowest line the door serves (2 400 bit/s,
// ten bits a byte), every byte counted as escaped and a tenth more for the
// framing, with two minutes for the session's start and end and one pause
// of the stall limit (a terminal asking its user).  Beyond it the transfer
// is ended however it moves: a receiver that trickles, or answers that the
// watchdog would take for progress, never hold the node for good.
const double SlowestLineBytesPerSecond = 2400 / 10.0;
const double LineBytesPerFileByte = 2.1;
const double LimitMarginSeconds = 120;

double TransferLimit(const std::vector<std::string>& files, double stallLimit) {
    const char* setting = getenv("TALVIRE_ZMODEM_LIMIT");
    if (setting && atof(setting) > 0) return atof(setting);
    double bytes = 0;
    for (const std::string& name : files) {
        struct stat st {};
        if (stat(name.c_str(), &st) == 0) bytes += static_cast<double>(st.st_size);
    }
    return LimitMarginSeconds + stallLimit + bytes * LineBytesPerFileByte / SlowestLineBytesPerSecond;
}

// sz ended by the driver never gets its own cancel onto the line, and the
// caller's terminal would wait out its time-outs (a minute and more) on a
// session that is over: ZMODEM's abort, eight CAN and as many backspaces to
// wipe them from a screen showing text, ends the receiver at once.  What
// the line still holds of the session is worth nothing now and goes first
// where the line can drop it (a terminal device; a socket cannot); a line
// that takes nothing for two seconds does not get the abort.
void TellReceiverItIsOver(int line) {
    static const char abort[] = "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b";
    tcflush(line, TCOFLUSH);
    size_t sent = 0;
    double giveUp = Now() + 2;
    while (sent < sizeof abort - 1 && Now() < giveUp && !stopSignal) {
        ssize_t n = write(line, abort + sent, sizeof abort - 1 - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd p {line, POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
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
    r.limit = r.result.limit = TransferLimit(files, r.stallLimit);
    r.report = StartReport(files);
    StartTelnet(r);
    r.started = r.lastProgress = Now();
    while (true) {
        double now = Now();
        if (r.report.changed && now - r.report.lastSent >= ReportInterval) RecordSent(r.report, r.report.onLine, now);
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
        CountLeftQueue(r, now, false);
        WriteSz(r);
    }
    if (r.szRunning) StopChild(r.sz.pid, &r.result.status);
    close(r.sz.fd);
    while (r.errOpen && ReadErrors(r)) {
    }
    close(r.sz.errors);
    SzResult& res = r.result;
    if (r.lineOpen && (res.stalled || res.overLimit)) TellReceiverItIsOver(line);
    bool delivered = !res.stalled && !res.overLimit && !res.stoppedBy && res.cancelled.empty() && res.unsent == 0;
    if (r.lineOpen && delivered) res.unsent = DrainKernelQueue(line);
    if (r.lineOpen) CountLeftQueue(r, Now(), false);
    if (r.report.changed) RecordSent(r.report, r.report.onLine, Now());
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
    } else if (result.overLimit) {
        failure = "transfer took longer than its limit of " + std::to_string(static_cast<long>(result.limit)) + " s, sz ended";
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
