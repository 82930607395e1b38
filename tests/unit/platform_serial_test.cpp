// The caller's line on real pseudo-terminals (and a socket): the door holds
// the slave side as its line, the test plays the caller on the master.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "linespeed.h"
#include "platform.h"

namespace {

std::string AllBytes() {
    std::string all;
    for (int i = 0; i < 256; i++) all += (char)i;
    return all;
}

// What the master side can read within `ms` milliseconds of quiet.
std::string ReadAvailable(int fd, int ms = 200) {
    std::string got;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN)) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, (size_t)n);
    }
    return got;
}

// What the door receives: every byte through InputWaiting/ReadInputChar.
std::string ReceiveBytes(size_t count) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
        if (InputWaiting())
            got += (char)ReadInputChar();
        else
            WaitForActivity(200);
    }
    return got;
}

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(n, 0);
        done += (size_t)n;
    }
}

class PtyLine : public ::testing::Test {
protected:
    int master = -1, slave = -1;
    std::string slaveName;
    void SetUp() override {
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slaveName = name;
        setenv("TALVIRE_COM1", name, 1);
    }
    void TearDown() override {
        ClosePort();
        if (master >= 0) close(master);
        close(slave);
        unsetenv("TALVIRE_COM1");
    }
    void Open(int32_t speed = 0) {
        int16_t irq = 0;
        OpenPort(1, irq, 8, 0, speed, 3, 0);
        ASSERT_EQ(LastOpenPort().device, slaveName);
        EXPECT_EQ(irq, 4);  // COM1's standard IRQ
    }
    void HangUp() {
        close(master);
        master = -1;
    }
};

TEST_F(PtyLine, AllByteValuesPassUnchangedBothWays) {
    termios raw{};  // the BBS left the line without XON/XOFF: the door keeps it so
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    Open();
    WriteAll(master, AllBytes());
    EXPECT_EQ(ReceiveBytes(256), AllBytes());
    TransmitText(AllBytes());
    EXPECT_EQ(ReadAvailable(master), AllBytes());
}

TEST_F(PtyLine, LineEndGoesOutAsSent) {
    Open(38400);
    TransmitText("one\n\rtwo\n\r");
    EXPECT_EQ(ReadAvailable(master), "one\n\rtwo\n\r");
    WriteAll(master, "\r\n");
    EXPECT_EQ(ReceiveBytes(2), "\r\n");
}

TEST_F(PtyLine, SpeedGivesRaw8N1WithFlowControlAndNoHupcl) {
    Open(19200);
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), (speed_t)B19200);
    EXPECT_EQ(t.c_cflag & CSIZE, (tcflag_t)CS8);
    EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | HUPCL));
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_TRUE((t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF));
    EXPECT_FALSE(t.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(t.c_oflag & OPOST);
}

// Every speed the door may be given, from a line the BBS left at a table
// speed or at one only termios2 can express.
TEST_F(PtyLine, ClosePortLeavesTheModesAsFound) {
    for (uint32_t found : {38400u, 14400u}) {
        for (int32_t given : {0, 57600, 28800, -5}) {
            ASSERT_EQ(SetAnyLineSpeed(slave, found), found);
            termios before{}, after{};
            ASSERT_EQ(tcgetattr(slave, &before), 0);
            LineSpeeds speedsBefore = ReadLineSpeeds(slave);
            testing::internal::CaptureStderr();
            Open(given);
            ClosePort();
            testing::internal::GetCapturedStderr();
            ASSERT_EQ(tcgetattr(slave, &after), 0);
            std::string row = "found " + std::to_string(found) + ", given " + std::to_string(given);
            EXPECT_EQ(before.c_iflag, after.c_iflag) << row;
            EXPECT_EQ(before.c_oflag, after.c_oflag) << row;
            EXPECT_EQ(before.c_cflag, after.c_cflag) << row;
            EXPECT_EQ(before.c_lflag, after.c_lflag) << row;
            EXPECT_EQ(0, memcmp(before.c_cc, after.c_cc, sizeof before.c_cc)) << row;
            LineSpeeds speedsAfter = ReadLineSpeeds(slave);
            EXPECT_EQ(speedsAfter.speedBits, speedsBefore.speedBits) << row;
            EXPECT_EQ(speedsAfter.input, found) << row;
            EXPECT_EQ(speedsAfter.output, found) << row;
        }
    }
}

