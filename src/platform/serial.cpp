// The serial kit on termios: the caller's line.
//
// The line is a serial port, a pseudo-terminal, or a descriptor inherited
// from the BBS (a tty, a pseudo-terminal or a stream socket).  It is put in
// raw mode so that every byte passes unchanged both ways.  The descriptor is
// non-blocking; received bytes are read in blocks into a small buffer that
// InputWaiting and ReadInputChar serve from, and every wait blocks in poll.
//
// Carrier: the DCD line where the device has modem lines; everywhere a
// hang-up of the far end (end of file, EIO, POLLHUP, a closed socket) counts
// as the carrier lost, and so does the BBS's SIGHUP / SIGTERM for the
// routines that would otherwise wait on a dead line.
//
// Telnet (TALVIRE_TELNET=Y): received blocks go through the telnet codec
// before anyone sees them, and everything sent is escaped (telnet.h).
//
// Writes: a hold (HoldTransmissions) collects what belongs together so that
// it leaves in one write, and a TCP socket line sends every write at once
// (TCP_NODELAY) and acknowledges what arrives at once (TCP_QUICKACK): no
// write on either side waits for the acknowledgement of the one before.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "faults.h"
#include "linespeed.h"
#include "linewatch.h"
#include "platform.h"
#include "telnet.h"

namespace {

struct LineState {
    bool open = false;
    int fd = -1;
    bool ownFd = false;       // opened here: closed again by ClosePort
    bool nonBlocking = false; // O_NONBLOCK on our own open file description
    LineKind kind = LineKind::Stream;
    bool termiosSaved = false;
    termios savedTermios{};
    LineSpeeds savedSpeeds;   // exactly, also a rate outside termios.h's table
    bool modemLines = false;  // TIOCMGET works: a real serial port
    int savedModemLines = 0;
    bool speedChanged = false;
    bool hungUp = false;          // the far end has gone (latched)
    bool hangUpReported = false;  // a wait has already returned for it
    bool signalReported = false;
    bool telnet = false;          // TALVIRE_TELNET: the caller's telnet session runs on the line
    TelnetCodec codec;
    size_t head = 0, tail = 0;    // buffer[head, tail) waits to be read
    unsigned char buffer[2048];
    int holdDepth = 0;            // HoldTransmissions not yet released
    std::string held;             // what the hold has collected, ready for the wire
    // When the bytes handed over so far would all have reached the caller
    // of the slowest line (LineBacklogMilliseconds), on MonotonicMilliseconds.
    double slowLineClearAt = 0;
    bool noDelaySet = false;      // TCP_NODELAY set here, cleared again by ClosePort
    bool tcp = false;             // a TCP socket: what arrives is acknowledged at once
};

LineState line;
OpenPortRecord record;
// The line once opened was standard error's own file: it stays so after
// the port has closed, for the lines the door writes on its way out.
bool lineWasOnStandardError = false;

constexpr int WriteRetryMilliseconds = 100;
constexpr int CarrierWatchMilliseconds = 100;
constexpr int DrainPollMilliseconds = 20;
constexpr long DrainStallMilliseconds = 10000;
constexpr long SlowestModemBitsPerSecond = 300;
// A hold that has collected this much sends it: the bytes of a screen or an
// icon are far fewer, and a long run of them gains nothing by waiting.
constexpr size_t MostHeldBytes = 16384;

// "fd:N" names an inherited descriptor; -1 when the text is not of that form.
// Plain characters only, so that the console can ask at any moment.
int InheritedDescriptor(const char* device) {
    if (strncmp(device, "fd:", 3) != 0 || device[3] == '\0') return -1;
    int n = 0;
    for (const char* p = device + 3; *p != '\0'; p++) {
        if (*p < '0' || *p > '9' || n > 100000) return -1;
        n = n * 10 + (*p - '0');
    }
    return n;
}

std::string HexAddress(uint16_t address) {
    char text[8];
    snprintf(text, sizeof text, "%X", address);
    return text;
}

// The ttyS device whose port file shows this I/O base address.
std::string TtyAtAddress(uint16_t address) {
    DIR* dir = opendir("/sys/class/tty");
    if (!dir) return "";
    std::string best;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.compare(0, 4, "ttyS") != 0) continue;
        std::string portFile = "/sys/class/tty/" + name + "/port";
        FILE* f = fopen(portFile.c_str(), "re");
        if (!f) continue;
        char text[32] = {};
        bool got = fgets(text, sizeof text, f) != nullptr;
        fclose(f);
        if (!got || strtoul(text, nullptr, 0) != address) continue;
        std::string device = "/dev/" + name;
        if (best.empty() || device < best) best = device;
    }
    closedir(dir);
    return best;
}

