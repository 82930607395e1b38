// The local console: the sysop's 80 x 25 status screen and keyboard.
//
// The door writes into a screen of cells that holds exactly what the PC's
// text screen would hold.  When standard output is a terminal, the cells
// are drawn there with a handful of ANSI sequences (absolute placement,
// colour, clear, cursor hide/show) and every cell character as its code
// page 437 glyph in UTF-8, so no byte that a caller or a file supplied can
// ever act as a control sequence on the sysop's terminal.  Only cells that
// changed are drawn, and only when the door is about to wait.
//
// Keys come from standard input in raw mode, read without waiting, and are
// turned from terminal key sequences into DOS keys (NUL + scan code for
// the extended keys).  The terminal's modes, colours and cursor are put
// back on every way out; the screen itself is left showing, as on DOS.
//
// Nothing here allocates but the two routines that take a std::string
// text: drawing goes through a buffer of fixed size, so that the
// fatal-signal road can print its lines and put the terminal back.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "cp437.h"
#include "platform.h"

namespace {

constexpr int Rows = 25;
constexpr int Columns = 80;
constexpr int EscapeGraceMilliseconds = 30;
constexpr size_t KeyQueueLimit = 64;

ConsoleCell cells[Rows][Columns];
ConsoleCell shown[Rows][Columns];  // what the terminal shows now
bool shownValid = false;           // false: the next drawing is a full repaint
bool dirty = true;
int cursorRow = 1, cursorColumn = 1;
unsigned char foreground = 7, background = 0;

bool started = false;
bool leftStandardIo = false;  // the caller's line is on standard input/output
bool drawing = false;         // standard output is the sysop's terminal
bool readingKeys = false;     // standard input is the sysop's keyboard
bool keyboardGone = false;    // the sysop's terminal went away
bool suspended = false;       // an outside program has the terminal
bool terminalTouched = false; // something was drawn since the console started
int terminalFg = -1, terminalBg = -1;  // the terminal's colour, -1 when not known
bool stdinSaved = false;
termios stdinModes{};

std::string keyQueue;         // raw bytes from the keyboard, not yet keys
long lastKeyByteAt = 0;       // monotonic milliseconds

// The door's last lines, mirrored to standard error (ConsoleBeginReport).
bool reporting = false;
constexpr size_t ReportLineBytes = 1024;  // of one line's text; more is dropped
unsigned char reportLine[ReportLineBytes];
size_t reportLength = 0;
char afterword[1024];  // "" when none

long NowMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

void KeyboardRaw() {
    if (!readingKeys || keyboardGone) return;
    if (tcgetattr(STDIN_FILENO, &stdinModes) != 0) {
        readingKeys = false;
        return;
    }
    stdinSaved = true;
    termios t = stdinModes;
    // Ctrl-C, Ctrl-S and friends are keys, as on the PC keyboard.
    t.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP);
    t.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

void KeyboardNormal() {
    if (!stdinSaved) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &stdinModes);
    stdinSaved = false;
}