TEST_F(PtyLine, ASpeedOutsideTheTableIsApplied) {
    for (int32_t speed : {110, 150, 1800, 3600, 7200, 14400, 28800, 76800, 1000000}) {
        Open(speed);
        LineSpeeds now = ReadLineSpeeds(slave);
        EXPECT_EQ(now.input, (uint32_t)speed);
        EXPECT_EQ(now.output, (uint32_t)speed);
        termios t{};
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        EXPECT_TRUE(t.c_cflag & CRTSCTS) << speed;
        EXPECT_EQ(t.c_cflag & CSIZE, (tcflag_t)CS8) << speed;
        ClosePort();
    }
}

TEST_F(PtyLine, ASpeedTheLineCannotTakeIsRefusedInOneLine) {
    testing::internal::CaptureStderr();
    Open(-14400);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadLineSpeeds(slave).output, 38400u);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    EXPECT_NE(said.find("-14400 bit/s"), std::string::npos) << said;
    EXPECT_NE(said.find(slaveName), std::string::npos) << said;
}

// A modem that paces with XOFF, or the BBS's RTS/CTS, must keep working
// while the door leaves the speed alone.
TEST_F(PtyLine, WithoutASpeedTheFlowControlStaysAsTheBbsSetIt) {
    const std::vector<std::pair<tcflag_t, tcflag_t>> found = {
        {0, 0}, {IXON | IXOFF, 0}, {0, CRTSCTS}, {IXON | IXOFF | IXANY, CRTSCTS}};
    for (const auto& [input, control] : found) {
        termios t{};
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        t.c_iflag = (t.c_iflag & ~(IXON | IXOFF | IXANY)) | input;
        t.c_cflag = (t.c_cflag & ~CRTSCTS) | control;
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
        Open(0);
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), input);
        EXPECT_EQ(t.c_cflag & CRTSCTS, control);
        EXPECT_FALSE(t.c_lflag & (ECHO | ICANON | ISIG));  // raw all the same
        ClosePort();
    }
}

// What TransmitText handed over before ClosePort reaches the caller whole,
// also while the caller reads slowly.
TEST_F(PtyLine, OutputQueuedAtCloseArrivesWhole) {
    std::string text;
    for (int i = 0; text.size() < (256u << 10); i++) text += "line " + std::to_string(i) + "\n\r";
    std::string got;
    std::thread caller([&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        char buf[512];
        while (got.size() < text.size() && std::chrono::steady_clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, (size_t)n);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    Open(2400);
    TransmitText(text);
    ClosePort();
    caller.join();
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text);
}

// Held transmissions leave together at the last release, in order, or as
// soon as the door waits for anything.
TEST_F(PtyLine, HeldTransmissionsLeaveAtTheReleaseOrAtAWait) {
    Open();
    HoldTransmissions();
    TransmitText("one ");
    HoldTransmissions();
    TransmitText("two ");
    ReleaseTransmissions();
    EXPECT_EQ(ReadAvailable(master, 100), "");
    TransmitText("three");
    ReleaseTransmissions();
    EXPECT_EQ(ReadAvailable(master), "one two three");
    HoldTransmissions();
    TransmitText("waited");
    WaitForActivity(0);
    EXPECT_EQ(ReadAvailable(master), "waited");
    ReleaseTransmissions();
    TransmitText("after");
    EXPECT_EQ(ReadAvailable(master), "after");
}

// The backlog of a 2 400 bit/s line: 240 bytes take a second, queued
// behind the bytes before them.
TEST_F(PtyLine, BacklogCountsTheSlowestLinesTime) {
    Open();
    EXPECT_EQ(LineBacklogMilliseconds(), 0);
    TransmitText(std::string(240, 'x'));
    int32_t one = LineBacklogMilliseconds();
    TransmitText(std::string(240, 'y'));
    int32_t two = LineBacklogMilliseconds();
    EXPECT_GT(one, 800);
    EXPECT_LE(one, 1001);
    EXPECT_GT(two, one + 800);
    EXPECT_LE(two, 2001);
    ReadAvailable(master);
}

TEST_F(PtyLine, HangUpReadsAsCarrierLost) {
    Open(38400);
    EXPECT_EQ(CarrierLost(), 0);
    HangUp();
    EXPECT_NE(CarrierLost(), 0);
    EXPECT_EQ(InputWaiting(), 0);
    TransmitText(std::string(100000, 'x'));  // returns at once, no SIGPIPE
    WaitForActivity(-1);                     // wakes for the hang-up
}

TEST_F(PtyLine, TransmitTextReturnsWhenTheCallerHangsUpMidWay) {
    Open();
    std::thread caller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        HangUp();  // never read a byte: the door's writes are stuck
    });
    TransmitText(std::string(4 << 20, 'x'));
    caller.join();
    EXPECT_NE(CarrierLost(), 0);
}

