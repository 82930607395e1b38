// Line speeds in bits per second, any rate the device takes.
//
// termios.h knows only the fixed B300 ... B921600 codes; the kernel's
// termios2 (TCGETS2 / TCSETS2 with BOTHER) carries the rate itself, so a
// UART is set to 14 400 or 28 800 bit/s through it.  Kept in a file of its
// own (linespeed.cpp) because <asm/termbits.h> and <termios.h> declare the
// same names and cannot meet in one translation unit.
#pragma once

#include <cstdint>

// A line's speed as the kernel holds it: the speed bits of c_cflag (input
// and output) and the rates in bits per second.
struct LineSpeeds {
    bool known = false;
    uint32_t speedBits = 0;
    uint32_t input = 0, output = 0;
};

// TCGETS2; `known` stays false on a device without termios2.
LineSpeeds ReadLineSpeeds(int fd);
// Both directions at `bitsPerSecond` (BOTHER); returns the output rate the
// device then reports (0 when it refused the request).
uint32_t SetAnyLineSpeed(int fd, uint32_t bitsPerSecond);
// Puts back speeds read by ReadLineSpeeds, the rest of the modes untouched.
bool RestoreLineSpeeds(int fd, const LineSpeeds& speeds);
