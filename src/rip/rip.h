// RIPscrip terminal support: detection and the scan status display.
#pragma once

#include <cstdint>

void DetectRipTerminal();
// The RIPscrip text sent to a QModem Pro caller when the sysop asks for the
// warning (configuration line 12), from the door's directory; without it a
// Continue button of the door's own is sent.
inline constexpr char QModemWarningFile[] = "QMPWARN.RIP";

void ShowStatusScene();
void DrawLocalStatusBox();
void DrawProgressBar(int16_t current, int16_t low, int16_t high);
void ShowScanResult(int16_t sizeResult, int16_t dateResult);