speed_t SpeedCode(int32_t speed) {
    switch (speed) {
    case 300: return B300;       case 600: return B600;
    case 1200: return B1200;     case 2400: return B2400;
    case 4800: return B4800;     case 9600: return B9600;
    case 19200: return B19200;   case 38400: return B38400;
    case 57600: return B57600;   case 115200: return B115200;
    case 230400: return B230400; case 460800: return B460800;
    case 921600: return B921600;
    default: return 0;
    }
}

tcflag_t CharacterSize(int16_t dataBits) {
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

// A UART's divisor makes most rates only nearly; 2 % is what the far end
// still reads without errors.
bool CloseEnough(uint32_t took, int32_t wanted) {
    long difference = (long)took - (long)wanted;
    if (difference < 0) difference = -difference;
    return difference * 50 <= (long)wanted;
}

// A rate outside termios.h's table goes to the device as it stands.  One
// that the device does not take leaves the speed as the BBS set it: the
// modem still talks at that speed, so the call goes on.
void SetOddSpeed(const std::string& device, int32_t speed) {
    uint32_t took = speed > 0 ? SetAnyLineSpeed(line.fd, (uint32_t)speed) : 0;
    if (took != 0 && CloseEnough(took, speed)) return;
    RestoreLineSpeeds(line.fd, line.savedSpeeds);
    fprintf(stderr, "talvire: %s: the line does not take a speed of %ld bit/s; it keeps the speed the BBS set\n",
            device.c_str(), (long)speed);
}

// Opens the device of the line, or takes over the inherited descriptor.
bool OpenLineDevice(const std::string& device) {
    LineDescriptor opened;
    std::string reason;
    if (!OpenLineDescriptor(device, opened, reason)) {
        record.failure = "Cannot open the caller's line " + device + ": " + reason;
        return false;
    }
    line.fd = opened.fd;
    line.ownFd = opened.ownFd;
    line.nonBlocking = opened.nonBlocking;
    line.kind = opened.kind;
    return true;
}

// Raw mode: no echo, no line editing, no signals from characters, no input
// or output translation.  With a speed also the framing and flow control;
// without one the flow control stays as the BBS set it (a modem that paces
// with XOFF must still be heard).  HUPCL off, so that closing the line never
// hangs up the caller.
void SetLineModes(const std::string& device, int16_t dataBits, int16_t parity, int32_t speed,
                  int16_t flowControl) {
    if (tcgetattr(line.fd, &line.savedTermios) != 0) return;
    line.termiosSaved = true;
    line.savedSpeeds = ReadLineSpeeds(line.fd);
    termios t = line.savedTermios;
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IMAXBEL | INPCK | IUCLC);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    t.c_cflag |= CREAD;
    t.c_cflag &= ~HUPCL;
    speed_t code = SpeedCode(speed);
    if (speed != 0) {
        if (code != 0) {
            cfsetispeed(&t, code);
            cfsetospeed(&t, code);
        }
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
        t.c_cflag |= CharacterSize(dataBits);
        if (parity == 1) t.c_cflag |= PARENB | PARODD;
        if (parity == 2) t.c_cflag |= PARENB;
        if (flowControl & 1) t.c_iflag |= IXON | IXOFF;
        if (flowControl & 2) t.c_cflag |= CRTSCTS;
        line.speedChanged = true;
    }
    if (tcsetattr(line.fd, TCSANOW, &t) != 0)
        fprintf(stderr, "talvire: %s: cannot set the line's modes: %s\n", device.c_str(), strerror(errno));
    if (speed != 0 && code == 0) SetOddSpeed(device, speed);
}

