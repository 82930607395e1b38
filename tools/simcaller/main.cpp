// talvire-simcaller: the simulated RIPscrip caller as a program.
//
//   talvire-simcaller demo --door BUILD/talvire --driver BUILD/talvire-zmodem [--bps N] [--rtt MS]
//   talvire-simcaller node DIR [--driver PATH]
//   talvire-simcaller call NODE_DIR [--node N] [--door CODE] [--has DIR] [--keys KEYS] [--bps N] [--rtt MS]
//
// "demo" plays one whole call: it builds a sample node in a temporary
// directory (configuration, DOOR.SYS, a catalogue of three doors, an icon
// list, the icons and an information file), starts the door in catalogue
// mode on a pseudo-terminal line that the simulated caller serves, and has
// the caller pick a door, scan, choose the ZIP of the missing icons, receive
// it over ZMODEM, continue, come back to the list and quit.  The summary
// ends with a line beginning "--- Demo passed:" when the caller received the
// archive holding exactly the icons it lacked, byte for byte, and the
// program then exits 0.
//
// "node" writes the same sample node into DIR (made when missing) and
// exits, without a call: configuration line 9 names PATH, or the
// talvire-zmodem beside this program.
//
// "call" plays one call against a node the sysop built: NODE_DIR is the
// door's directory, holding the catalogue TALVIXX.DAT and TALVIRE<N>.CFG
// (node N, 1 unless --node gives another).  The door is the talvire beside
// this program, else the first on PATH; it runs in NODE_DIR as the BBS
// starts it, "talvire N DOOR" (the caller picks from the list), or
// "talvire N CODE" with --door CODE (that door alone), with the user's
// environment less any line or telnet setting: the call names the line of
// the port the door opens (TALVIRE_COM1, or TALVIRE_UART_<HEX> for a port
// given by address) as the caller's pseudo-terminal.  The protocol driver
// and archiver are the ones the configuration names.  The door reads the
// DOOR.SYS its configuration names; when the BBS has left none there (a
// BBS that writes it only for a call), one is written for the call (COM1:,
// a caller "TRIAL CALLER" at the highest level any door asks) and removed
// afterwards, unless it changed meanwhile.  Nothing else of the node is
// touched but by the door itself (its call log, its work files).
//
// The caller answers the door's file queries from a copy of the files in
// --has DIR (by default it has none) and receives into that copy, in a
// temporary directory that goes at the end.  It presses one key at each
// screen the door shows: without --keys the door's hot key at the door list
// (the first door of the list's first page open to the caller), S at the
// scanner menu, Z at the missing-icons choices, Enter at a closing screen,
// then Q at the door list (or scanner menu); --keys KEYS gives the keys one
// per screen instead, each character a key, "^M" Enter (any "^" and a
// letter a control key, "^^" a caret); a key that the missing-icons choices
// do not take is followed there by the next key.  When the keys run out the
// caller hangs up.
//
// "call" prints the call (the door's command line, the DOOR.SYS, the line,
// the driver, the caller's icons, the keys), then the account:
//
//   --- SCREEN: key K                    one line per screen, in order
//   --- The call took S seconds; the door ended with exit code N.
//   --- The door sent N bytes of RIPscrip to the caller and asked about N icon files.
//   --- The door's call log:             this call's lines of the door's log
//   --- The caller received:             each file, "NAME  SIZE bytes"
//   --- NAME holds:                      for an archive, each file in it
//   --- The call ended normally (the door's log: end quit).
//   --- The call did not end normally: WHY.
//
// and exits 0 when the door ended the call by itself with exit code 0 at an
// ordinary end (end normal, end quit, end abort) and every download was
// whole; 1 otherwise, or when the call cannot be played against NODE_DIR
// (the message says why); 2 for a usage error.
//
// For every command: the sysop's console is the user's own terminal when
// standard input and output are one; otherwise the console goes to a
// pseudo-terminal of its own and only the summary is printed.  With --bps N
// the caller's line carries N bit/s each way (10 bits a byte), ZMODEM
// included, as a modem line of that speed would.  With --rtt MS every answer
// and key of the caller reaches the door MS milliseconds after the caller
// sent it, in order, as over a line with that round trip; alone or with
// --bps.  Nothing is left behind: temporary directories are removed and
// every process the call started has ended.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "callcommands.h"
#include "playcall.h"
#include "version.h"

