// The files a scan makes, kept ready for the fault road.  A fault can end
// the door from a signal handler, where nothing may allocate or resolve a
// DOS name; so the scan's files are noted here as host paths in plain
// buffers the moment they are made, and forgotten the moment they are gone
// (a name left behind could by then be another node's file).
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"

namespace {

// PATH_MAX; a longer path is not kept (and so not removed on a fault).
constexpr size_t ScratchPathBytes = 4096;
char scratchPaths[ScratchSlotCount][ScratchPathBytes];

}  // namespace

void KeepScratchPath(ScratchSlot slot, const std::string& hostPath) {
    char* buffer = scratchPaths[slot];
    buffer[0] = '\0';
    if (hostPath.empty() || hostPath.size() >= ScratchPathBytes) return;
    // The terminator goes last, so that a fault meanwhile sees no half name.
    std::memcpy(buffer + 1, hostPath.data() + 1, hostPath.size() - 1);
    buffer[hostPath.size()] = '\0';
    buffer[0] = hostPath[0];
}

// Only lstat, unlink and rmdir: safe in a signal handler.  A file without
// write permission stands for the DOS read-only attribute and stays, as
// DeleteFileNamed keeps it.
void RemoveScratchPaths() {
    for (int slot = 0; slot < ScratchSlotCount; slot++) {
        const char* path = scratchPaths[slot];
        if (path[0] == '\0') continue;
        if (slot == ScratchArchiveDir) {
            rmdir(path);
        } else {
            struct stat st {};
            if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR)) unlink(path);
        }
        scratchPaths[slot][0] = '\0';
    }
}
