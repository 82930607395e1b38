// Numbers held in text: configuration items, DOOR.SYS lines, catalogue
// fields and file-query replies all go through ReadNumber, and a number that
// is kept as an integer through NumberToInt16 / NumberToInt32.
#include <cmath>
#include <cstdlib>
#include <string>

#include "faults.h"
#include "toolbox.h"

static bool IsNumberBlank(char c) { return c == ' ' || c == '\t' || c == '\0'; }
static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips the blanks in front, then takes the longest beginning of the rest
// that forms a decimal number: sign, digits, a decimal point, an exponent
// (E or D, either case, with its own sign).  Anything after it is ignored;
// a text with no digits in that place reads as 0.
double ReadNumber(const std::string& text) {
    size_t at = 0, length = text.size();
    while (at < length && IsNumberBlank(text[at])) at++;

    std::string number;
    if (at < length && (text[at] == '+' || text[at] == '-')) number += text[at++];
    bool anyDigit = false;
    while (at < length && IsDigit(text[at])) { number += text[at++]; anyDigit = true; }
    if (at < length && text[at] == '.') {
        number += text[at++];
        while (at < length && IsDigit(text[at])) { number += text[at++]; anyDigit = true; }
    }
    if (!anyDigit) return 0;

    // The exponent counts only when at least one digit follows its letter
    // (and sign); "12E" and "12E+" read as 12.
    if (at < length && (text[at] == 'E' || text[at] == 'e' || text[at] == 'D' || text[at] == 'd')) {
        size_t mark = at + 1;
        std::string exponent = "e";
        if (mark < length && (text[mark] == '+' || text[mark] == '-')) exponent += text[mark++];
        if (mark < length && IsDigit(text[mark])) {
            while (mark < length && IsDigit(text[mark])) exponent += text[mark++];
            number += exponent;
        }
    }
    return std::strtod(number.c_str(), nullptr);
}

// Nearest whole number, halves to the even neighbour; outside [low, high]
// (or not a number at all) is an overflow.
static bool RoundsInto(double value, double low, double high) {
    if (std::isnan(value)) return false;
    double whole = std::nearbyint(value);  // the default rounding: halves to even
    return whole >= low && whole <= high;
}

static double RoundedInRange(double value, double low, double high, int location) {
    if (!RoundsInto(value, low, high)) RaiseError(ErrOverflow, location);
    return std::nearbyint(value);
}

bool FitsInt16(double value) { return RoundsInto(value, -32768.0, 32767.0); }
bool FitsInt32(double value) { return RoundsInto(value, -2147483648.0, 2147483647.0); }

int16_t NumberToInt16(double value, int location) {
    return (int16_t)RoundedInRange(value, -32768.0, 32767.0, location);
}

int32_t NumberToInt32(double value, int location) {
    return (int32_t)RoundedInRange(value, -2147483648.0, 2147483647.0, location);
}
