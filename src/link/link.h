// The caller link: keys from either side, the carrier watch, temp file cleanup.
#pragma once

#include <string>

// One key: one character (upper-cased a-z) or NUL + scan code for a local
// extended key.  Never empty.  Ends the program if the carrier drops.
std::string GetKey();

// Returns while the carrier is present; otherwise ends the program in order.
void CheckCarrier();

// Deletes the scan's send list and scan copy if they exist.
void RemoveTempFiles();
