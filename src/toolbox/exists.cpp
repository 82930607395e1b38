#include <sys/stat.h>

#include "platform.h"
#include "toolbox.h"

// A directory search: stat never opens the file and does not care about
// its permissions; directories are not files.
bool FileExists(const std::string& name) {
    if (name.empty()) return false;
    struct stat st {};
    if (stat(HostPath(name).c_str(), &st) != 0) return false;
    return !S_ISDIR(st.st_mode);
}
