// The commands of talvire-simcaller that play or prepare a call.
#pragma once

#include <string>

// Exit codes: the call went through its ordinary end (or the node was
// written); it went otherwise, or could not be played; the command line was
// wrong.
enum ExitCode { ExitDone = 0, ExitFailed = 1, ExitUsage = 2 };

// The sample node in a temporary directory and one whole call against it.
int Demo(const std::string& doorPath, const std::string& driverPath, long bps, long roundTripMs);
// The sample node written into `dir`, configuration line 9 naming `driver`.
int WriteDemoNode(const std::string& dir, const std::string& driver);

struct NodeCallOptions {
    std::string nodeDir;
    std::string node = "1";     // the door's first word: TALVIRE<N>.CFG
    std::string door = "DOOR";  // the door's second word: the list, or one door's code
    std::string hasDir;         // the caller's icons; "" none
    bool keysGiven = false;
    std::string keys;
    long bps = 0;
    long roundTripMs = 0;
};
// A call against the sysop's node in options.nodeDir.
int CallNode(const NodeCallOptions& options);
