// One call of the simulated RIP caller against a door on a node directory,
// shared by the demo (its own sample node) and by `call` (the sysop's node):
// the caller's line, the door's run, the keys pressed at each screen the
// door shows, the end of every process of the call, and the account of what
// the caller got.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The screens the caller tells apart by what the door sends for them.
enum class Screen { DoorList, ScannerMenu, MissingChoices, AllPresent, Decompress };
const char* ScreenName(Screen screen);

// Which key the caller presses at each screen.  Given keys are pressed one
// per screen in order (at the missing-icons choices, a key the door does not
// take is followed by the next one at once); when they run out the caller
// hangs up.  Without given keys: `hotKey` at the first door list, S at the
// first scanner menu, Z at the missing-icons choices, Enter at a closing
// screen, and Q at any later door list or scanner menu.
struct KeyPlan {
    bool given = false;
    std::vector<std::string> keys;
    std::string hotKey;
};
// Keys as the sysop writes them: each character is one key, "^M" (or any
// "^" and a letter) a control key, "^^" the caret itself.  false with the
// fault in `bad`.
bool ParseKeys(const std::string& text, std::vector<std::string>& keys, std::string& bad);
// A key as ParseKeys takes it ("^M" for a carriage return).
std::string ShownKey(const std::string& key);
// The plan in a sentence, for the account.
std::string PlanText(const KeyPlan& plan);

struct CallSetup {
    std::string doorProgram;               // an absolute path
    std::vector<std::string> doorWords;    // the door's command line after its name
    std::string nodeDir;                   // the door's current directory
    std::vector<std::string> environment;  // the door's environment, less its line
    std::string lineSetting;               // names the line for the door's port; "" none
    std::string diskDir;                   // the caller's disk: answers and downloads
    std::string logPath;                   // the call log the door appends to
    uintmax_t logFrom = 0;                 // its size before the call
    KeyPlan plan;
    long bps = 0;                          // the line's speed; 0 as fast as it goes
    long roundTripMs = 0;
};

struct CallOutcome {
    std::vector<std::string> steps;    // one per screen: "door list: key D"
    std::string failure;               // why the call went wrong; "" when it did not
    bool doorEndedItself = false;      // not hung up on, not killed
    int exitCode = -1;                 // the door's; -1 when it had to be killed
    double seconds = 0;
    size_t leftOver = 0;               // processes of the call still running at its end
    std::string sent;                  // what the door sent (ZMODEM excluded)
    std::vector<int> transfers;        // rz's exit code for each download
    std::vector<std::string> logLines; // the door's call log lines of this call
    std::string logEnd;                // the event of its "end" line, without "end "
    bool live = false;                 // the sysop's console was this terminal
};

// Plays the call: the door's console is this terminal when standard input
// and output are one, else a pseudo-terminal of its own whose output is
// dropped.  Every process of the call has ended when it returns.  SIGINT,
// SIGTERM and SIGHUP while it runs hang the caller up.
CallOutcome PlayCall(const CallSetup& setup);

struct FileFacts {
    uintmax_t size = 0;
    std::string bytes;
};
using Files = std::map<std::string, FileFacts>;
// The regular files directly in `dir`, by name.
Files DiskContents(const std::string& dir);
// Whether a name is that of an archive the door sends (.ZIP or .ARJ).
bool IsArchiveName(const std::string& name);
// Unpacks an archive with 7-Zip into `into` (made when missing); false when
// 7-Zip cannot.
bool UnpackArchive(const std::string& archive, const std::string& into);
// Runs 7-Zip with these arguments, its output dropped; its exit code.
int Run7z(const std::vector<std::string>& args);

// Prints the account of the call: the screens and keys, the time and the
// door's exit code, the door's log lines, each file the caller received
// (new or changed since `before`) with its size and, for an archive, the
// files it holds (unpacked under `scratch`).  Returns the files received.
Files PrintCallAccount(const CallOutcome& outcome, const Files& before, const std::string& diskDir,
                       const std::string& scratch);
// Empty when the call went through its ordinary end (the door ended by
// itself with exit code 0 at the end of a session, quit or abort, every
// download whole); else what went otherwise.
std::string CallFault(const CallOutcome& outcome);

// A new directory under $TMPDIR (or /tmp) named PREFIX-XXXXXX; "" on failure.
std::string MakeScratchDir(const std::string& prefix);
// The directory this program was started from ("" when unknown).
std::string ThisProgramsDir();
