// Copying a file by its DOS names.
#include <string>

#include "faults.h"
#include "platform.h"
#include "toolbox.h"

static bool UsableName(const std::string& name) {
    return !name.empty() && name.size() <= LongestDosFileName;
}

// DOS judged the destination's name only once the source had opened, so a
// source that cannot be read is reported first.
CopyResult CopyFile(const std::string& source, const std::string& destination, int bufferSize) {
    if (!UsableName(source)) {
        CopyResult refused;
        refused.ok = false;
        refused.errorNumber = ErrBadFileName;
        refused.indicator = 1;
        return refused;
    }
    return CopyFileContents(HostPath(source), UsableName(destination) ? HostPath(destination) : "",
                            bufferSize);
}
