// The program's spine: start-up, the orderly end and the one error handler.
#pragma once

#include <string>

// The version the door shows on the console, on its greeting and credits.
inline constexpr char TalvireVersionText[] = "3.02";

// Where a fault arose, printed by ErrorHandler after " online ".
enum FaultLocation {
    LocUnknown = 0,
    LocMain = 1,
    LocConfiguration = 2,
    LocDropFile = 3,
    LocCatalogue = 4,
    LocPort = 5,
    LocLink = 6,
    LocDetect = 7,
    LocStatus = 8,
    LocDoorMenu = 9,
    LocScannerMenu = 10,
    LocDoorInfo = 11,
    LocScan = 12,
    LocDelivery = 13,
    LocIconFiles = 14,
    LocPlatform = 15,
};

// Error numbers, one numbering for the whole program.
enum ErrorNumber {
    ErrIllegalFunctionCall = 5,
    ErrOverflow = 6,
    ErrOutOfMemory = 7,
    ErrFileNotFound = 53,
    ErrDeviceIo = 57,
    ErrDiskFull = 61,
    ErrInputPastEnd = 62,
    ErrBadFileName = 64,
    ErrPermissionDenied = 70,
    ErrDiskNotReady = 71,
    ErrPathFileAccess = 75,
    ErrPathNotFound = 76,
};

// The program entry: argv joined with single spaces stands for the DOS
// command tail.  Never returns; the process always exits with code 0.
[[noreturn]] void Main(int argc, char** argv);

void StartSession();

// Prints the two fault lines, closes the port if it was opened, exits 0.
[[noreturn]] void ErrorHandler(int errorNumber, int location);
// Routes every unexpected fault (fatal signals, std::terminate, a failed
// allocation) to ErrorHandler; Main calls it first thing.
void InstallErrorHandler();

// Deletes the temporary files, resets the caller's RIP screen, closes the port.
void EndSession();

// Ends the process with exit code 0 (after putting the sysop's terminal back).
[[noreturn]] void EndProgram();

// The end of a coded start-up halt, once its sound has played and its lines
// are printed: " Program halted :" + code in colour 7, 54 ticks, the end.
[[noreturn]] void HaltWithCode(const std::string& code);