void RaiseModemLines() {
    int lines = 0;
    if (ioctl(line.fd, TIOCMGET, &lines) != 0) return;  // a pseudo-terminal: none
    line.modemLines = true;
    line.savedModemLines = lines;
    int raise = TIOCM_DTR | TIOCM_RTS;
    ioctl(line.fd, TIOCMBIS, &raise);
}

short ReadEvents() { return line.kind == LineKind::Socket ? (POLLIN | POLLRDHUP) : POLLIN; }

void SendOrHold(const char* p, size_t count);

// Telnet: what arrived is decoded in place, and the client's negotiation is
// answered at once, before anything else is sent (behind what a hold has
// collected, so that the order of the door's bytes stays as it was).
size_t TakeTelnet(unsigned char* bytes, size_t count) {
    std::string reply;
    size_t kept = TelnetDecode(line.codec, reinterpret_cast<char*>(bytes), count, reply);
    if (!reply.empty()) SendOrHold(reply.data(), reply.size());
    return kept;
}

// Takes what the kernel holds for us, without waiting.  Hang-ups found on
// the way are latched.
void FillBuffer() {
    if (!line.open || line.hungUp) return;
    if (line.head == line.tail) line.head = line.tail = 0;
    pollfd p{line.fd, ReadEvents(), 0};
    if (poll(&p, 1, 0) <= 0) return;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) line.hungUp = true;
    if (!(p.revents & POLLIN) || line.tail == sizeof line.buffer) return;
    size_t room = sizeof line.buffer - line.tail;
    ssize_t n = line.kind == LineKind::Socket
                    ? recv(line.fd, line.buffer + line.tail, room, MSG_DONTWAIT)
                    : read(line.fd, line.buffer + line.tail, room);
    if (n > 0) {
        // A far end that leaves Nagle's algorithm on holds its next small
        // write (the terminal's next answers) until this one is
        // acknowledged; the kernel would delay that by some 40 ms.
        if (line.tcp) {
            int on = 1;
            setsockopt(line.fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        }
        line.tail += line.telnet ? TakeTelnet(line.buffer + line.tail, (size_t)n) : (size_t)n;
    } else if (n == 0) {
        line.hungUp = true;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        if (!IsHangUpError(errno)) PlatformFault(errno, LocLink);
        line.hungUp = true;
    }
}

// The carrier is gone: the far end hung up, or DCD is off.
bool LineDead() {
    if (line.hungUp) return true;
    if (!line.modemLines) return false;
    int lines = 0;
    if (ioctl(line.fd, TIOCMGET, &lines) != 0) {
        line.hungUp = true;  // the port itself went away
        return true;
    }
    return (lines & TIOCM_CAR) == 0;
}

bool LinkStopped() { return LineDead() || HangUpSignalled(); }