namespace {

const char* const UsageText =
    "usage: talvire-simcaller demo --door PATH --driver PATH [--bps N] [--rtt MS]\n"
    "       talvire-simcaller node DIR [--driver PATH]\n"
    "       talvire-simcaller call NODE_DIR [--node N] [--door CODE] [--has DIR] [--keys KEYS]\n"
    "                              [--bps N] [--rtt MS]\n";

const char* const HelpText =
    "\n"
    "  demo   a whole call against a sample node in a temporary directory\n"
    "  node   writes the sample node into DIR, without a call\n"
    "  call   a call against the node in NODE_DIR through the door installed:\n"
    "         --node N     the node's configuration TALVIRE<N>.CFG (default 1)\n"
    "         --door CODE  the door started for that door alone (default: the\n"
    "                      caller picks from the door list)\n"
    "         --has DIR    the icon files the caller has (default: none)\n"
    "         --keys KEYS  one key per screen (\"^M\" is Enter); default: the door's\n"
    "                      hot key, S, Z, Enter at each closing screen, then Q\n"
    "  --bps N   the line's speed in bit/s; --rtt MS  its round trip\n"
    "\n"
    "Exit codes: 0 the call went through its ordinary end, 1 it did not or could\n"
    "not be played, 2 usage error.\n";

int Usage() {
    fputs(UsageText, stderr);
    return ExitUsage;
}

// The driver built beside this program.
std::string DriverBesideThisProgram() {
    std::string dir = ThisProgramsDir();
    return dir.empty() ? std::string("talvire-zmodem") : dir + "/talvire-zmodem";
}

// A whole number above 0, else 0.
long PositiveNumber(const std::string& text) {
    char* end = nullptr;
    long value = strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value > 0 ? value : 0;
}

bool IsNodeNumber(const std::string& text) {
    return (text.size() == 1 || text.size() == 2) && strspn(text.c_str(), "0123456789") == text.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "help") == 0)) {
        printf("%s%s", UsageText, HelpText);
        return ExitDone;
    }
    if (argc < 2) return Usage();
    if (strcmp(argv[1], "--version") == 0) {
        printf("talvire-simcaller %s\n", TalvireVersionText);
        return 0;
    }
    const std::map<std::string, std::set<std::string>> commandOptions = {
        {"demo", {"--door", "--driver", "--bps", "--rtt"}},
        {"node", {"--driver"}},
        {"call", {"--node", "--door", "--has", "--keys", "--bps", "--rtt"}},
    };
    std::string command = argv[1];
    auto allowed = commandOptions.find(command);
    if (allowed == commandOptions.end()) return Usage();
    std::map<std::string, std::string> options;
    std::vector<std::string> words;
    for (int i = 2; i < argc; i++) {
        std::string word = argv[i];
        if (word.rfind("--", 0) != 0) {
            words.push_back(word);
        } else if (allowed->second.count(word) && i + 1 < argc && !options.count(word)) {
            options[word] = argv[++i];
        } else {
            return Usage();
        }
    }
    long bps = 0, roundTripMs = 0;
    if (options.count("--bps") && (bps = PositiveNumber(options["--bps"])) == 0) return Usage();
    if (options.count("--rtt") && (roundTripMs = PositiveNumber(options["--rtt"])) == 0) return Usage();

    if (command == "demo") {
        if (!words.empty() || !options.count("--door") || !options.count("--driver")) return Usage();
        return Demo(options["--door"], options["--driver"], bps, roundTripMs);
    }
    if (words.size() != 1) return Usage();
    if (command == "node")
        return WriteDemoNode(words[0], options.count("--driver") ? options["--driver"] : DriverBesideThisProgram());
    NodeCallOptions call;
    call.nodeDir = words[0];
    if (options.count("--node")) call.node = options["--node"];
    if (!IsNodeNumber(call.node)) {
        fprintf(stderr, "talvire-simcaller: --node takes a node number of one or two digits\n");
        return ExitUsage;
    }
    if (options.count("--door")) call.door = options["--door"];
    if (options.count("--has")) call.hasDir = options["--has"];
    call.keysGiven = options.count("--keys") > 0;
    call.keys = options["--keys"];
    call.bps = bps;
    call.roundTripMs = roundTripMs;
    return CallNode(call);
}
