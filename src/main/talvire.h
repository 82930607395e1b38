// The program's spine: start-up, the main loop and the one error handler.
#pragma once

#include "faults.h"
#include "version.h"

// The program entry: argv joined with single spaces stands for the DOS
// command tail.  Never returns; the process always exits with code 0.
[[noreturn]] void Main(int argc, char** argv);

void StartSession();

// Prints the two fault lines, closes the port if it was opened, exits 0.
// Every lower level reaches it through RaiseError (faults.h); a fatal
// signal takes the same road in async-signal-safe calls instead, on the
// texts InstallErrorHandler builds beforehand (RouteMachineFaults).
[[noreturn]] void ErrorHandler(int errorNumber, int location);
// Makes ErrorHandler the fault route and sends every unexpected fault
// (fatal signals, std::terminate, a failed allocation) to it; Main calls it
// first thing.
void InstallErrorHandler();