// Writes all of the bytes, waiting while a non-blocking descriptor is full;
// false once it refuses them (the terminal or pipe has gone).
bool WriteAll(int fd, const char* p, size_t left) {
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n > 0) {
            p += n;
            left -= (size_t)n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd out{fd, POLLOUT, 0};
            poll(&out, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

void WriteTerminal(const char* p, size_t left) {
    // A sysop's terminal that has gone is left alone; the door goes on.
    if (drawing && !WriteAll(STDOUT_FILENO, p, left)) drawing = false;
    terminalTouched = true;
}

void WriteTerminal(const char* text) { WriteTerminal(text, strlen(text)); }

// What a drawing sends, collected in a buffer of its own that is written
// out whenever it fills: a whole screen usually leaves in one write.
struct Drawing {
    char bytes[32768];
    size_t length = 0;
    void Send() {
        WriteTerminal(bytes, length);
        length = 0;
    }
    void Add(const char* text) {
        for (; *text != '\0'; text++) {
            if (length == sizeof bytes) Send();
            bytes[length++] = *text;
        }
    }
    void AddNumber(int n) {  // n >= 0
        char text[12];
        size_t at = sizeof text - 1;
        text[at] = '\0';
        do {
            text[--at] = (char)('0' + n % 10);
            n /= 10;
        } while (n > 0 && at > 0);
        Add(text + at);
    }
};
Drawing drawingOut;

// The report line as "talvire:" and its text in glyphs, one write.
void SendReportLine() {
    size_t end = reportLength;
    reportLength = 0;
    while (end > 0 && reportLine[end - 1] == ' ') end--;
    if (end == 0 || drawing || LineOnStandardError()) return;
    static char text[sizeof "talvire: " + ReportLineBytes * 3 + 1];
    size_t length = 0;
    for (const char* p = "talvire:"; *p != '\0'; p++) text[length++] = *p;
    if (reportLine[0] != ' ') text[length++] = ' ';
    for (size_t i = 0; i < end; i++)
        for (const char* glyph = Cp437Glyph(reportLine[i]); *glyph != '\0'; glyph++) text[length++] = *glyph;
    text[length++] = '\n';
    WriteAll(STDERR_FILENO, text, length);
}

void NoteReported(unsigned char c) {
    if (reporting && reportLength < ReportLineBytes) reportLine[reportLength++] = c;
}

void ConsoleStart() {
    if (started) return;
    started = true;
    PlatformStart();
    if (!leftStandardIo && LineOnStandardIo()) leftStandardIo = true;
    drawing = !leftStandardIo && isatty(STDOUT_FILENO);
    readingKeys = !leftStandardIo && !keyboardGone && isatty(STDIN_FILENO);
    terminalTouched = false;
    terminalFg = terminalBg = -1;
    shownValid = false;
    dirty = true;
    KeyboardRaw();
}

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey)
// to the ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
const int AnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendColour(Drawing& out, int fg, int bg) {
    out.Add("\x1b[0;");
    out.AddNumber(fg < 8 ? 30 + AnsiOrder[fg] : 90 + AnsiOrder[fg - 8]);
    out.Add(";");
    out.AddNumber(40 + AnsiOrder[bg & 7]);
    out.Add("m");
}

void AppendPlace(Drawing& out, int row, int column) {
    out.Add("\x1b[");
    out.AddNumber(row);
    out.Add(";");
    out.AddNumber(column);
    out.Add("H");
}

bool SameCell(const ConsoleCell& a, const ConsoleCell& b) {
    return a.character == b.character && a.foreground == b.foreground && a.background == b.background;
}

void Scroll() {
    memmove(&cells[0][0], &cells[1][0], sizeof(ConsoleCell) * Columns * (Rows - 1));
    for (int c = 0; c < Columns; c++) cells[Rows - 1][c] = ConsoleCell{' ', foreground, background};
}

void NextRow() {
    cursorColumn = 1;
    if (++cursorRow > Rows) {
        Scroll();
        cursorRow = Rows;
    }
}

// One character at the cursor; column 80 wraps to the next row at once,
// scrolling past row 25, as the PC screen does.  True when it wrapped.
bool PutCharacter(unsigned char c) {
    NoteReported(c);
    cells[cursorRow - 1][cursorColumn - 1] = ConsoleCell{c, foreground, background};
    if (++cursorColumn <= Columns) return false;
    NextRow();
    return true;
}

// ------------------------------------------------------------ key decoding
char ScanCodeOfTilde(int n) {
    switch (n) {
    case 1: case 7: return 71;   // Home
    case 2: return 82;           // Ins
    case 3: return 83;           // Del
    case 4: case 8: return 79;   // End
    case 5: return 73;           // PgUp
    case 6: return 81;           // PgDn
    case 11: case 12: case 13: case 14: case 15: return (char)(59 + n - 11);  // F1-F5
    case 17: case 18: case 19: case 20: case 21: return (char)(64 + n - 17);  // F6-F10
    case 23: return (char)133;   // F11
    case 24: return (char)134;   // F12
    default: return 0;
    }
}

char ScanCodeOfFinal(char final) {
    switch (final) {
    case 'A': return 72;  // Up
    case 'B': return 80;  // Down
    case 'C': return 77;  // Right
    case 'D': return 75;  // Left
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'P': return 59;  // F1-F4 (xterm)
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    default: return 0;
    }
}

// The scan code of a complete sequence ESC [ ... or ESC O ...; 0 when it
// stands for no key the door knows.
char ScanCodeOf(const std::string& seq) {
    char final = seq.back();
    if (seq[1] == '[' && seq.size() == 4 && seq[2] == '[')  // Linux console F1-F5
        return (final >= 'A' && final <= 'E') ? (char)(59 + final - 'A') : 0;
    if (final == '~') {
        // Any number past two digits is no key; a long run of digits must
        // not overflow on its way there.
        int n = 0;
        for (size_t i = 2; i < seq.size() && seq[i] >= '0' && seq[i] <= '9'; i++)
            n = std::min(n * 10 + (seq[i] - '0'), 1000);
        return ScanCodeOfTilde(n);
    }
    return ScanCodeOfFinal(final);
}

// Length of the key sequence at the front of the queue (ESC [ or ESC O),
// 0 while it is incomplete.
size_t SequenceLength(const std::string& q) {
    for (size_t i = 2; i < q.size(); i++) {
        unsigned char b = (unsigned char)q[i];
        if (q[1] == '[' && i == 2 && b == '[') continue;  // ESC [ [ A (Linux console)
        if (q[1] == 'O' || (b >= 0x40 && b <= 0x7e)) return i + 1;
        if (b < 0x20 || b > 0x3f) return i + 1;  // not a sequence after all: ends here
    }
    return 0;
}

bool EscapePending() {
    if (keyQueue.empty() || keyQueue[0] != '\x1b') return false;
    if (keyQueue.size() == 1) return true;
    if (keyQueue[1] != '[' && keyQueue[1] != 'O') return false;
    return SequenceLength(keyQueue) == 0;
}

std::string NextKey() {
    while (!keyQueue.empty()) {
        unsigned char c = (unsigned char)keyQueue[0];
        if (c != 0x1b) {
            keyQueue.erase(0, 1);
            if (c == 0x7f) c = 8;  // DEL from the terminal's Backspace key
            return std::string(1, (char)c);
        }
        if (EscapePending()) {
            if (NowMilliseconds() - lastKeyByteAt < EscapeGraceMilliseconds) return "";
            keyQueue.erase(0, 1);  // nothing followed in time: a lone ESC
            return "\x1b";
        }
        if (keyQueue.size() == 1 || (keyQueue[1] != '[' && keyQueue[1] != 'O')) {
            keyQueue.erase(0, 1);
            return "\x1b";
        }
        size_t length = SequenceLength(keyQueue);
        std::string seq = keyQueue.substr(0, length);
        keyQueue.erase(0, length);
        char scan = ScanCodeOf(seq);
        if (scan != 0) return std::string(1, '\0') + scan;
        // An unknown sequence is dropped whole, never delivered as keys.
    }
    return "";
}

// A text that ended by wrapping from column 80 has already moved to the
// next row; the line end then adds no second one.
void PrintLine(const char* text, size_t length) {
    ConsoleStart();
    bool wrapped = false;
    for (size_t i = 0; i < length; i++) wrapped = PutCharacter((unsigned char)text[i]);
    if (!wrapped) NextRow();
    dirty = true;
    if (reporting) SendReportLine();
}

}  // namespace

