// A BBS that leaves the caller's telnet session running hands the door the
// socket (fd:N) with TALVIRE_TELNET=Y.  The test is the caller's telnet
// client: it negotiates as clients do at the start, puts commands in the
// middle of its answers, and must see the door's RIPscrip and its replies
// to the negotiation, nothing else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include "commands.h"
#include "harness.h"
#include "process.h"

namespace {

const std::string LineEnd = "\n\r";
const std::string IAC = "\xff", WILL = "\xfb", DO = "\xfd", DONT = "\xfe", NOP = "\xf1";
const std::string BINARY(1, '\0'), SGA = "\x03", TTYPE = "\x18";

pid_t StartDoorOnSocket(const std::string& dir, int socket, const std::string& errors) {
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        if (err >= 0) dup2(err, 2);
        dup2(socket, 3);
        for (int fd = 4; fd < 1024; fd++) close(fd);
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("TALVIRE_COM1", "fd:3", 1);
        setenv("TALVIRE_TELNET", "Y", 1);
        execl(TalvireBinary().c_str(), "talvire", "1", "GAME", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Reads into `got` until it holds `needle` (false after `seconds`, or at
// the end of the stream); an empty needle reads to the end.
bool ReadUntil(int fd, std::string& got, const std::string& needle, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (needle.empty() || got.find(needle) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= until) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, (size_t)n);
    }
    return true;
}

// A node of one door, GAME, whose scanner menu the caller reaches.
void WriteOneDoorNode(const std::string& dir) {
    WriteFile(dir + "/TALVIRE1.CFG", ConfigText(ConfigLines{}));
    WriteFile(dir + "/DOOR.SYS", DoorSysText(DropFileLines{}));
    WriteFile(dir + "/TALVIXX.DAT", DoorRecordBytes({"GAME", "G", "A Game", "GAME.TXT", "GAME.ICL",
                                                     "GAME.ZIP", "ICONS", "0", "5"}));
}

void Send(int fd, const std::string& bytes) { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }

TEST(TelnetLineDoor, NegotiatesAndReachesTheMenuOverASocket) {
    TempDir temp("telnet");
    const std::string& dir = temp.path;
    WriteOneDoorNode(dir);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    pid_t door = StartDoorOnSocket(dir, pair[0], dir + "/stderr.txt");
    ASSERT_GT(door, 0);
    close(pair[0]);
    int client = pair[1];

    // The client's own opening, as it sends it on connecting, and its
    // answers to the door's requests.
    Send(client, IAC + WILL + TTYPE + IAC + DO + SGA + IAC + WILL + BINARY + IAC + DO + BINARY + IAC + WILL + SGA);
    std::string line;
    ASSERT_TRUE(ReadUntil(client, line, "\x1b[!", 20)) << line;
    Send(client, "RIPSCRIP" + IAC + NOP + "0154" + IAC + NOP + "10");
    ASSERT_TRUE(ReadUntil(client, line, "!|B3F7REM7U|BEF7HEN7T|#|#|#", 20)) << line;
    // The door's key read drops what came before it: the key goes once the
    // door waits for it.
    WaitUntilKeyWait(door);
    Send(client, "q");
    LineRun doorRun;
    doorRun.pid = door;
    int code = WaitForLineRun(doorRun, 18);
    ASSERT_NE(code, -1) << ReadFile(dir + "/stderr.txt");
    EXPECT_EQ(code, 0);
    ReadUntil(client, line, "", 5);

    // The door asked for binary and go-ahead suppression first, refused the
    // terminal type, and took the client's answers without answering them.
    const std::string opening = IAC + WILL + BINARY + IAC + DO + BINARY + IAC + WILL + SGA + IAC + DO + SGA;
    EXPECT_EQ(line.rfind(opening, 0), 0u);
    std::string rest = line.substr(opening.size());
    size_t refusal = rest.find(IAC + DONT + TTYPE);
    ASSERT_NE(refusal, std::string::npos);
    rest.erase(refusal, 3);
    EXPECT_EQ(rest.find(IAC), std::string::npos);
    EXPECT_TRUE(line.ends_with(LineEnd + "!|*" + LineEnd));
    close(client);
}

}  // namespace

namespace {

// A client that floods the door with negotiation and never reads: the
// door's answers fill the connection and its writes find no room.  It must
// let such a caller go once nothing has been taken for the idle limit, as
// for any hang-up, instead of holding the node for ever.
TEST(TelnetLineDoor, ACallerWhoNeverReadsIsLetGo) {
    TempDir temp("telnet-flood");
    const std::string& dir = temp.path;
    WriteOneDoorNode(dir);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int small = 4096;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setenv("TALVIRE_IDLE_LIMIT", "3", 1);
    pid_t door = StartDoorOnSocket(dir, pair[0], dir + "/stderr.txt");
    unsetenv("TALVIRE_IDLE_LIMIT");
    ASSERT_GT(door, 0);
    close(pair[0]);
    int client = pair[1];
    fcntl(client, F_SETFL, O_NONBLOCK);

    // Offers the door refuses, each answered; the client reads nothing.
    std::string storm;
    for (int i = 0; i < 1000; i++) storm += IAC + DO + TTYPE + IAC + WILL + TTYPE;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < until) {
        (void)!send(client, storm.data(), storm.size(), MSG_NOSIGNAL);
        usleep(20000);
        ended = waitpid(door, &status, WNOHANG) == door;
    }
    if (!ended) {
        kill(door, SIGKILL);
        waitpid(door, nullptr, 0);
    }
    ASSERT_TRUE(ended) << "the door was still writing to a caller who never reads";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(client);
}

}  // namespace
