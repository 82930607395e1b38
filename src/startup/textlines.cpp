#include "faults.h"
#include "platform.h"
#include "startup.h"

std::vector<std::string> TextLines(const std::string& text, int most) {
    TextFile file;
    TextFromBytes(file, text);
    std::vector<std::string> lines;
    // A text in memory faults only when read past its end, which the test
    // before each line rules out.
    while (static_cast<int>(lines.size()) < most && !TextAtEnd(file, LocUnknown))
        lines.push_back(ReadTextLine(file, LocUnknown));
    return lines;
}
