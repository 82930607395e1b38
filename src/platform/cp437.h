// Code page 437 as UTF-8: the glyph the PC's text screen shows for each of
// the 256 byte values (0 shows as a blank, 1 as a smiling face, 179 as a
// vertical frame line, ...).  Pure table; used by the console and by tests
// that read the console back.
#pragma once

const char* Cp437Glyph(unsigned char c);