// ----------------------------------------------------------- the cell screen
void ConsoleClear() {
    ConsoleStart();
    if (reporting) SendReportLine();
    for (auto& row : cells)
        for (auto& cell : row) cell = ConsoleCell{' ', foreground, background};
    cursorRow = cursorColumn = 1;
    dirty = true;
}

void ConsoleColour(int fg, int bg) {
    ConsoleStart();
    foreground = (unsigned char)(fg & 15);
    background = (unsigned char)(bg & 7);
}

void ConsoleLocate(int row, int column) {
    ConsoleStart();
    if (reporting) SendReportLine();
    cursorRow = row < 1 ? 1 : row > Rows ? Rows : row;
    cursorColumn = column < 1 ? 1 : column > Columns ? Columns : column;
    dirty = true;
}

void ConsolePrint(const std::string& text) {
    ConsoleStart();
    for (unsigned char c : text) PutCharacter(c);
    dirty = true;
}

void ConsolePrintLine(const std::string& text) { PrintLine(text.data(), text.size()); }

void ConsolePrintLineBytes(const char* text) { PrintLine(text, strlen(text)); }

void ConsoleBeginReport() {
    ConsoleStart();
    reporting = true;
    reportLength = 0;
}

void ConsoleAfterword(const std::string& text) {
    size_t length = std::min(text.size(), sizeof afterword - 2);
    memcpy(afterword, text.data(), length);
    if (length > 0 && afterword[length - 1] != '\n') afterword[length++] = '\n';
    afterword[length] = '\0';
}

ConsoleCell ConsoleCellAt(int row, int column) {
    if (row < 1 || row > Rows || column < 1 || column > Columns) return ConsoleCell{};
    return cells[row - 1][column - 1];
}

int ConsoleCursorRow() { return cursorRow; }
int ConsoleCursorColumn() { return cursorColumn; }

// --------------------------------------------------------- the real terminal
void ConsoleFlush() {
    if (!dirty) return;
    ConsoleStart();
    dirty = false;
    if (!drawing || suspended) return;

    Drawing& out = drawingOut;
    out.length = 0;
    out.Add("\x1b[?25l");
    bool full = !shownValid;
    int& fg = terminalFg;
    int& bg = terminalBg;
    if (full) {
        out.Add("\x1b[0;37;40m\x1b[2J");
        fg = 7;
        bg = 0;
        for (auto& row : shown)
            for (auto& cell : row) cell = ConsoleCell{' ', 7, 0};
    }
    int atRow = -1, atColumn = -1;  // the terminal's cursor, when known
    for (int r = 0; r < Rows; r++) {
        for (int c = 0; c < Columns; c++) {
            const ConsoleCell& cell = cells[r][c];
            if (SameCell(cell, shown[r][c])) continue;
            if (atRow != r || atColumn != c) AppendPlace(out, r + 1, c + 1);
            if (cell.foreground != fg || cell.background != bg) {
                fg = cell.foreground;
                bg = cell.background;
                AppendColour(out, fg, bg);
            }
            out.Add(Cp437Glyph(cell.character));
            shown[r][c] = cell;
            atRow = r;
            atColumn = c + 1;
            if (atColumn == Columns) atRow = -1;  // the terminal's pending wrap: place again
        }
    }
    shownValid = true;
    AppendPlace(out, cursorRow, cursorColumn);
    out.Add("\x1b[?25h");
    out.Send();
}

