// Telnet for a line on which the BBS left the caller's telnet session
// running: the bytes between the caller's client and a program that wants
// plain 8-bit data.
//
// The codec is pure: no I/O, no globals, no allocation but the strings it
// is handed.  One TelnetCodec per connection and direction of reading; it
// keeps everything that must survive from one read to the next (a command
// split across reads, the state of every option).  Both the door's serial
// kit and the protocol driver use it; a program links src/platform/telnet.cpp
// alone and includes this header from src/platform.
//
// Reading: TelnetDecode takes the bytes as received, keeps the data bytes
// and appends to `reply` what must go back to the client at once (unescaped:
// send it as it stands).  On the data:
//   IAC IAC            one data byte 0xFF
//   CR NUL             CR (while the client has not agreed to send binary;
//                      in binary mode every byte after IAC handling is data)
//   IAC WILL/WONT/DO/DONT option, IAC SB ... IAC SE, and every other IAC
//   command            consumed
// Options: the client may enable BINARY (0) and SUPPRESS-GO-AHEAD (3) on
// either side, and ECHO (1) on ours (a BBS runs in character mode with the
// far side echoing: refusing it would turn on the client's local echo, and
// every key would show on the caller's screen); every other offer is
// refused (WILL -> DONT, DO -> WONT).  Options follow RFC 1143: an offer
// that is already in force is not answered, and the answer to a request of
// ours is not answered again, so the two sides never loop.
//
// Writing: TelnetEscape doubles every 0xFF; nothing else changes (the
// codec asks for BINARY both ways, so CR needs no NUL after it).
//
// TelnetOpening appends the requests a program makes once at the start
// (WILL BINARY, DO BINARY, WILL SUPPRESS-GO-AHEAD, DO SUPPRESS-GO-AHEAD) and
// marks them as asked, so that the client's answers are taken silently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class TelnetAgreement : uint8_t { No, Yes, Asked };

struct TelnetCodec {
    enum class Phase : uint8_t { Data, AfterCr, Command, Option, Sub, SubCommand };
    Phase phase = Phase::Data;
    uint8_t verb = 0;                  // WILL, WONT, DO or DONT waiting for its option
    TelnetAgreement ours[256] = {};    // options on the program's side (DO / DONT)
    TelnetAgreement theirs[256] = {};  // options on the client's side (WILL / WONT)
};

constexpr unsigned char TelnetIac = 255, TelnetDont = 254, TelnetDo = 253, TelnetWont = 252,
                        TelnetWill = 251, TelnetSb = 250, TelnetSe = 240;
constexpr unsigned char TelnetBinary = 0, TelnetEcho = 1, TelnetSuppressGoAhead = 3;

// Decodes `count` received bytes in place: the data bytes end up at the
// front of `bytes`, in order; returns how many there are.
size_t TelnetDecode(TelnetCodec& codec, char* bytes, size_t count, std::string& reply);

// Appends `count` bytes to `out` with every 0xFF doubled.
void TelnetEscape(const char* bytes, size_t count, std::string& out);

// Appends the opening requests to `out` (see above).
void TelnetOpening(TelnetCodec& codec, std::string& out);

// What was agreed, so that a program the door hands its line to (the
// protocol driver) goes on with the same session instead of assuming it:
// "door:" and the options in force on the door's side, then " caller:" and
// those in force on the client's, each a list of option numbers joined by
// ",", e.g. "door:0,1,3 caller:0,3".  TelnetTakeAgreement sets a fresh
// codec's options to exactly those of such a text (every other option off)
// and gives false, changing nothing, for a text not of that form.
std::string TelnetAgreementText(const TelnetCodec& codec);
bool TelnetTakeAgreement(TelnetCodec& codec, const std::string& text);