// Waits (at most WriteRetryMilliseconds) until the line can take more.
void WaitWritable() {
    pollfd p[2] = {{line.fd, POLLOUT, 0}, {HangUpSignalFd(), POLLIN, 0}};
    int n = p[1].fd >= 0 ? 2 : 1;
    if (poll(p, n, WriteRetryMilliseconds) > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
        line.hungUp = true;
}

int QueuedOutput() {
    int queued = 0;
    if (ioctl(line.fd, TIOCOUTQ, &queued) != 0) return 0;
    return queued;
}

// Output still queued in the kernel leaves at the speed it was written for
// before the BBS's settings return: until the queue is empty or the carrier
// is gone.  A queue that flow control holds with not a byte leaving for
// DrainStallMilliseconds is given up, and so is one that takes longer than
// its bytes need at the slowest modem speed (plus that stall time).
void DrainOutput() {
    int queued = QueuedOutput();
    if (queued <= 0) return;
    long limit = DrainStallMilliseconds + (long)queued * 10 * 1000 / SlowestModemBitsPerSecond;
    long stalled = 0;
    for (long waited = 0; waited < limit && !LinkStopped(); waited += DrainPollMilliseconds) {
        usleep(DrainPollMilliseconds * 1000);
        int now = QueuedOutput();
        if (now <= 0) return;
        stalled = now < queued ? 0 : stalled + DrainPollMilliseconds;
        if (stalled >= DrainStallMilliseconds) return;
        queued = now;
    }
}

// DTR and RTS as OpenPort found them.
void RestoreModemLines() {
    if (!line.modemLines) return;
    int up = line.savedModemLines & (TIOCM_DTR | TIOCM_RTS);
    int down = ~line.savedModemLines & (TIOCM_DTR | TIOCM_RTS);
    if (up) ioctl(line.fd, TIOCMBIS, &up);
    if (down) ioctl(line.fd, TIOCMBIC, &down);
}

// n more bytes handed to the line: they reach a caller on the slowest line
// once the bytes before them have, 10 bits a byte.
void NoteHandedOver(size_t n) {
    double now = static_cast<double>(MonotonicMilliseconds());
    line.slowLineClearAt = std::max(line.slowLineClearAt, now) +
                           static_cast<double>(n) * 10 * 1000 / SlowestLineBitsPerSecond;
}

// Every byte as it stands, in order; returns early once the line is dead.
// A caller whose side takes nothing more (a client that stopped reading,
// flow control held for good) would hold the door in this loop for ever:
// after this long without a byte taken, the line counts as hung up.
constexpr long WriteStallSeconds = 60;

long WriteStallLimitMilliseconds() {
    long idle = IdleLimitSeconds();
    long seconds = idle > 0 && idle < WriteStallSeconds ? idle : WriteStallSeconds;
    return seconds * 1000;
}

void WaitWritableOrGiveUp(long& stalledSince) {
    long now = MonotonicMilliseconds();
    if (stalledSince < 0) stalledSince = now;
    if (now - stalledSince >= WriteStallLimitMilliseconds()) {
        line.hungUp = true;
        return;
    }
    WaitWritable();
}

void SendBytes(const char* p, size_t left) {
    long stalledSince = -1;  // since when nothing has been taken
    while (left > 0) {
        if (LinkStopped()) return;
        // A blocking inherited descriptor gets at most what poll promised.
        size_t chunk = left;
        if (!line.nonBlocking && line.kind != LineKind::Socket) {
            pollfd out{line.fd, POLLOUT, 0};
            if (poll(&out, 1, 0) <= 0 || !(out.revents & POLLOUT)) {
                WaitWritableOrGiveUp(stalledSince);
                continue;
            }
            chunk = std::min<size_t>(left, 256);
        }
        ssize_t n = line.kind == LineKind::Socket
                        ? send(line.fd, p, chunk, MSG_NOSIGNAL | MSG_DONTWAIT)
                        : write(line.fd, p, chunk);
        if (n > 0) {
            NoteHandedOver((size_t)n);
            p += n;
            left -= (size_t)n;
            stalledSince = -1;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitWritableOrGiveUp(stalledSince);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0 && !IsHangUpError(errno)) PlatformFault(errno, LocLink);
            line.hungUp = true;
            return;
        }
    }
}

void SendOrHold(const char* p, size_t count) {
    if (line.holdDepth == 0) {
        SendBytes(p, count);
        return;
    }
    line.held.append(p, count);
    if (line.held.size() >= MostHeldBytes) SendHeldTransmissions();
}

