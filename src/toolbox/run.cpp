// Outside programs as the door names them: a command tail's words, and a
// program named by its DOS name.
#include <string>

#include "platform.h"
#include "toolbox.h"

// The command tail split on blanks.  DOS's 126-character limit is not
// applied: the names in a tail are absolute host paths, often longer.
CommandWords TailWords(const std::string& tail) {
    CommandWords words;
    std::string word;
    for (char c : tail) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

uint16_t RunProgram(const std::string& program, const CommandWords& words, ProgramHandles& handles) {
    return ExecuteProgram(HostPath(program), words, handles);
}

uint16_t RunProgram(const std::string& program, const CommandWords& words) {
    ProgramHandles asTheDoorHas;
    return RunProgram(program, words, asTheDoorHas);
}
