// RIPscrip terminal support: detection and the scan status display.
#pragma once

#include <cstdint>

void DetectRipTerminal();

void ShowStatusScene();
void DrawLocalStatusBox();
void DrawProgressBar(int16_t current, int16_t low, int16_t high);
void ShowScanResult(int16_t sizeResult, int16_t dateResult);