// TCP_NODELAY as the socket had it, or -1 when it is no TCP socket.
int NoDelaySetting(int fd) {
    int domain = 0, protocol = 0, value = 0;
    socklen_t size = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || (domain != AF_INET && domain != AF_INET6))
        return -1;
    size = sizeof protocol;
    if (getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) != 0 || protocol != IPPROTO_TCP) return -1;
    size = sizeof value;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &size) != 0) return -1;
    return value;
}

// Binary both ways keeps 0xFF and CR clean in both directions; the door
// asks once, and the codec then takes the client's answers silently.
void StartTelnet() {
    line.telnet = true;
    std::string opening;
    TelnetOpening(line.codec, opening);
    SendBytes(opening.data(), opening.size());
}

}  // namespace

std::string PortSettingName(int16_t port) {
    if (port >= 1 && port <= 4) return "TALVIRE_COM" + std::to_string(port);
    return "TALVIRE_UART_" + HexAddress((uint16_t)port);
}

std::string PortDevice(int16_t port) {
    if (port == 0) return "";
    if (const char* v = getenv(PortSettingName(port).c_str())) return v;
    if (port >= 1 && port <= 4) return "/dev/ttyS" + std::to_string(port - 1);
    return TtyAtAddress((uint16_t)port);
}

// An inherited tty is opened afresh through /proc so that its opener's own
// open file description can be non-blocking without touching the BBS's (or
// an outside program's) view of the same descriptor.
bool OpenLineDescriptor(const std::string& device, LineDescriptor& opened, std::string& reason) {
    opened = LineDescriptor{};
    int inherited = InheritedDescriptor(device.c_str());
    if (inherited < 0) {
        int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            reason = strerror(errno);
            return false;
        }
        opened.fd = fd;
        opened.ownFd = true;
        opened.nonBlocking = true;
        opened.kind = isatty(fd) ? LineKind::Terminal : LineKind::Stream;
        return true;
    }
    struct stat st {};
    if (fcntl(inherited, F_GETFD) < 0 || fstat(inherited, &st) != 0) {
        reason = "no such descriptor was inherited";
        return false;
    }
    opened.fd = inherited;
    if (S_ISSOCK(st.st_mode)) {
        opened.kind = LineKind::Socket;  // every call passes MSG_DONTWAIT
        return true;
    }
    if (isatty(inherited)) {
        opened.kind = LineKind::Terminal;
        std::string again = "/proc/self/fd/" + std::to_string(inherited);
        int fd = open(again.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            opened.fd = fd;
            opened.ownFd = true;
            opened.nonBlocking = true;
        }
        return true;
    }
    opened.kind = LineKind::Stream;
    return true;
}

bool IsHangUpError(int e) {
    return e == EIO || e == EPIPE || e == ECONNRESET || e == ENXIO || e == ESHUTDOWN ||
           e == ENOTCONN || e == ETIMEDOUT || e == EHOSTUNREACH || e == ENETDOWN;
}

// The sysop's setting for a line on which the BBS left the caller's telnet
// session running.
bool TelnetSetting() {
    const char* setting = getenv("TALVIRE_TELNET");
    return setting != nullptr && std::string(setting) == "Y";
}

const OpenPortRecord& LastOpenPort() { return record; }

