// The call log's line format, its escaping, and the ways in which writing
// it must never hold up the call.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "calllog.h"
#include "session.h"
#include "startup_support.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The line without its time: "node ..." onward.
std::string AfterTime(const std::string& line) { return line.size() > 20 ? line.substr(20) : line; }

TEST(CallLog, QuotedTextIsUnambiguous) {
    const struct {
        std::string text, quoted;
    } cases[] = {
        {"JOHN CALLER", R"("JOHN CALLER")"},
        {"\x1b[2J", R"("\x1b[2J")"},
        {"back\\slash \"quote\"", R"("back\\slash \"quote\"")"},
        {"\\x1b", R"("\\x1b")"},  // a typed escape stays apart from a real one
        {std::string("\t\r\n\0\x7f\x80\xff", 7), R"("\x09\x0d\x0a\x00\x7f\x80\xff")"},
        {"", R"("")"},
    };
    for (const auto& c : cases) EXPECT_EQ(LogQuoted(c.text), c.quoted) << c.quoted;
}

// One whole line per event, appended after what the file held; the node
// is the command line's first word, "-" when there is none.
TEST(CallLog, LinesAppendWithTimeNodeAndCaller) {
    WorkDirectory work;
    work.Write("call.log", "kept\n");
    setenv("TALVIRE_LOG", (work.path + "/call.log").c_str(), 1);
    Session.CallerName = "JOHN CALLER";
    Session.NodeOrPath = "";
    LogEnd("normal");
    Session.NodeOrPath = "7\t 8";
    LogDelivery("Z");
    LogProgramRun("/no/such/sz", {"port", "1", "sz", "/node 7/GAME.zip"}, 258);

    std::string text = Slurp(work.path + "/call.log");
    ASSERT_EQ(text.substr(0, 5), "kept\n");
    std::vector<std::string> lines;
    for (size_t at = 5, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_EQ(lines[0][4], '-');
    EXPECT_EQ(lines[0][10], ' ');
    EXPECT_EQ(lines[0][13], ':');
    EXPECT_EQ(AfterTime(lines[0]), R"(node - "JOHN CALLER" end normal)");
    EXPECT_EQ(AfterTime(lines[1]), R"(node 7\x09\x208 "JOHN CALLER" delivery Z)");
    // Each argument on its own, so that a name with a blank stays one.
    EXPECT_EQ(AfterTime(lines[2]),
              R"(node 7\x09\x208 "JOHN CALLER" run "/no/such/sz" "port" "1" "sz" "/node 7/GAME.zip" result 258)");
    unsetenv("TALVIRE_LOG");
}

// Nodes share one log: lines written at the same moment by several
// processes stay whole, none cut into another.
TEST(CallLog, NodesSharingTheLogKeepEachLineWhole) {
    WorkDirectory work;
    std::string log = work.path + "/shared.log";
    constexpr int Nodes = 6, LinesEach = 300;
    std::vector<pid_t> children;
    for (int node = 1; node <= Nodes; node++) {
        pid_t child = fork();
        if (child == 0) {
            setenv("TALVIRE_LOG", log.c_str(), 1);
            Session.NodeOrPath = std::to_string(node);
            Session.CallerName = std::string(3000, (char)('A' + node));
            for (int i = 0; i < LinesEach; i++) LogEnd("normal");
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) waitpid(child, nullptr, 0);

    std::string text = Slurp(log);
    int lines = 0;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1, lines++) {
        std::string line = text.substr(at, end - at);
        std::string rest = AfterTime(line);  // "node N "NAME" end normal"
        ASSERT_GE(rest.size(), 7u) << lines;
        char name = (char)('A' + (rest[5] - '0'));
        ASSERT_EQ(rest, "node " + std::string(1, rest[5]) + " \"" + std::string(3000, name) + "\" end normal")
            << "line " << lines;
    }
    EXPECT_EQ(lines, Nodes * LinesEach);
}

// A FIFO that nobody reads costs the line and nothing more: opening it
// must not wait for a reader.
TEST(CallLog, FifoWithoutReaderDoesNotWait) {
    WorkDirectory work;
    std::string fifo = work.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    pid_t child = fork();
    if (child == 0) {
        setenv("TALVIRE_LOG", fifo.c_str(), 1);
        LogStart();
        _exit(0);
    }
    int status = -1;
    for (int i = 0; i < 300 && waitpid(child, &status, WNOHANG) == 0; i++) usleep(100 * 1000);
    if (status == -1) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the log held up the door";
}

// A hang-up from the BBS names its signal, the first one when two came.
TEST(CallLog, HangUpNamesTheSignal) {
    const struct {
        std::vector<int> signals;
        const char* event;
    } cases[] = {
        {{SIGHUP}, "end signal SIGHUP"},
        {{SIGTERM}, "end signal SIGTERM"},
        {{SIGHUP, SIGTERM}, "end signal SIGHUP"},
    };
    WorkDirectory work;
    int number = 0;
    for (const auto& c : cases) {
        std::string log = work.path + "/" + std::to_string(++number) + ".log";
        pid_t child = fork();
        if (child == 0) {
            setenv("TALVIRE_LOG", log.c_str(), 1);
            Session.NodeOrPath = "2";
            Session.CallerName = "";
            PlatformStart();
            for (int s : c.signals) raise(s);
            LogHangUp();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(AfterTime(Slurp(log)), std::string("node 2 \"\" ") + c.event + "\n");
    }
}

}  // namespace
