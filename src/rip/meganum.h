// The two-digit base-36 MegaNum text of a number, for RIPscrip parameters.
#pragma once

#include <cstdint>
#include <string>

std::string MegaNum(int16_t n);
