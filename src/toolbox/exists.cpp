// FileExists: a directory search for a DOS file name.
#include <string>

#include "platform.h"
#include "toolbox.h"

// The search never opens the file and does not care about its permissions;
// directories are not files.
bool FileExists(const std::string& name) {
    if (name.empty()) return false;
    return IsFileAt(HostPath(name));
}