TEST_F(PtyLine, PortZeroSendsAndReceivesNothing) {
    int16_t irq = 0;
    OpenPort(0, irq, 8, 0, 38400, 3, 0);
    EXPECT_TRUE(LastOpenPort().called);
    EXPECT_EQ(LastOpenPort().device, "");
    TransmitText("hello");
    EXPECT_EQ(ReadAvailable(master, 100), "");
    WriteAll(master, "abc");
    EXPECT_EQ(InputWaiting(), 0);
    EXPECT_EQ(ReadInputChar(), 0);
    EXPECT_EQ(CarrierLost(), 0);
    HangUp();
    EXPECT_EQ(CarrierLost(), 0);  // a closed link never loses a carrier
    ClosePort();
}

TEST_F(PtyLine, FlushInputDropsWhatCameBefore) {
    Open();
    WriteAll(master, "old");
    ReceiveBytes(0);
    // Until "old" has crossed the line, so that the flush has it to drop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    FlushInput();
    EXPECT_EQ(InputWaiting(), 0);
    WriteAll(master, "N");
    EXPECT_EQ(ReceiveBytes(1), "N");
}

// The reason is the door's to show (it stops there): the kit itself prints
// nothing.
TEST(Line, UnopenableDeviceLeavesTheLinkClosedWithItsReason) {
    const struct {
        int16_t port;
        const char* setting;
        const char* value;
        const char* failure;
    } cases[] = {
        {2, "TALVIRE_COM2", "/nonexistent/ttyQ9",
         "Cannot open the caller's line /nonexistent/ttyQ9: No such file or directory"},
        {2, "TALVIRE_COM2", "fd:917", "Cannot open the caller's line fd:917: no such descriptor was inherited"},
        // No setting, and no ttyS device shows this address.
        {0x123, "TALVIRE_UART_123", nullptr, "No serial port at UART address 123h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        if (c.value) setenv(c.setting, c.value, 1);
        testing::internal::CaptureStderr();
        int16_t irq = 0;
        OpenPort(c.port, irq, 8, 0, 38400, 3, 0);
        std::string said = testing::internal::GetCapturedStderr();
        unsetenv(c.setting);
        EXPECT_EQ(LastOpenPort().device, "");
        EXPECT_EQ(LastOpenPort().failure, c.failure);
        EXPECT_EQ(said, "");
        EXPECT_EQ(InputWaiting(), 0);
        EXPECT_EQ(CarrierLost(), 0);
        TransmitText("x");
    }
    int16_t irq = 0;
    OpenPort(0, irq, 8, 0, 38400, 3, 0);
    EXPECT_EQ(LastOpenPort().failure, "") << "port 0 is no failure";
}

TEST(Line, PortDevices) {
    unsetenv("TALVIRE_COM3");
    EXPECT_EQ(PortDevice(3), "/dev/ttyS2");
    setenv("TALVIRE_COM3", "fd:7", 1);
    EXPECT_EQ(PortDevice(3), "fd:7");
    unsetenv("TALVIRE_COM3");
    setenv("TALVIRE_UART_2E8", "/dev/ttyUSB3", 1);
    EXPECT_EQ(PortDevice(0x2E8), "/dev/ttyUSB3");
    unsetenv("TALVIRE_UART_2E8");
    EXPECT_EQ(PortDevice(0), "");
}

// What the protocol driver takes from the door: a refused line comes back
// as a reason, never as a fault or a half-open descriptor.
TEST(Line, RefusedLineDescriptorsGiveTheReasonAndNothingOpen) {
    struct Case {
        std::string device, reason;
    } cases[] = {
        {"/nonexistent/ttyQ9", strerror(ENOENT)},
        {"fd:999", "no such descriptor was inherited"},
    };
    for (const Case& c : cases) {
        LineDescriptor opened;
        opened.fd = 5;
        std::string reason;
        EXPECT_FALSE(OpenLineDescriptor(c.device, opened, reason)) << c.device;
        EXPECT_EQ(opened.fd, -1) << c.device;
        EXPECT_FALSE(opened.ownFd) << c.device;
        EXPECT_EQ(reason, c.reason) << c.device;
    }
}

TEST(Line, HangUpErrors) {
    for (int e : {EIO, EPIPE, ECONNRESET, ENXIO, ESHUTDOWN, ENOTCONN, ETIMEDOUT, EHOSTUNREACH, ENETDOWN})
        EXPECT_TRUE(IsHangUpError(e)) << strerror(e);
    for (int e : {0, EAGAIN, EINTR, EBADF, EINVAL, ENOSPC, ENOMEM})
        EXPECT_FALSE(IsHangUpError(e)) << strerror(e);
}

TEST(Line, InheritedSocket) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    setenv("TALVIRE_COM4", ("fd:" + std::to_string(pair[0])).c_str(), 1);
    int16_t irq = 0;
    OpenPort(4, irq, 8, 0, 38400, 3, 0);
    unsetenv("TALVIRE_COM4");
    ASSERT_EQ(LastOpenPort().device, "fd:" + std::to_string(pair[0]));
    TransmitText(AllBytes());
    EXPECT_EQ(ReadAvailable(pair[1]), AllBytes());
    WriteAll(pair[1], std::string("\n\r\x00\xff", 4) + "z");
    EXPECT_EQ(ReceiveBytes(5), std::string("\n\r\x00\xff", 4) + "z");
    EXPECT_EQ(CarrierLost(), 0);
    close(pair[1]);
    EXPECT_NE(CarrierLost(), 0);
    TransmitText(std::string(1 << 20, 'x'));  // no SIGPIPE
    ClosePort();
    EXPECT_NE(fcntl(pair[0], F_GETFD), -1);  // the BBS's descriptor stays open
    close(pair[0]);
}

