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
//   1  the transfer failed: sz gave up, was aborted or stalled, or the caller hung up
//   2  bad command line, unreadable list file, or a file to send is missing
//   3  sz cannot be found or started
//   4  the caller's line cannot be opened
// The driver waits for the caller: a receiver may stop for a long time in
// the middle of a delivery (a terminal asking its user whether to overwrite
// a file it already has), so sz runs without its own time-outs (-O) and the
// driver's watchdog alone decides.  It ends sz after TALVIRE_ZMODEM_STALL
// seconds (600 by default) without progress, and progress is only what
// moves the transfer on: sz's file data taken by the line, or the
// receiver's valid answer to a frame sz sent.  Bytes from a caller with no
// receiver behind them (a terminal echoing, a user typing) are none.  A
// hang-up ends sz at once.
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
    bool stalled = false;
    bool hungUp = false;
    int stoppedBy = 0;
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

// ------------------------------------------------- what counts as progress
//
// The watchdog follows the ZMODEM session on both sides of the relay without
// taking part in it.  From sz's side it needs only the frame types: the
// bytes after a ZDATA header are file data.  From the receiver's side it
// reads whole headers and checks their CRC, so that no run of stray bytes
// can pass for an answer.

const char ZPAD = '*', ZDLE = 0x18;
const int ZRINIT = 1, ZACK = 3, ZSKIP = 5, ZRPOS = 9, ZDATA = 10, ZFIN = 8;

uint16_t Crc16(const unsigned char* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc = static_cast<uint16_t>(crc ^ (p[i] << 8));
        for (int b = 0; b < 8; b++) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

uint32_t Crc32(const unsigned char* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int b = 0; b < 8; b++) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads ZMODEM headers out of a byte stream, one byte at a time.
struct HeaderReader {
    enum { Idle, Pad, PadZdle, Body } state = Idle;
    char kind = 0;            // 'A' (binary, CRC-16), 'B' (hex), 'C' (binary, CRC-32)
    bool escaped = false;     // binary: the last byte was ZDLE
    int pendingNibble = -1;   // hex: first digit of a pair
    std::vector<unsigned char> bytes;

    size_t Length() const { return kind == 'C' ? 9 : 7; }

    // True when `c` completes a header; `type` and `pos` then hold it and
    // `valid` says whether its CRC is right.
    bool Feed(unsigned char c, int* type, uint32_t* pos, bool* valid) {
        switch (state) {
        case Idle:
            if (c == ZPAD) state = Pad;
            return false;
        case Pad:
            state = c == ZDLE ? PadZdle : c == ZPAD ? Pad : Idle;
            return false;
        case PadZdle:
            if (c == 'A' || c == 'B' || c == 'C') {
                kind = static_cast<char>(c);
                state = Body;
                bytes.clear();
                escaped = false;
                pendingNibble = -1;
            } else {
                state = c == ZPAD ? Pad : Idle;
            }
            return false;
        case Body:
            break;
        }
        if (kind == 'B') {
            int v = HexValue(c);
            if (v < 0) {
                state = c == ZPAD ? Pad : Idle;
                return false;
            }
            if (pendingNibble < 0) {
                pendingNibble = v;
                return false;
            }
            bytes.push_back(static_cast<unsigned char>(pendingNibble << 4 | v));
            pendingNibble = -1;
        } else if (escaped) {
            bytes.push_back(static_cast<unsigned char>(c ^ 0x40));
            escaped = false;
        } else if (c == ZDLE) {
            escaped = true;
            return false;
        } else {
            bytes.push_back(c);
        }
        if (bytes.size() < Length()) return false;
        state = Idle;
        *type = bytes[0];
        *pos = static_cast<uint32_t>(bytes[1]) | static_cast<uint32_t>(bytes[2]) << 8 |
               static_cast<uint32_t>(bytes[3]) << 16 | static_cast<uint32_t>(bytes[4]) << 24;
        if (kind == 'C') {
            uint32_t sent = static_cast<uint32_t>(bytes[5]) | static_cast<uint32_t>(bytes[6]) << 8 |
                            static_cast<uint32_t>(bytes[7]) << 16 | static_cast<uint32_t>(bytes[8]) << 24;
            *valid = Crc32(bytes.data(), 5) == sent;
        } else {
            *valid = Crc16(bytes.data(), 5) == (bytes[5] << 8 | bytes[6]);
        }
        return true;
    }
};

struct ProgressWatch {
    HeaderReader fromSz, fromReceiver;
    bool szInData = false;   // sz is sending the subpackets of a ZDATA frame
    bool szAsked = false;    // sz sent a header that the receiver has not answered
    uint32_t confirmed = 0;  // the file offset the receiver last asked for or acknowledged
    int lastType = -1;       // the receiver's last valid header: the same again
    uint32_t lastPos = 0;    // (a retry, or a canned reply) moves nothing on
};

// Counts how many of sz's bytes are file data, following its frames.
size_t DataBytesFromSz(ProgressWatch& w, const char* data, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < n; i++) {
        int type = 0;
        uint32_t pos = 0;
        bool valid = false;
        if (w.fromSz.Feed(static_cast<unsigned char>(data[i]), &type, &pos, &valid)) {
            w.szInData = type == ZDATA;
            w.szAsked = true;
        } else if (w.fromSz.state == HeaderReader::Body) {
            w.szInData = false;  // a header has begun
        } else if (w.szInData) {
            count++;
        }
    }
    return count;
}

