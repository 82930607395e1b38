// Cutting a file name into drive, directory, name and extension.
#include <string>

#include "toolbox.h"

// "C:\ICONS\GAME.ZIP" gives "C:", "\ICONS\", "GAME" and ".ZIP".  Both "\"
// and "/" end a directory, since sysops on this system write either.  The
// extension runs from the first "." of the name to its end.
FileSpecParts SplitFileSpec(const std::string& fileName) {
    FileSpecParts parts;
    std::string rest = fileName;
    if (rest.size() >= 2 && rest[1] == ':') {
        parts.drive = rest.substr(0, 2);
        rest = rest.substr(2);
    }
    size_t lastSeparator = rest.find_last_of("\\/");
    if (lastSeparator != std::string::npos) {
        parts.directory = rest.substr(0, lastSeparator + 1);
        rest = rest.substr(lastSeparator + 1);
    }
    size_t dot = rest.find('.');
    if (dot != std::string::npos) {
        parts.name = rest.substr(0, dot);
        parts.extension = rest.substr(dot);
    } else {
        parts.name = rest;
    }
    return parts;
}
