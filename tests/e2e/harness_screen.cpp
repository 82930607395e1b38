// A small terminal: enough of it for what the door's console writes (cursor
// placement, colours, clear, cursor visibility, UTF-8 glyphs of code page
// 437) and, robustly, for what an outside program might print on the same
// terminal (line ends, backspace, tab, other escape sequences ignored).
#include "harness_screen.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "cp437.h"

unsigned char Cp437ByteOf(const std::string& utf8) {
    static const std::unordered_map<std::string, unsigned char> table = [] {
        std::unordered_map<std::string, unsigned char> t;
        // Printable ASCII first, so that a blank reads back as 32, not 0.
        for (int b = 32; b < 127; b++) t.emplace(Cp437Glyph(static_cast<unsigned char>(b)), b);
        for (int b = 0; b < 256; b++) t.emplace(Cp437Glyph(static_cast<unsigned char>(b)), b);
        return t;
    }();
    auto it = table.find(utf8);
    return it == table.end() ? '?' : it->second;
}

namespace {

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white)
// to the PC's (black, blue, green, cyan, red, magenta, brown, grey).
const int PcColourOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::vector<int> Parameters(const std::string& text) {
    std::vector<int> values;
    std::string current;
    for (char c : text) {
        if (c == ';') {
            values.push_back(current.empty() ? 0 : atoi(current.c_str()));
            current.clear();
        } else {
            current += c;
        }
    }
    values.push_back(current.empty() ? 0 : atoi(current.c_str()));
    return values;
}

}  // namespace

ConsoleParser::ConsoleParser() { ClearCells(1, 1, 25, 80); }

void ConsoleParser::ClearCells(int fromRow, int fromColumn, int toRow, int toColumn) {
    for (int r = fromRow; r <= toRow; r++) {
        int c0 = r == fromRow ? fromColumn : 1;
        int c1 = r == toRow ? toColumn : 80;
        for (int c = c0; c <= c1; c++) {
            screen.character[r - 1][c - 1] = ' ';
            screen.foreground[r - 1][c - 1] = static_cast<unsigned char>(foreground);
            screen.background[r - 1][c - 1] = static_cast<unsigned char>(background);
        }
    }
}

void ConsoleParser::NewLine() {
    if (screen.cursorRow < 25) {
        screen.cursorRow++;
        return;
    }
    for (int r = 0; r < 24; r++) {
        std::copy(screen.character[r + 1], screen.character[r + 1] + 80, screen.character[r]);
        std::copy(screen.foreground[r + 1], screen.foreground[r + 1] + 80, screen.foreground[r]);
        std::copy(screen.background[r + 1], screen.background[r + 1] + 80, screen.background[r]);
    }
    ClearCells(25, 1, 25, 80);
}

void ConsoleParser::Put(unsigned char c) {
    if (wrapPending) {
        wrapPending = false;
        screen.cursorColumn = 1;
        NewLine();
    }
    int r = screen.cursorRow - 1, col = screen.cursorColumn - 1;
    screen.character[r][col] = c;
    screen.foreground[r][col] = static_cast<unsigned char>(foreground);
    screen.background[r][col] = static_cast<unsigned char>(background);
    if (screen.cursorColumn < 80) screen.cursorColumn++;
    else wrapPending = true;
}

void ConsoleParser::Control(unsigned char c) {
    switch (c) {
        case '\r':
            screen.cursorColumn = 1;
            wrapPending = false;
            break;
        case '\n':
            wrapPending = false;
            NewLine();
            break;
        case '\b':
            if (screen.cursorColumn > 1) screen.cursorColumn--;
            wrapPending = false;
            break;
        case '\t':
            screen.cursorColumn = std::min(80, ((screen.cursorColumn - 1) / 8 + 1) * 8 + 1);
            break;
        default:
            break;  // bell and the rest: nothing to show
    }
}

void ConsoleParser::Csi(char final) {
    if (!sequence.empty() && (sequence[0] == '?' || sequence[0] == '>' || sequence[0] == '=')) return;
    std::vector<int> p = Parameters(sequence);
    auto at = [&](size_t i, int fallback) { return i < p.size() && p[i] != 0 ? p[i] : fallback; };
    int& row = screen.cursorRow;
    int& col = screen.cursorColumn;
    switch (final) {
        case 'H':
        case 'f':
            row = std::clamp(at(0, 1), 1, 25);
            col = std::clamp(at(1, 1), 1, 80);
            wrapPending = false;
            break;
        case 'A': row = std::max(1, row - at(0, 1)); wrapPending = false; break;
        case 'B': row = std::min(25, row + at(0, 1)); wrapPending = false; break;
        case 'C': col = std::min(80, col + at(0, 1)); wrapPending = false; break;
        case 'D': col = std::max(1, col - at(0, 1)); wrapPending = false; break;
        case 'J':
            if (p[0] == 2 || p[0] == 3) ClearCells(1, 1, 25, 80);
            else if (p[0] == 0) ClearCells(row, col, 25, 80);
            else if (p[0] == 1) ClearCells(1, 1, row, col);
            break;
        case 'K':
            if (p[0] == 0) ClearCells(row, col, row, 80);
            else if (p[0] == 1) ClearCells(row, 1, row, col);
            else if (p[0] == 2) ClearCells(row, 1, row, 80);
            break;
        case 'm':
            for (int v : p) {
                if (v == 0) foreground = 7, background = 0;
                else if (v == 1) foreground |= 8;
                else if (v >= 30 && v <= 37) foreground = PcColourOfAnsi[v - 30];
                else if (v >= 90 && v <= 97) foreground = PcColourOfAnsi[v - 90] + 8;
                else if (v == 39) foreground = 7;
                else if (v >= 40 && v <= 47) background = PcColourOfAnsi[v - 40];
                else if (v >= 100 && v <= 107) background = PcColourOfAnsi[v - 100];
                else if (v == 49) background = 0;
            }
            break;
        default:
            break;
    }
}

void ConsoleParser::Feed(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (state) {
            case State::Text:
                if (c == 0x1b) {
                    state = State::Escape;
                } else if (c < 0x20 || c == 0x7f) {
                    Control(c);
                } else if (c < 0x80) {
                    Put(c);
                } else {
                    size_t length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
                    if (length == 0) break;  // a stray continuation byte
                    sequence.assign(1, static_cast<char>(c));
                    utf8Length = length;
                    state = State::Utf8;
                }
                break;
            case State::Utf8:
                if ((c & 0xC0) != 0x80) {  // broken sequence: start over with this byte
                    state = State::Text;
                    i--;
                    break;
                }
                sequence += static_cast<char>(c);
                if (sequence.size() == utf8Length) {
                    Put(Cp437ByteOf(sequence));
                    state = State::Text;
                }
                break;
            case State::Escape:
                if (c == '[') {
                    sequence.clear();
                    state = State::Csi;
                } else if (c == ']') {
                    state = State::Osc;
                } else {
                    state = State::Text;  // a two-byte sequence; nothing to show
                }
                break;
            case State::Csi:
                if (c >= 0x40 && c <= 0x7e) {
                    Csi(static_cast<char>(c));
                    state = State::Text;
                } else if (c == 0x1b) {
                    state = State::Escape;
                } else if (c < 0x20) {
                    Control(c);
                } else if (sequence.size() < 64) {
                    sequence += static_cast<char>(c);
                }
                break;
            case State::Osc:
                if (c == 0x07) state = State::Text;
                else if (c == 0x1b) state = State::OscEscape;
                break;
            case State::OscEscape:
                state = c == '\\' ? State::Text : State::Osc;
                break;
        }
    }
}
