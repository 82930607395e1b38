#include "cp437.h"
// Placeholder until the table lands.
const char* Cp437Glyph(unsigned char) { return "?"; }
