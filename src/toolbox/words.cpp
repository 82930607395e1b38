#include <string>

#include "toolbox.h"

// Blanks that a word may begin with: they are kept as part of the word.
static bool IsWordBlank(char c) { return c == ' ' || c == '\t' || c == '\0'; }

// Takes the word that starts at the 1-based position: leading blanks belong
// to it, and it runs up to (not including) the next delimiter.  The position
// is left just after that delimiter, or just after the end of the text.
// When nothing but blanks is left the word is empty.
std::string NextWord(int& position, const std::string& text, const std::string& delimiters) {
    const size_t length = text.size();
    size_t start = position < 1 ? 0 : (size_t)position - 1;
    size_t at = start;
    while (at < length && IsWordBlank(text[at])) at++;
    if (at >= length) {
        position = (int)length + 1;
        return "";
    }
    while (at < length && delimiters.find(text[at]) == std::string::npos) at++;
    std::string word = text.substr(start, at - start);
    position = (int)(at < length ? at + 2 : length + 1);
    return word;
}
