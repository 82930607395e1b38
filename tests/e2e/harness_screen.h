// The sysop's terminal as the harness sees it: the bytes the door writes to
// its console, turned back into 80 x 25 cells of code page 437 characters
// with PC colours.
#pragma once

#include <cstddef>
#include <string>

#include "harness.h"

struct ConsoleParser {
    ConsoleParser();
    void Feed(const char* bytes, size_t n);

    ConsoleScreen screen;
    int foreground = 7, background = 0;
    bool wrapPending = false;  // the cursor stands past column 80

  private:
    enum class State { Text, Escape, Csi, Osc, OscEscape, Utf8 };
    State state = State::Text;
    std::string sequence;  // CSI parameters, or the UTF-8 bytes so far
    size_t utf8Length = 0;

    void Put(unsigned char c);
    void Control(unsigned char c);
    void Csi(char final);
    void NewLine();
    void ClearCells(int fromRow, int fromColumn, int toRow, int toColumn);
};

// The CP437 byte whose glyph is `utf8`, or '?' when no byte shows it.
unsigned char Cp437ByteOf(const std::string& utf8);
