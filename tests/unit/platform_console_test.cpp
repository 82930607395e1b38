// The local console: the cell screen, and what reaches a real terminal
// (a pseudo-terminal standing in for the sysop's) for screen and keys.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cp437.h"
#include "platform.h"

namespace {

std::string RowText(int row) {
    std::string text;
    for (int c = 1; c <= 80; c++) text += (char)ConsoleCellAt(row, c).character;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

TEST(ConsoleCells, WriteColourAndLineEnd) {
    ConsoleColour(14, 1);
    ConsoleClear();
    EXPECT_EQ(ConsoleCellAt(10, 10).background, 1);
    ConsoleLocate(3, 5);
    ConsolePrint("AB");
    EXPECT_EQ(ConsoleCursorRow(), 3);
    EXPECT_EQ(ConsoleCursorColumn(), 7);
    ConsoleColour(12, 0);
    ConsolePrintLine("C");
    EXPECT_EQ(ConsoleCursorRow(), 4);
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    EXPECT_EQ(RowText(3), "    ABC");
    ConsoleCell a = ConsoleCellAt(3, 5), c = ConsoleCellAt(3, 7);
    EXPECT_EQ(a.foreground, 14);
    EXPECT_EQ(a.background, 1);
    EXPECT_EQ(c.foreground, 12);
    EXPECT_EQ(c.background, 0);
    ConsoleColour(7, 0);
}

TEST(ConsoleCells, ColumnEightyWrapsAndRowTwentyFiveScrolls) {
    ConsoleColour(7, 0);
    ConsoleClear();
    ConsolePrintLine("top");
    ConsoleLocate(24, 79);
    ConsolePrint("xy");  // fills column 80: the cursor wraps to row 25
    EXPECT_EQ(ConsoleCursorRow(), 25);
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    ConsolePrintLine("last");  // past row 25: everything moves up one row
    EXPECT_EQ(RowText(1), "");
    EXPECT_EQ(RowText(23).substr(78), "xy");
    EXPECT_EQ(RowText(24), "last");
    EXPECT_EQ(RowText(25), "");
    EXPECT_EQ(ConsoleCursorRow(), 25);
    // A full 80-column line with a line end moves down one row, not two.
    ConsoleLocate(5, 1);
    ConsolePrintLine(std::string(80, '='));
    EXPECT_EQ(ConsoleCursorRow(), 6);
    // All 256 byte values are cell characters, control codes included.
    ConsoleLocate(10, 1);
    ConsolePrint(std::string("\x07\x0d\x0a\x1b\x00", 5));
    EXPECT_EQ(ConsoleCellAt(10, 4).character, 0x1b);
    EXPECT_EQ(ConsoleCellAt(10, 5).character, 0x00);
    EXPECT_EQ(ConsoleCursorColumn(), 6);
}

// --------------------------------------------------- a terminal's view
// A small model of the terminal that accepts exactly the console's subset
// of sequences and fails on anything else.
struct Terminal {
    std::string glyph[25][80];
    int fg[25][80] = {}, bg[25][80] = {};
    int row = 1, column = 1, curFg = 7, curBg = 0;
    int clears = 0;
    std::vector<std::string> faults;

    static int PcColour(int ansi) {
        static const int pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        if (ansi >= 30 && ansi <= 37) return pc[ansi - 30];
        if (ansi >= 90 && ansi <= 97) return 8 + pc[ansi - 90];
        if (ansi >= 40 && ansi <= 47) return pc[ansi - 40];
        return -1;
    }
    void Feed(const std::string& out) {
        size_t i = 0;
        while (i < out.size()) {
            unsigned char c = (unsigned char)out[i];
            if (c == 0x1b) {
                size_t end = out.find_first_of("HmJlh", i + 1);
                std::string seq = out.substr(i, end == std::string::npos ? 8 : end - i + 1);
                i += seq.size();
                int a = 0, b = 0, d = 0;
                if (seq == "\x1b[2J") {
                    clears++;
                    for (auto& r : glyph)
                        for (auto& g : r) g = " ";
                } else if (seq == "\x1b[?25l" || seq == "\x1b[?25h" || seq == "\x1b[0m") {
                } else if (sscanf(seq.c_str(), "\x1b[0;%d;%dm", &a, &b) == 2 && seq.back() == 'm') {
                    curFg = PcColour(a);
                    curBg = PcColour(b);
                    if (curFg < 0 || curBg < 0 || b < 40) faults.push_back(seq.substr(1));
                } else if (sscanf(seq.c_str(), "\x1b[%d;%dH", &a, &b) == 2 && seq.back() == 'H') {
                    row = a;
                    column = b;
                } else {
                    faults.push_back("ESC" + seq.substr(1));
                }
                (void)d;
                continue;
            }
            if (c < 0x20 || c == 0x7f) {
                faults.push_back("control " + std::to_string(c));
                i++;
                continue;
            }
            size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
            if (row >= 1 && row <= 25 && column >= 1 && column <= 80) {
                glyph[row - 1][column - 1] = out.substr(i, len);
                fg[row - 1][column - 1] = curFg;
                bg[row - 1][column - 1] = curBg;
            }
            column++;
            i += len;
        }
    }
    std::string Text(int r, int c, int n) const {
        std::string t;
        for (int k = 0; k < n; k++) t += glyph[r - 1][c - 1 + k];
        return t;
    }
};

// Runs `body` in a child whose standard input and output are a fresh
// pseudo-terminal; `feed` plays the sysop (it gets the master side) while
// everything the child draws is collected.
std::string RunOnTerminal(void (*body)(int), void (*feed)(int) = nullptr, int reportFd = -1) {
    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
    pid_t child = fork();
    if (child == 0) {
        close(master);
        dup2(slave, 0);
        dup2(slave, 1);
        if (slave > 1) close(slave);
        ConsoleRestore();  // the console looks at its terminal afresh
        body(reportFd);
        ConsoleRestore();
        _exit(0);
    }
    close(slave);
    std::thread player;
    if (feed) player = std::thread(feed, master);
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the child has gone
        out.append(buf, (size_t)n);
    }
    if (player.joinable()) player.join();
    waitpid(child, nullptr, 0);
    close(master);
    return out;
}

void DrawBoxAndCallerName(int) {
    ConsoleColour(7, 0);
    ConsoleClear();
    ConsoleColour(14, 1);
    ConsoleLocate(2, 3);
    ConsolePrint("\xDA\xC4\xC4\xBF");
    ConsoleLocate(3, 3);
    ConsolePrint("\xB3  \xB3");
    ConsoleLocate(4, 3);
    ConsolePrint("\xC0\xC4\xC4\xD9");
    WaitForActivity(0);  // draws
    ConsoleColour(11, 0);
    ConsoleLocate(6, 1);
    ConsolePrint("Bad\x1b[2JName\x07\x9b" "31m");  // a caller-supplied name
    ConsoleLocate(8, 10);
}

TEST(ConsoleTerminal, FramesAsUtf8AndOutsideTextAsGlyphs) {
    std::string out = RunOnTerminal(DrawBoxAndCallerName);
    Terminal t;
    t.Feed(out);
    EXPECT_TRUE(t.faults.empty()) << t.faults.front();
    EXPECT_EQ(t.clears, 1);  // the first full repaint only
    EXPECT_EQ(t.Text(2, 3, 4), "┌──┐");
    EXPECT_EQ(t.Text(3, 3, 4), "│  │");
    EXPECT_EQ(t.Text(4, 3, 4), "└──┘");
    EXPECT_EQ(t.fg[1][2], 14);
    EXPECT_EQ(t.bg[1][2], 1);
    EXPECT_NE(out.find("\x1b[0;93;44m"), std::string::npos);  // yellow on blue
    EXPECT_EQ(t.Text(6, 1, 16), "Bad←[2JName•¢31m");
    EXPECT_EQ(t.fg[5][0], 11);
    // The terminal's cursor ends at the console's, and the modes come back.
    EXPECT_EQ(t.row, 8);
    EXPECT_EQ(t.column, 10);
    EXPECT_EQ(out.substr(out.size() - 10), "\x1b[0m\x1b[?25h");
}

void RedrawOnlyChanges(int) {
    ConsoleClear();
    ConsolePrint("first");
    ConsoleFlush();
    ConsoleLocate(1, 1);
    ConsolePrint("F");
    ConsoleFlush();
    ConsoleFlush();  // nothing changed: nothing drawn
}

TEST(ConsoleTerminal, RedrawsOnlyWhatChanged) {
    std::string out = RunOnTerminal(RedrawOnlyChanges);
    size_t second = out.find("\x1b[?25l", 1);
    ASSERT_NE(second, std::string::npos);
    std::string update = out.substr(second);
    update = update.substr(0, update.find("\x1b[0m"));
    EXPECT_EQ(update, "\x1b[?25l\x1b[1;1HF\x1b[1;2H\x1b[?25h");
}

void ProgressWhileSuspended(int) {
    ConsoleClear();
    ConsolePrint("door");
    ConsoleFlush();
    ConsoleSuspend();  // an outside program has the terminal
    ConsoleLocate(3, 3);
    ConsolePrint("hidden");  // not drawn while it runs
    ConsoleColour(14, 1);
    ConsoleLocate(25, 1);
    ConsolePrint(" Sending GAME.ZIP: 100 of 200 bytes");
    ConsoleLocate(5, 7);
    ConsoleDrawRowNow(25);
    _exit(0);  // before the console's own drawing on the way out
}

// While a program has the terminal, the progress row alone goes out, at
// its place, with the cursor back where the door has it and the colours
// reset for the program.
TEST(ConsoleTerminal, OneRowGoesOutWhileAProgramHasTheTerminal) {
    std::string out = RunOnTerminal(ProgressWhileSuspended);
    size_t suspended = out.find("\x1b[0m\x1b[?25h");
    ASSERT_NE(suspended, std::string::npos);
    std::string row = out.substr(suspended + 10);
    EXPECT_EQ(row.find("hidden"), std::string::npos);
    EXPECT_EQ(row.rfind("\x1b[?25l\x1b[25;1H\x1b[0;93;44m Sending GAME.ZIP: 100 of 200 bytes", 0), 0u) << row;
    EXPECT_EQ(row.substr(row.size() - 16), "\x1b[0m\x1b[5;7H\x1b[?25h");
    Terminal t;
    t.Feed(out);
    EXPECT_TRUE(t.faults.empty()) << t.faults.front();
    EXPECT_EQ(t.Text(25, 1, 36), " Sending GAME.ZIP: 100 of 200 bytes ");
    EXPECT_EQ(t.Text(1, 1, 4), "door");
}

void PrintThenBell(int) {
    ConsolePrint("No icons");
    ConsoleBell();
}

// The bell is the one control the console sends besides its screen, and the
// text before it is already on the screen when it rings.
TEST(ConsoleTerminal, BellRingsOnTheSysopsTerminal) {
    std::string out = RunOnTerminal(PrintThenBell);
    size_t bell = out.find('\a');
    ASSERT_NE(bell, std::string::npos);
    EXPECT_EQ(out.find('\a', bell + 1), std::string::npos);
    EXPECT_LT(out.find("icons"), bell);
}

// ------------------------------------------------------------- keys
struct KeyCase {
    const char* sent;
    std::string key;
};

const std::vector<KeyCase>& KeyCases() {
    static const std::vector<KeyCase> cases = {
        {"\x1b[A", std::string("\0H", 2)},     {"\x1b[B", std::string("\0P", 2)},
        {"\x1b[D", std::string("\0K", 2)},     {"\x1b[1;5C", std::string("\0M", 2)},
        {"\x1bOP", std::string("\0;", 2)},     {"\x1bOS", std::string("\0>", 2)},
        {"\x1b[[A", std::string("\0;", 2)},    {"\x1b[15~", std::string("\0?", 2)},
        {"\x1b[21~", std::string("\0D", 2)},   {"\x1b[23~", std::string("\0\x85", 2)},
        {"\x1b[24~", std::string("\0\x86", 2)}, {"\x1b[H", std::string("\0G", 2)},
        {"\x1bOF", std::string("\0O", 2)},     {"\x1b[1~", std::string("\0G", 2)},
        {"\x1b[4~", std::string("\0O", 2)},    {"\x1b[5~", std::string("\0I", 2)},
        {"\x1b[6~", std::string("\0Q", 2)},    {"\x1b[2~", std::string("\0R", 2)},
        {"\x1b[3~", std::string("\0S", 2)},    {"\r", "\r"},
        {"\x7f", "\b"},                        {"\x08", "\b"},
        {"\x1b", "\x1b"},                      {"s", "s"},
        {"\x1b[99~", ""},  // unknown: dropped whole
        {"\x03", "\x03"},
    };
    return cases;
}

void CollectKeys(int report) {
    size_t wanted = 0;
    for (auto& k : KeyCases()) wanted += k.key.empty() ? 0 : 1;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (size_t got = 0; got < wanted && std::chrono::steady_clock::now() < until;) {
        std::string key = ConsolePollKey();
        if (key.empty()) {
            WaitForActivity(1000);
            continue;
        }
        std::string record = std::string(1, (char)key.size()) + key;
        (void)!write(report, record.data(), record.size());
        got++;
    }
}

void TypeKeys(int master) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (auto& k : KeyCases()) {
        (void)!write(master, k.sent, strlen(k.sent));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
}

TEST(ConsoleTerminal, KeySequencesBecomeDosKeys) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    RunOnTerminal(CollectKeys, TypeKeys, report[1]);
    close(report[1]);
    std::string all;
    char buf[512];
    ssize_t n;
    while ((n = read(report[0], buf, sizeof buf)) > 0) all.append(buf, (size_t)n);
    close(report[0]);
    std::vector<std::string> keys;
    for (size_t i = 0; i < all.size(); i += 1 + (unsigned char)all[i])
        keys.push_back(all.substr(i + 1, (unsigned char)all[i]));
    size_t k = 0;
    for (auto& c : KeyCases()) {
        if (c.key.empty()) continue;
        ASSERT_LT(k, keys.size()) << "no key for sequence " << c.sent + 1;
        EXPECT_EQ(keys[k], c.key) << "sequence ESC" << (c.sent + (c.sent[0] == 27));
        k++;
    }
    EXPECT_EQ(k, keys.size());
}

TEST(Cp437, GlyphTable) {
    EXPECT_STREQ(Cp437Glyph(0), " ");
    EXPECT_STREQ(Cp437Glyph('A'), "A");
    EXPECT_STREQ(Cp437Glyph(1), "☺");
    EXPECT_STREQ(Cp437Glyph(27), "←");
    EXPECT_STREQ(Cp437Glyph(127), "⌂");
    EXPECT_STREQ(Cp437Glyph(0xB0), "░");
    EXPECT_STREQ(Cp437Glyph(0xC9), "╔");
    EXPECT_STREQ(Cp437Glyph(0xDB), "█");
    EXPECT_STREQ(Cp437Glyph(0xE1), "ß");
    for (int c = 0; c < 256; c++) {
        const unsigned char* g = (const unsigned char*)Cp437Glyph((unsigned char)c);
        EXPECT_TRUE(g[0] >= 0x20 && g[0] != 0x7f) << c;  // never a control byte
    }
}

}  // namespace