// Both ends of a TCP connection over the loopback interface.
void LoopbackConnection(int ends[2]) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ends[1] = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(ends[1], reinterpret_cast<sockaddr*>(&address), size), 0);
    ends[0] = accept(listener, nullptr, nullptr);
    ASSERT_GE(ends[0], 0);
    close(listener);
}

int NoDelay(int fd) {
    int value = -1;
    socklen_t size = sizeof value;
    return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &size) == 0 ? value : -1;
}

// A TCP socket line sends each write at once while the door has it, and
// gets the setting back as found; a socket that had it keeps it.  Nothing
// else takes the setting.
TEST(Line, ATcpSocketLineSendsEachWriteAtOnce) {
    for (int found : {0, 1}) {
        SCOPED_TRACE(found);
        int ends[2];
        LoopbackConnection(ends);
        setsockopt(ends[0], IPPROTO_TCP, TCP_NODELAY, &found, sizeof found);
        setenv("TALVIRE_COM4", ("fd:" + std::to_string(ends[0])).c_str(), 1);
        int16_t irq = 0;
        OpenPort(4, irq, 8, 0, 38400, 3, 0);
        unsetenv("TALVIRE_COM4");
        EXPECT_EQ(NoDelay(ends[0]), 1);
        TransmitText("abc");
        EXPECT_EQ(ReadAvailable(ends[1]), "abc");
        ClosePort();
        EXPECT_EQ(NoDelay(ends[0]), found);
        close(ends[0]);
        close(ends[1]);
    }
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_FALSE(SendWritesAtOnce(pair[0]));
    close(pair[0]);
    close(pair[1]);
}