// Whether the receiver's bytes hold an answer that moves the session on:
// a valid header answering one of sz's that is not the receiver's last one
// again, or an acknowledged offset beyond the last one.
bool ReceiverMovedOn(ProgressWatch& w, const char* data, size_t n) {
    bool moved = false;
    for (size_t i = 0; i < n; i++) {
        int type = 0;
        uint32_t pos = 0;
        bool valid = false;
        if (!w.fromReceiver.Feed(static_cast<unsigned char>(data[i]), &type, &pos, &valid) || !valid) continue;
        bool offset = type == ZRPOS || type == ZACK;
        bool repeated = type == w.lastType && pos == w.lastPos;
        if ((w.szAsked && !repeated) || (offset && pos > w.confirmed)) moved = true;
        w.szAsked = false;
        w.lastType = type;
        w.lastPos = pos;
        if (offset) w.confirmed = pos;
        else if (type == ZRINIT || type == ZSKIP || type == ZFIN) w.confirmed = 0;
    }
    return moved;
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

// Runs sz on one end of a socket pair and copies between the other end and
// the caller's line until sz has ended and all it wrote is on the line.
// sz never touches the line itself: when it ends it drains and flushes its
// terminal, and on a pseudo-terminal that flush throws away what the far
// side has not read yet (the last bytes of the session); the copy also
// tells the watchdog whether anything moves.
SzResult RunSz(const std::string& sz, int line, const std::vector<std::string>& files) {
    // -O: no time-outs of sz's own; the watchdog below waits for the caller.
    std::vector<std::string> words = {sz, "-b", "-y", "-q", "-O"};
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
    int szFd = pair[0];
    SetNonBlocking(szFd);
    SetNonBlocking(line);
    SetNonBlocking(errPipe[0]);

    const char* limitText = getenv("TALVIRE_ZMODEM_STALL");
    double stallLimit = limitText && atof(limitText) > 0 ? atof(limitText) : 600;
    const size_t Window = 65536;  // bytes held for a side that is slow to take them
    SzResult result;
    ProgressWatch watch;
    // On a telnet line the driver goes on with the session the door has
    // with the client: what they agreed comes in TALVIRE_TELNET_AGREED
    // (without it, as the door asks: binary and no go-ahead both ways), and
    // any renegotiation the client starts meanwhile is answered.
    bool telnet = TelnetSetting();
    TelnetCodec codec;
    const char* agreed = getenv("TALVIRE_TELNET_AGREED");
    if (!agreed || !TelnetTakeAgreement(codec, agreed)) {
        codec.ours[TelnetBinary] = codec.theirs[TelnetBinary] = TelnetAgreement::Yes;
        codec.ours[TelnetSuppressGoAhead] = codec.theirs[TelnetSuppressGoAhead] = TelnetAgreement::Yes;
    }
    Outgoing toLine;
    std::string toSz;
    bool szRunning = true, szOpen = true, lineOpen = true, errOpen = true;
    double lastProgress = Now(), szEnded = 0;
    auto hangUp = [&] {
        // The caller has gone: nothing more can reach the far end.
        lineOpen = false;
        result.hungUp = true;
        toLine.Clear();
        // sz may be blocked writing to us: with its socket shut it fails at
        // once instead of waiting out the signal's grace period.
        shutdown(szFd, SHUT_RDWR);
        if (szRunning) StopChild(pid, &result.status);
        szRunning = false;
    };
    while (szOpen || (!toLine.bytes.empty() && lineOpen)) {
        if (szRunning) {
            pid_t got = waitpid(pid, &result.status, WNOHANG);
            if (got == pid) {
                szRunning = false;
                szEnded = Now();
            }
        }
        double now = Now();
        if (szRunning && stopSignal) {
            result.stoppedBy = stopSignal;
            StopChild(pid, &result.status);
            szRunning = false;
        } else if (szRunning && now - lastProgress > stallLimit) {
            result.stalled = true;
            StopChild(pid, &result.status);
            szRunning = false;
        }
        if (!szRunning && szEnded == 0) szEnded = now;
        // What sz wrote before it ended goes out, unless the line is stuck.
        if (!szRunning && (result.stalled || result.stoppedBy || result.hungUp || now - szEnded > 5)) break;

        pollfd p[3] = {};
        p[0].fd = lineOpen ? line : -1;
        p[0].events = static_cast<short>((toSz.size() < Window ? POLLIN : 0) | (toLine.bytes.empty() ? 0 : POLLOUT));
        p[1].fd = szOpen ? szFd : -1;
        p[1].events = static_cast<short>((toLine.bytes.size() < Window ? POLLIN : 0) | (toSz.empty() ? 0 : POLLOUT));
        p[2].fd = errOpen ? errPipe[0] : -1;
        p[2].events = POLLIN;
        if (poll(p, 3, 200) < 0 && errno != EINTR) break;
        char buf[16384];
        ssize_t n;
        if (p[2].revents) {
            n = read(errPipe[0], buf, sizeof buf);
            if (n > 0) {
                result.errors.append(buf, static_cast<size_t>(n));
                if (result.errors.size() > 8192) result.errors.erase(0, result.errors.size() - 8192);
            } else if (n == 0 || errno != EAGAIN) {
                errOpen = false;
            }
        }
        if (lineOpen && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) && toSz.size() < Window) {
            n = read(line, buf, sizeof buf);
            if (n > 0) {
                size_t kept = static_cast<size_t>(n);
                if (telnet) {
                    std::string reply;
                    kept = TelnetDecode(codec, buf, kept, reply);
                    toLine.Add(reply, false);
                }
                if (ReceiverMovedOn(watch, buf, kept)) lastProgress = now;
                toSz.append(buf, kept);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                hangUp();
            }
        }
        if (szOpen && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) && toLine.bytes.size() < Window) {
            n = read(szFd, buf, sizeof buf);
            if (n > 0) {
                bool data = DataBytesFromSz(watch, buf, static_cast<size_t>(n)) > 0;
                std::string out;
                if (telnet) TelnetEscape(buf, static_cast<size_t>(n), out);
                else out.assign(buf, static_cast<size_t>(n));
                if (lineOpen) toLine.Add(std::move(out), data);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                szOpen = false;
            }
        }
        while (lineOpen && !toLine.bytes.empty()) {
            n = write(line, toLine.bytes.data(), toLine.bytes.size());
            if (n > 0) {
                if (toLine.Took(static_cast<size_t>(n))) lastProgress = now;
            } else {
                if (n < 0 && IsHangUpError(errno)) hangUp();
                break;
            }
        }
        while (szOpen && !toSz.empty()) {
            n = write(szFd, toSz.data(), toSz.size());
            if (n > 0) {
                toSz.erase(0, static_cast<size_t>(n));
            } else {
                if (n < 0 && errno != EAGAIN && errno != EINTR) toSz.clear();
                break;
            }
        }
    }
    if (szRunning) StopChild(pid, &result.status);
    close(szFd);
    ssize_t n;
    char buf[1024];
    while ((n = read(errPipe[0], buf, sizeof buf)) > 0) result.errors.append(buf, static_cast<size_t>(n));
    close(errPipe[0]);
    if (lineOpen) tcdrain(line);
    return result;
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
    } else if (result.hungUp) {
        failure = "the caller hung up, transfer incomplete";
    } else if (WIFSIGNALED(s)) {
        failure = std::string("transfer aborted: sz killed by ") + strsignal(WTERMSIG(s));
    } else if (WIFEXITED(s) && WEXITSTATUS(s) != 0) {
        failure = "transfer aborted (sz exit " + std::to_string(WEXITSTATUS(s)) + ")";
    }
    if (!failure.empty()) {
        std::string detail = LastLine(result.errors);
        if (!detail.empty()) failure += ": " + detail;
        if (!missing.empty()) failure += "; not found: " + Joined(missing);
        Fail(1, failure);
    }
    if (!missing.empty()) Fail(2, "not sent, file not found: " + Joined(missing));
    return 0;
}