// The sysop's terminal rings its own bell (a Linux console beeps on it too);
// the screen is brought up to date first, so the beep comes with it.
void ConsoleBell() {
    ConsoleStart();
    if (!drawing || suspended) return;
    ConsoleFlush();
    WriteTerminal("\a");
}

void ConsoleRedrawAll() {
    ConsoleStart();
    shownValid = false;
    dirty = true;
    ConsoleFlush();
}

// While an outside program has the terminal nothing else is drawn and the
// next flush after it repaints everything; this row alone goes out now,
// with the cursor put back where the door had it and the colours reset.
void ConsoleDrawRowNow(int row) {
    ConsoleStart();
    if (!suspended) {
        ConsoleFlush();
        return;
    }
    if (!drawing || row < 1 || row > Rows) return;
    Drawing& out = drawingOut;
    out.length = 0;
    out.Add("\x1b[?25l");
    AppendPlace(out, row, 1);
    int fg = -1, bg = -1;
    for (const ConsoleCell& cell : cells[row - 1]) {
        if (cell.foreground != fg || cell.background != bg) {
            fg = cell.foreground;
            bg = cell.background;
            AppendColour(out, fg, bg);
        }
        out.Add(Cp437Glyph(cell.character));
    }
    out.Add("\x1b[0m");
    AppendPlace(out, cursorRow, cursorColumn);
    out.Add("\x1b[?25h");
    out.Send();
}

void ConsoleSuspend() {
    ConsoleStart();
    ConsoleFlush();
    if (suspended) return;
    if (drawing && terminalTouched) WriteTerminal("\x1b[0m\x1b[?25h");
    terminalFg = terminalBg = -1;
    KeyboardNormal();
    suspended = true;
}

void ConsoleResume() {
    ConsoleStart();
    if (!suspended) return;
    suspended = false;
    KeyboardRaw();
    ConsoleRedrawAll();
}

void ConsoleRestore() {
    if (!started) return;
    suspended = false;
    if (reporting) SendReportLine();
    reporting = false;
    ConsoleFlush();
    if (drawing && terminalTouched) WriteTerminal("\x1b[0m\x1b[?25h");
    terminalFg = terminalBg = -1;
    KeyboardNormal();
    started = false;
    // After the screen, on a line of its own: the cursor stands at column 1
    // of the row below the last line printed.
    if (afterword[0] != '\0' && !LineOnStandardError()) WriteAll(STDERR_FILENO, afterword, strlen(afterword));
    afterword[0] = '\0';
}

void ConsoleLeaveStandardIo() {
    // Nothing more is written: standard output now leads to the caller.
    KeyboardNormal();
    leftStandardIo = true;
    drawing = false;
    readingKeys = false;
    keyQueue.clear();
}

// ------------------------------------------------------------- the keyboard
int ConsoleKeyboardFd() {
    ConsoleStart();
    return (readingKeys && !keyboardGone && !suspended) ? STDIN_FILENO : -1;
}

bool ConsoleTakeKeyBytes() {
    if (ConsoleKeyboardFd() < 0) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    if (!(p.revents & POLLIN)) {
        keyboardGone = true;  // POLLHUP / POLLERR: the terminal is gone
        return false;
    }
    char bytes[64];
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) {
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) keyboardGone = true;
        return false;
    }
    // Like the PC's keyboard buffer, a full queue takes no more keys.
    size_t room = KeyQueueLimit - std::min(KeyQueueLimit, keyQueue.size());
    keyQueue.append(bytes, std::min(room, (size_t)n));
    lastKeyByteAt = NowMilliseconds();
    return true;
}

int ConsoleKeyWaitLimit() {
    if (!EscapePending()) return -1;
    long left = EscapeGraceMilliseconds - (NowMilliseconds() - lastKeyByteAt);
    return left < 0 ? 0 : (int)left + 1;
}

std::string ConsolePollKey() {
    ConsoleStart();
    ConsoleFlush();
    while (ConsoleTakeKeyBytes() && keyQueue.size() < KeyQueueLimit) {
    }
    return NextKey();
}