void OpenPort(int16_t port, int16_t& irq, int16_t dataBits, int16_t parity, int32_t speed,
              int16_t flowControl, int16_t accessMode) {
    PlatformStart();
    if (line.open) ClosePort();
    record = OpenPortRecord{};
    record.called = true;
    record.port = port;
    record.irq = irq;
    record.dataBits = dataBits;
    record.parity = parity;
    record.speed = speed;
    record.flowControl = flowControl;
    record.accessMode = accessMode;
    if (irq == 0 && port >= 1 && port <= 4) irq = (port % 2 == 1) ? 4 : 3;
    if (port == 0) return;  // local mode: the link stays closed

    std::string device = PortDevice(port);
    if (device.empty()) {
        record.failure = "No serial port at UART address " + HexAddress((uint16_t)port) + "h";
        return;
    }
    int inherited = InheritedDescriptor(device.c_str());
    if (inherited == 0 || inherited == 1) ConsoleLeaveStandardIo();
    line = LineState{};
    if (!OpenLineDevice(device)) {
        line = LineState{};
        return;
    }
    line.open = true;
    record.device = device;
    // The line may be the console's own terminal under another name (a
    // getty's /dev/ttyS0, the pseudo-terminal's path): the console keeps off.
    if (IsCallersLine(STDIN_FILENO) || IsCallersLine(STDOUT_FILENO)) ConsoleLeaveStandardIo();
    if (IsCallersLine(STDERR_FILENO)) lineWasOnStandardError = true;
    if (line.kind == LineKind::Terminal) {
        SetLineModes(device, dataBits, parity, speed, flowControl);
        RaiseModemLines();
    }
    int noDelay = line.kind == LineKind::Socket ? NoDelaySetting(line.fd) : -1;
    line.tcp = noDelay >= 0;
    if (noDelay == 0) line.noDelaySet = SendWritesAtOnce(line.fd);
    if (TelnetSetting()) StartTelnet();
}

