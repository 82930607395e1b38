// The scan's two temporary files: their names, claimed against other nodes.
#include <cstdlib>
#include <string>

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
    return FileExists(candidate) || FileExists(candidate + ScanCopyExtension) ||
           FileExists(candidate + SendListExtension);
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

// The names of one scan's scan copy and send list.  Nodes that share a work
// directory run at the same time, so between UniqueName's test and this
// node's first write another node may pick the same digits; each name is
// therefore claimed by creating it exclusively, and a lost claim picks new
// digits.  The scan then writes only into files that it created itself.
void MakeTempFileNames() {
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string directory = Session.WorkDir;
        Session.ScanCopyName = UniqueName(directory) + ScanCopyExtension;
        Session.SendListName = UniqueName(directory) + SendListExtension;
        // A name that cannot be made at all is left to the normal road,
        // which reports it.
        Claim scanCopy = ClaimNewFile(HostPath(Session.ScanCopyName));
        if (scanCopy == Claim::Taken) continue;
        if (scanCopy == Claim::Failed) return;
        Claim sendList = ClaimNewFile(HostPath(Session.SendListName));
        if (sendList != Claim::Taken) {
            KeepScratchPath(ScratchScanCopy, AbsoluteHostPath(Session.ScanCopyName));
            if (sendList == Claim::Claimed) KeepScratchPath(ScratchSendList, AbsoluteHostPath(Session.SendListName));
            return;
        }
        DiscardFile(HostPath(Session.ScanCopyName));
    }
}
