// The fault road: the program's one numbering of errors and of the places
// they arise, and the way every unexpected fault reaches the door's error
// handler.
//
// The error handler belongs to the top of the program (it closes the
// caller's port, writes the call log, removes the scan's files), yet faults
// arise at every level, down to a failing read here in the platform.  So
// the top installs its handler as the fault route at start, and every lower
// level calls RaiseError, which never returns.
#pragma once

// Where a fault arose, printed by the error handler after " online ".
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
    ErrDivisionByZero = 11,
    ErrInternal = 51,
    ErrFileNotFound = 53,
    ErrDeviceIo = 57,
    ErrDiskFull = 61,
    ErrInputPastEnd = 62,
    ErrBadRecordNumber = 63,
    ErrBadFileName = 64,
    ErrPermissionDenied = 70,
    ErrDiskNotReady = 71,
    ErrPathFileAccess = 75,
    ErrPathNotFound = 76,
};

// The routine that ends the program on a fault; it never returns.
using FaultRoute = void (*)(int errorNumber, int location);
void InstallFaultRoute(FaultRoute route);

// Hands a fault to the installed route.  Without a route (a program that
// is not the door) the fault is written to standard error and the process
// ends with exit code 1: a fault is never a silent success.
[[noreturn]] void RaiseError(int errorNumber, int location);

// The route's first step.  It returns on the first fault; a later one (the
// route itself failing, or a fault after the orderly end has begun) ends
// the process at once with exit code 0, putting the sysop's terminal back
// once more.  Safe in a signal handler.
void BeginFaultRoad();
// The orderly end has begun: from now on a fault ends the process silently.
void MarkProgramEnding();

// Sends the machine's own faults down the fault road: a bad memory access,
// a bus error, an illegal instruction or an abort is error 51, an integer
// or floating division by zero 11, any other arithmetic fault 6, all at
// location 0.  The handlers run on a stack of their own (so that a stack
// overflow reaches them too); a fault whose handling itself hangs still
// ends the run, with exit code 0, after three seconds.
void RouteMachineFaults();
