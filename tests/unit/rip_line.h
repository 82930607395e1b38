// For the RIP display and screen tests: the caller's line on a real
// pseudo-terminal (the door's link holds the slave as COM1, the test reads
// and writes the master), and the console read back as code page 437
// glyphs in UTF-8.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <string>
#include <unistd.h>

#include "cp437.h"
#include "platform.h"
#include "session.h"

class CallerLine : public ::testing::Test {
protected:
    int master = -1, slave = -1;

    void SetUp() override {
        char name[256] = {};
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        setenv("TALVIRE_COM1", name, 1);
        int16_t irq = 0;
        OpenPort(1, irq, 8, 0, 0, 3, 0);
        ASSERT_EQ(LastOpenPort().device, name);
        Session = SessionFacts{};
        Session.LineEnd = "\n\r";
        Session.Esc = "\x1b";
        ConsoleColour(7, 0);
        ConsoleClear();
    }
    void TearDown() override {
        ClosePort();
        close(master);
        close(slave);
        unsetenv("TALVIRE_COM1");
    }

public:
    // Everything the door has sent since the last call.  TransmitText has
    // handed it all to the line by the time it returns.
    std::string Sent() {
        std::string got;
        char buffer[4096];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) break;
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, (size_t)n);
        }
        return got;
    }

    void Type(const std::string& keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), (ssize_t)keys.size()); }
};

// The console text at a row from a column, as the sysop sees it.
inline std::string ConsoleGlyphs(int row, int column, int count) {
    std::string text;
    for (int c = column; c < column + count && c <= 80; c++) text += Cp437Glyph(ConsoleCellAt(row, c).character);
    return text;
}

// Every cell from a column on for `count` cells is in these colours.
inline bool ConsoleColoured(int row, int column, int count, int foreground, int background) {
    for (int c = column; c < column + count; c++) {
        ConsoleCell cell = ConsoleCellAt(row, c);
        if (cell.foreground != foreground || cell.background != background) return false;
    }
    return true;
}

// The colours the next console write takes (seen by writing a mark at
// the end of row 1, which the tests leave empty).
inline std::pair<int, int> CurrentConsoleColour() {
    int row = ConsoleCursorRow(), column = ConsoleCursorColumn();
    ConsoleLocate(1, 80);
    ConsolePrint("#");
    ConsoleCell cell = ConsoleCellAt(1, 80);
    ConsoleLocate(row, column);
    return {cell.foreground, cell.background};
}

// No RIPscrip-special character: "|", "<>", "\", nor "!" at the start.
inline bool PlainRipText(const std::string& text) {
    return !text.empty() && text.find('|') == std::string::npos && text.find("<>") == std::string::npos &&
           text.find('\\') == std::string::npos && text[0] != '!';
}
