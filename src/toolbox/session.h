// The session facts: everything the door knows about this run, filled in
// step by step during start-up and read by every later stage.  There is
// exactly one instance, `Session`; texts start empty and numbers at 0.
//
// Texts are byte strings in code page 437, compared exactly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "transfer.h"

struct SessionFacts {
    // The command line.
    std::string NodeOrPath;
    std::string DoorCode;

    // The configuration file.  ConfigItems[n] is line n (1 to 13); [0] unused.
    std::string ConfigFileName;
    std::array<std::string, 14> ConfigItems;
    std::string BbsType;          // line 1
    std::string IrqSetting;       // line 2
    std::string BaseAddressText;  // line 3
    std::string PortSpeed;        // line 4
    std::string MultiNodeFlag;    // line 5
    std::string DropFileDir;      // line 6
    std::string DropFileType;     // line 7
    std::string WorkDir;          // line 8
    std::string ProtocolDriver;   // line 9
    std::string ArchiverProgram;  // line 10
    std::string ArchiverOptions;  // line 11
    std::string QModemWarnFlag;   // line 12
    std::string BbsName;          // line 13, blanks at both ends removed

    // The caller, from DOOR.SYS.  DropLines[n] is line n (1 to 20).
    std::string DropFilePath;
    std::string WildcatNode;
    std::array<std::string, 21> DropLines;
    std::string CallerName;
    std::string ConnectSpeedText;
    int32_t CallerSecurity = 0;
    int32_t MinutesLeft = 0;

    // The caller's port.
    std::string PortText;
    int16_t PortNumber = 0;
    int16_t PortIrq = 0;
    bool PortOpened = false;  // OpenPort has been called; every way out closes it

    // The door catalogue and the chosen door.
    int16_t DoorCount = 0;
    std::string ChosenDoorCode;
    std::string DoorInfotxt;
    std::string IconListFile;
    std::string IconArchive;
    std::string IconDir;
    int16_t AskLimit = 0;
    std::array<std::string, 5> DoorInfoLines;  // slots 1 to 4; [0] unused, kept across doors

    // The caller's terminal.
    std::string TerminalSoftware;

    // The tallies of the current scan.
    int16_t FoundCount = 0;
    int16_t MissingCount = 0;
    std::string FoundText;
    std::string MissingText;
    int16_t IconTotal = 0;
    std::string IconTotalText;

    // The scan's two temporary files; they keep the last scan's names.
    std::string ScanCopyName;
    std::string SendListName;
    // The scan's own directory (a host path) for the archive of its missing
    // icons while a "Z" delivery builds and sends it; empty otherwise, and
    // after a failed transfer, whose archive stays there untouched.
    std::string ArchiveDir;
    // The files of the protocol driver's run now going on, or of the last
    // one, as the driver reported them (empty when it reported nothing).
    std::vector<TransferFile> TransferFiles;

    // Built once by Main before anything is sent: LF CR, and ESC.
    std::string LineEnd;
    std::string Esc;
};

extern SessionFacts Session;
