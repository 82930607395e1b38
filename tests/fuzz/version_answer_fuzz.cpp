// The terminal's answer to the version query, as the caller's line brings
// it: collected, named, and for QModem Pro (when the sysop asks for it) the
// warning and its choice.  The first byte sets the sysop's options and the
// time of day (so that the wait also crosses midnight); the rest is the line.
#include <cstdlib>

#include "fuzz_support.h"
#include "platform.h"
#include "rip.h"
#include "session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterFuzzDirectory();
    if (size == 0) return 0;
    Session = SessionFacts{};
    Session.LineEnd = "\n\r";
    Session.Esc = "\x1b";
    Session.QModemWarnFlag = (data[0] & 1) ? "Y" : "N";
    if (data[0] & 2) setenv("TALVIRE_NO_RIP_OFF", "Y", 1);
    else unsetenv("TALVIRE_NO_RIP_OFF");
    long start = (data[0] & 4) ? 86400L * 1000 - 1500 : 12L * 3600 * 1000;
    FeedLine(std::string(reinterpret_cast<const char*>(data + 1), size - 1), start);
    bool ended = false;
    try {
        DetectRipTerminal();
    } catch (const DoorEnded&) {
        ended = true;
    }
    const std::string& software = Session.TerminalSoftware;
    Require(software.empty() || software == "Unknown?" || software.rfind("RIPterm ver", 0) == 0 ||
                software.rfind("QModem Pro ver", 0) == 0,
            "a terminal name the door knows");
    Require(software.size() <= 20, "a short terminal name");
    // A terminal that answers is never turned away unless its caller
    // chose to leave or hung up.
    if (!ended) Require(LineSent().find("\x1b[2!") != std::string::npos, "RIPscrip switched on");
    return 0;
}
