#include <string>

#include "toolbox.h"

static bool IsBlankOrNul(char c) { return c == ' ' || c == '\0'; }

std::string TrimBlanks(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && IsBlankOrNul(text[first])) first++;
    while (last > first && IsBlankOrNul(text[last - 1])) last--;
    return text.substr(first, last - first);
}

std::string TrimSpaces(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string TrimTrailingSpaces(const std::string& text) {
    size_t last = text.find_last_not_of(' ');
    return last == std::string::npos ? "" : text.substr(0, last + 1);
}

std::string UpperCaseLetters(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string DecimalText(long value) { return std::to_string(value); }

// A number within a console line: sign position (blank or minus), digits,
// one trailing blank.
std::string SignedNumberForm(long value) {
    if (value < 0) return "-" + std::to_string(-value) + " ";
    return " " + std::to_string(value) + " ";
}