// SIGHUP / SIGTERM from the BBS: the link acts as if the carrier were lost.
TEST_F(PtyLine, HangUpSignalStopsTheLink) {
    for (int sig : {SIGHUP, SIGTERM}) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int16_t irq = 0;
            OpenPort(1, irq, 8, 0, 0, 3, 0);
            (void)!write(ready[1], "r", 1);
            while (!InputWaiting()) WaitForActivity(-1);  // the caller's bytes wait unread
            bool ok = !HangUpSignalled();
            kill(getpid(), sig);
            ok = ok && HangUpSignalled();
            TransmitText("should not go out");
            ok = ok && InputWaiting() == 0;
            WaitForActivity(-1);  // the signal pipe wakes it
            ClosePort();
            _exit(ok ? 0 : 1);
        }
        char r;
        ASSERT_EQ(read(ready[0], &r, 1), 1);
        close(ready[0]);
        close(ready[1]);
        WriteAll(master, "typed");
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << sig;
        EXPECT_EQ(ReadAvailable(master, 50), "");
    }
}

}  // namespace

// A telnet session left running on a socket (TALVIRE_TELNET=Y): the test
// plays the caller's telnet client on the other end.
class TelnetLine : public ::testing::Test {
protected:
    int pair[2] = {-1, -1};
    int client = -1;
    const std::string IAC = "\xff";
    const std::string Answers{"\xff\xfd\x00\xff\xfb\x00\xff\xfd\x03\xff\xfb\x03", 12};  // DO/WILL BINARY, SGA
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        client = pair[1];
        setenv("TALVIRE_TELNET", "Y", 1);
        setenv("TALVIRE_COM2", ("fd:" + std::to_string(pair[0])).c_str(), 1);
        int16_t irq = 0;
        OpenPort(2, irq, 8, 0, 0, 3, 0);
        unsetenv("TALVIRE_TELNET");
        unsetenv("TALVIRE_COM2");
    }
    void TearDown() override {
        ClosePort();
        close(pair[0]);
        close(pair[1]);
    }
};

TEST_F(TelnetLine, AsksForBinaryOnceAndTakesTheAnswersSilently) {
    EXPECT_EQ(ReadAvailable(client), std::string("\xff\xfb\x00\xff\xfd\x00\xff\xfb\x03\xff\xfd\x03", 12));
    WriteAll(client, Answers + "k");
    EXPECT_EQ(ReceiveBytes(1), "k");
    EXPECT_EQ(ReadAvailable(client, 100), "");
}

TEST_F(TelnetLine, OnlyDataReachesTheDoorAndOffersAreAnsweredAtOnce) {
    ReadAvailable(client);
    // Commands mid-reply, 0xFF doubled, CR NUL (the client has not agreed
    // to binary yet), and an offer of terminal type, which is refused.
    WriteAll(client, "0" + IAC + "\xf1" + IAC + IAC + IAC + "\xfb\x18" + std::string("\r\0", 2) + "x");
    EXPECT_EQ(ReceiveBytes(4), "0\xff\rx");
    EXPECT_EQ(ReadAvailable(client, 100), "\xff\xfe\x18");
    // An IAC at the end of one read and its second half in the next.
    WriteAll(client, "c" + IAC);
    EXPECT_EQ(ReceiveBytes(1), "c");
    WriteAll(client, IAC + "d");
    EXPECT_EQ(ReceiveBytes(2), "\xff" "d");
    EXPECT_EQ(InputWaiting(), 0);
}

TEST_F(TelnetLine, Every0xFFSentGoesOutDoubled) {
    ReadAvailable(client);
    TransmitText(AllBytes());
    std::string expected = AllBytes() + "\xff";
    EXPECT_EQ(ReadAvailable(client), expected);
}

TEST_F(TelnetLine, FlushDropsDataButAnswersAndKeepsItsPlace) {
    ReadAvailable(client);
    WriteAll(client, "old" + IAC + "\xfd\x1f" + "older" + IAC + "\xfb");  // DO NAWS, then half of WILL ...
    // Until all of it has crossed the socket, so that the flush meets it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    FlushInput();
    EXPECT_EQ(InputWaiting(), 0);
    EXPECT_EQ(ReadAvailable(client, 100), "\xff\xfc\x1f");  // WONT NAWS, sent while flushing
    WriteAll(client, "\x18N");  // ... TERMINAL-TYPE: the option, not a key
    EXPECT_EQ(ReceiveBytes(1), "N");
    EXPECT_EQ(ReadAvailable(client, 100), "\xff\xfe\x18");
}
