// The scan's two temporary files: their names, claimed against other nodes.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "faults.h"
#include "platform.h"
#include "scan.h"
#include "session.h"
#include "toolbox.h"

// A candidate is taken when any file a scan could make from it exists: the
// bare name, or the name with either extension.  Testing the bare name
// alone let one node pick digits whose ".TMP" or ".LST" another node
// sharing the work directory already had, and then overwrite and delete it.
static bool CandidateTaken(const std::string& candidate) {
    return FileExists(candidate) || FileExists(candidate + ".TMP") || FileExists(candidate + ".LST");
}

std::string UniqueName(std::string& directory) {
    if (!directory.empty() && directory.back() != '\\') directory += '\\';
    // The start number is the low word of the tick count read as a signed
    // number, made positive: 0 to 32768.
    int16_t lowWord = static_cast<int16_t>(BiosTickCount() & 0xFFFFu);
    long n = std::labs(static_cast<long>(lowWord));
    for (;;) {
        std::string candidate = directory + std::to_string(n);
        n++;
        if (!CandidateTaken(candidate)) return candidate;
    }
}

// Creates an empty file that must not exist yet.  1: created; 0: someone
// else has that name; -1: it cannot be created at all (left to the normal
// road, which reports it).
static int ClaimFileName(const std::string& dosName) {
    int fd = open(HostPath(dosName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        close(fd);
        return 1;
    }
    return errno == EEXIST ? 0 : -1;
}

// The names of one scan's scan copy and send list.  Nodes that share a work
// directory run at the same time, so between UniqueName's test and this
// node's first write another node may pick the same digits; each name is
// therefore claimed by creating it exclusively, and a lost claim picks new
// digits.  The scan then writes only into files that it created itself.
void MakeTempFileNames() {
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string directory = Session.WorkDir;
        Session.ScanCopyName = UniqueName(directory) + ".TMP";
        Session.SendListName = UniqueName(directory) + ".LST";
        int scanCopy = ClaimFileName(Session.ScanCopyName);
        if (scanCopy == 0) continue;
        if (scanCopy < 0) return;
        int sendList = ClaimFileName(Session.SendListName);
        if (sendList != 0) {
            KeepScratchPath(ScratchScanCopy, AbsoluteHostPath(Session.ScanCopyName));
            if (sendList > 0) KeepScratchPath(ScratchSendList, AbsoluteHostPath(Session.SendListName));
            return;
        }
        unlink(HostPath(Session.ScanCopyName).c_str());
    }
}
