// The program's entry.  "--help" and "--version" are answered here and end
// at once: a first word beginning with "--" can be neither a node number
// nor a configuration file a sysop would name, so no door run is lost.
// Every other command line goes to Main as it stands.
#include <cstdio>
#include <cstring>

#include "talvire.h"

static const char HelpText[] =
    "usage: talvire NODE DOOR          the caller picks a door from the catalogue\n"
    "       talvire NODE DOORCODE      the door with that code in the catalogue\n"
    "       talvire CONFIG-FILE DOOR|DOORCODE\n"
    "       talvire --help | --version\n"
    "\n"
    "Run by the BBS for one caller, in the directory that holds the catalogue\n"
    "TALVIXX.DAT and the node's configuration TALVIRE<NODE>.CFG (TALVIRE1.CFG\n"
    "when NODE is left out).  A first word of three characters or more is the\n"
    "path of the configuration file.  The caller's line comes from DOOR.SYS\n"
    "line 1 and TALVIRE_COM1 ... TALVIRE_COM4 (a device, or fd:N for a\n"
    "descriptor the BBS passes).  Every run ends with exit code 0.  When no\n"
    "terminal shows the console, its halt, stop and error lines also go to\n"
    "standard error (never when that is the caller's line).\n"
    "The sysop's guide is share/doc/talvire/sysop-guide.md where the door is\n"
    "installed (/usr/share/doc/talvire from the Debian package).\n";

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "--help") == 0) {
        fputs(HelpText, stdout);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
        printf("talvire %s\n", TalvireVersionText);
        return 0;
    }
    Main(argc, argv);
}