void ClosePort() {
    if (!line.open) return;
    SendHeldTransmissions();
    if (line.noDelaySet) {
        int off = 0;
        setsockopt(line.fd, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
    }
    if (line.kind == LineKind::Terminal) DrainOutput();
    if (line.termiosSaved) {
        tcsetattr(line.fd, TCSANOW, &line.savedTermios);
        if (line.speedChanged) RestoreLineSpeeds(line.fd, line.savedSpeeds);
    }
    RestoreModemLines();
    if (line.ownFd) close(line.fd);
    line = LineState{};
}

// The fatal-signal road's ClosePort: what the kit holds is dropped (it may
// be half made), queued output gets a short while to leave, and then the
// line's settings go back as ClosePort puts them.  Only system calls, on
// the plain fields of the line's state.
constexpr long FaultDrainMilliseconds = 1000;

void ClosePortNow() {
    if (!line.open) return;
    line.open = false;
    if (line.noDelaySet) {
        int off = 0;
        setsockopt(line.fd, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
    }
    for (long waited = 0; line.kind == LineKind::Terminal && waited < FaultDrainMilliseconds;
         waited += DrainPollMilliseconds) {
        int queued = 0;
        if (ioctl(line.fd, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
        timespec pause{0, DrainPollMilliseconds * 1000000L};
        nanosleep(&pause, nullptr);
    }
    if (line.termiosSaved) {
        tcsetattr(line.fd, TCSANOW, &line.savedTermios);
        if (line.speedChanged) RestoreLineSpeeds(line.fd, line.savedSpeeds);
    }
    RestoreModemLines();
    if (line.ownFd) close(line.fd);
}

void FlushInput() {
    if (!line.open) return;
    SendHeldTransmissions();
    line.head = line.tail = 0;
    // Telnet's commands must still be read (and answered), so only the
    // decoded data is dropped: the codec keeps its place and its options.
    if (line.kind == LineKind::Terminal && !line.telnet) tcflush(line.fd, TCIFLUSH);
    // What tcflush cannot reach (a socket, a pipe) is read and dropped.
    for (int rounds = 0; rounds < 64 && !line.hungUp; rounds++) {
        FillBuffer();
        if (line.head == line.tail) break;
        line.head = line.tail = 0;
    }
}

int16_t InputWaiting() {
    ConsoleFlush();
    if (!line.open) return 0;
    if (line.head == line.tail) FillBuffer();
    if (LinkStopped()) return 0;
    return line.head != line.tail ? 1 : 0;
}

int16_t ReadInputChar() {
    if (!line.open) return 0;
    if (line.head == line.tail) FillBuffer();
    if (line.head == line.tail) return 0;
    return line.buffer[line.head++];
}

int16_t CarrierLost() {
    if (!line.open) return 0;
    if (line.head == line.tail) FillBuffer();
    return LineDead() ? 1 : 0;
}

void TransmitText(const std::string& text) {
    if (!line.open) return;
    if (!line.telnet) {
        SendOrHold(text.data(), text.size());
        return;
    }
    std::string escaped;
    TelnetEscape(text.data(), text.size(), escaped);
    SendOrHold(escaped.data(), escaped.size());
}

void HoldTransmissions() {
    if (line.open) line.holdDepth++;
}

void ReleaseTransmissions() {
    if (line.holdDepth == 0) return;
    if (--line.holdDepth == 0) SendHeldTransmissions();
}

void SendHeldTransmissions() {
    if (line.held.empty()) return;
    std::string bytes;
    bytes.swap(line.held);
    SendBytes(bytes.data(), bytes.size());
}

int32_t LineBacklogMilliseconds() {
    if (!line.open) return 0;
    double left = line.slowLineClearAt - static_cast<double>(MonotonicMilliseconds());
    return left <= 0 ? 0 : static_cast<int32_t>(std::min(left + 1, 2e9));
}

bool SendWritesAtOnce(int fd) {
    if (NoDelaySetting(fd) < 0) return false;
    int on = 1;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

// Two descriptors or paths lead to the same line: the same terminal device
// (a character device is named by its device number, whatever the path or
// the open), or the same socket, pipe or file.
static bool SameLine(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Calls `leads` with the value of each TALVIRE_COMn and TALVIRE_UART_<HEX>
// setting; true as soon as one call is.  Only plain calls (environ, stat):
// the console asks on the fatal-signal road too.
template <class Leads>
static bool AnyLineSetting(Leads leads) {
    for (char** e = environ; e && *e; e++) {
        const char* entry = *e;
        if (strncmp(entry, "TALVIRE_COM", 11) != 0 && strncmp(entry, "TALVIRE_UART_", 13) != 0) continue;
        const char* value = strchr(entry, '=');
        if (value && leads(value + 1)) return true;
    }
    return false;
}

// The character device a setting names, when it names one.
static bool SettingDevice(const char* value, struct stat& device) {
    return InheritedDescriptor(value) < 0 && stat(value, &device) == 0 && S_ISCHR(device.st_mode);
}

// Before the port is open only the sysop's settings tell where the line
// will be: each TALVIRE_COMn or TALVIRE_UART_<HEX> that names fd:0 or fd:1,
// or the device that standard input or output is.  (OpenPort checks the
// line it opened, which also covers a port left to its /dev/ttyS default.)
bool LineOnStandardIo() {
    struct stat in {}, out {};
    bool haveIn = fstat(STDIN_FILENO, &in) == 0, haveOut = fstat(STDOUT_FILENO, &out) == 0;
    return AnyLineSetting([&](const char* value) {
        int fd = InheritedDescriptor(value);
        if (fd == 0 || fd == 1) return true;
        struct stat device {};
        if (!SettingDevice(value, device)) return false;
        return (haveIn && SameLine(device, in)) || (haveOut && SameLine(device, out));
    });
}

bool LineOnStandardError() {
    if (lineWasOnStandardError || IsCallersLine(STDERR_FILENO)) return true;
    struct stat err {};
    if (fstat(STDERR_FILENO, &err) != 0) return false;
    return AnyLineSetting([&](const char* value) {
        int fd = InheritedDescriptor(value);
        struct stat other {};
        if (fd >= 0) return fd == STDERR_FILENO || (fstat(fd, &other) == 0 && SameLine(other, err));
        return SettingDevice(value, other) && SameLine(other, err);
    });
}

// The controlling terminal's device number (/proc's tty_nr, major in bits
// 8-19 and the minor's low byte in bits 0-7, its high bits from bit 20);
// false when the process has none.
static bool ControllingTerminal(dev_t& device) {
    FILE* f = fopen("/proc/self/stat", "re");
    if (!f) return false;
    char text[1024] = {};
    size_t got = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[got] = '\0';
    // The command name in parentheses may hold anything: count from its end.
    const char* after = strrchr(text, ')');
    unsigned long number = 0;
    if (!after || sscanf(after + 1, " %*c %*d %*d %*d %lu", &number) != 1 || number == 0) return false;
    device = makedev((number >> 8) & 0xfff, (number & 0xff) | ((number >> 12) & 0xfff00));
    return true;
}

LineConsole LineDeviceConsole(const std::string& device) {
    struct stat named {};
    if (InheritedDescriptor(device.c_str()) >= 0 || stat(device.c_str(), &named) != 0 || !S_ISCHR(named.st_mode))
        return LineConsole::NotConsole;
    if (named.st_rdev == makedev(5, 0)) return LineConsole::AnyControllingTerminal;
    if (named.st_rdev == makedev(5, 1) || named.st_rdev == makedev(4, 0)) return LineConsole::MachineConsole;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat own {};
        if (fstat(fd, &own) == 0 && isatty(fd) && SameLine(named, own)) return LineConsole::ThisTerminal;
    }
    dev_t controlling = 0;
    if (ControllingTerminal(controlling) && named.st_rdev == controlling) return LineConsole::ThisTerminal;
    return LineConsole::NotConsole;
}

bool IsCallersLine(int fd) {
    if (!line.open || fd < 0) return false;
    struct stat theLine {}, other {};
    if (fstat(line.fd, &theLine) != 0 || fstat(fd, &other) != 0) return false;
    return SameLine(theLine, other);
}

int OpenLineFd() { return line.open ? line.fd : -1; }

std::string LineTelnetAgreement() { return line.open && line.telnet ? TelnetAgreementText(line.codec) : ""; }

int LineHangUpWatch(short& events, int& maxMilliseconds) {
    events = 0;
    maxMilliseconds = -1;
    if (!line.open || line.hungUp) return -1;
    if (line.modemLines) maxMilliseconds = CarrierWatchMilliseconds;
    // POLLHUP and POLLERR come unasked; a socket's closed far end needs asking.
    if (line.kind == LineKind::Socket) events = POLLRDHUP;
    return line.fd;
}

bool LineHungUpAfterWatch(short revents) {
    if (!line.open) return false;
    if (revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) line.hungUp = true;
    return LineDead();
}

void WaitForActivity(int maxMilliseconds) {
    PlatformStart();
    ConsoleFlush();
    SendHeldTransmissions();
    NoteLocalTimeOffset();
    // A hang-up wakes one wait at once; later waits leave the dead line out
    // of the poll, so a loop that has not acted on it yet does not spin.
    if (HangUpSignalled() && !line.signalReported) {
        line.signalReported = true;
        return;
    }
    if (line.open && LineDead() && !line.hangUpReported) {
        line.hangUpReported = true;
        return;
    }
    bool lineLive = line.open && !LinkStopped();
    if (lineLive && line.head != line.tail) return;

    pollfd p[3];
    int n = 0;
    int keyboard = ConsoleKeyboardFd();
    if (!HangUpSignalled() && HangUpSignalFd() >= 0) p[n++] = {HangUpSignalFd(), POLLIN, 0};
    int lineSlot = -1;
    if (lineLive) {
        lineSlot = n;
        p[n++] = {line.fd, ReadEvents(), 0};
    }
    int keyboardSlot = -1;
    if (keyboard >= 0) {
        keyboardSlot = n;
        p[n++] = {keyboard, POLLIN, 0};
    }

    int timeout = maxMilliseconds < 0 ? -1 : maxMilliseconds;
    auto limit = [&timeout](int ms) {
        if (ms >= 0 && (timeout < 0 || ms < timeout)) timeout = ms;
    };
    limit(ConsoleKeyWaitLimit());
    if (line.open && line.modemLines) limit(CarrierWatchMilliseconds);

    if (poll(p, n, timeout) <= 0) return;
    if (keyboardSlot >= 0 && p[keyboardSlot].revents) ConsoleTakeKeyBytes();
    if (lineSlot >= 0 && p[lineSlot].revents) FillBuffer();
}
