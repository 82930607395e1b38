// The caller link: keys from either side, the carrier watch, temp file cleanup.
#pragma once

#include <string>

// One key: one character (upper-cased a-z) or NUL + scan code for a local
// extended key.  Never empty.  Ends the program if the carrier drops.
std::string GetKey();

// Returns while the carrier is present; otherwise ends the program in order.
void CheckCarrier();

// Deletes the scan's send list and scan copy if they exist, and the scan's
// archive directory (RemoveArchiveDir).
void RemoveTempFiles();

// The scan's directory for the archive of its missing icons (a host path in
// ArchiveDir).  RemoveArchiveDir removes it with what is in it, unless its
// transfer failed: ForgetArchiveDir then keeps the archive for the sysop,
// and no later scan builds into that directory or deletes it.
void RemoveArchiveDir();
void ForgetArchiveDir();

// Deletes the temporary files, resets the caller's RIP screen, closes the port.
void EndSession();

// Ends the process with exit code 0 (after putting the sysop's terminal back).
[[noreturn]] void EndProgram();
