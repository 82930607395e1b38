// Reading a ZMODEM session from the outside, the way the protocol driver's
// watchdog follows sz and the receiver without taking part.
//
// The sender's stream is read by its grammar, as a receiver reads it:
// outside a frame only a header start (ZPAD ZDLE and A, B or C) begins
// anything; after a header that carries data (ZSINIT, ZFILE, ZDATA,
// ZCOMMAND) come data subpackets, ZDLE-encoded, each ended only by ZDLE and
// ZCRCE, ZCRCG, ZCRCQ or ZCRCW and its CRC (two bytes after a header of
// kind A or B, four after C, escaped like the data).  Inside a subpacket a
// "*" is a byte of data like any other, whatever follows it.  The one
// exception is a sender that breaks off a subpacket to answer the
// receiver (a new ZDATA header after ZRPOS, ZFILE after ZSKIP): once the
// receiver has interrupted, a header whose CRC is right and whose type is
// a real frame type ends the subpacket, as the receiver, which hunts for
// headers after an error, reads it too.  When control characters are
// escaped (the receiver's ZRINIT has ESCCTL, or the sender's ZSINIT
// TESCCTL) a raw control character is line noise the receiver drops, and
// so does this reader; XON and XOFF are dropped always.
//
// The receiver's stream is read for headers (with their CRC) and for five
// CAN in a row, which cancel the session.
//
// Progress, for the watchdog, is only what new file data makes: data at
// offsets the sender has not sent before (data sent again after a ZRPOS
// moves nothing on until it passes the furthest offset sent), and the
// receiver acknowledging the file it was offered: a ZACK to an offset
// sent and not acknowledged before, a ZRPOS to the furthest offset sent
// (that is, all of it), and its last word on the file (ZRINIT after the
// file's ZEOF: taken whole; ZSKIP: declined), once for each file.  A ZRPOS
// to an offset below the furthest one sent is a retry, and the session's
// own exchanges (ZRINIT to ZRQINIT, ZACK to ZSINIT, ZFIN, a ZNAK) carry no
// file data: none of them is progress, so that a caller answering with
// valid headers and no receiver behind them never keeps a transfer alive.
//
// The files themselves: each ZFILE's name (from its subpacket) is the file
// offered now, counted once however often the sender repeats its ZFILE,
// and the receiver's last word on it tells whether it was taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum ZFrameType : int {
    ZRQINIT = 0, ZRINIT = 1, ZSINIT = 2, ZACK = 3, ZFILE = 4, ZSKIP = 5, ZNAK = 6, ZABORT = 7,
    ZFIN = 8, ZRPOS = 9, ZDATA = 10, ZEOF = 11, ZFERR = 12, ZCRC = 13, ZCHALLENGE = 14,
    ZCOMPL = 15, ZCAN = 16, ZFREECNT = 17, ZCOMMAND = 18, ZSTDERR = 19
};

const unsigned char ZPAD = '*', ZDLE = 0x18, CAN = 0x18;
const unsigned char ZCRCE = 'h', ZCRCG = 'i', ZCRCQ = 'j', ZCRCW = 'k';
// ZF0 flags: the receiver's ZRINIT (ESCCTL) and the sender's ZSINIT (TESCCTL)
// ask for every control character to be escaped.
const unsigned char ESCCTL = 0x40, TESCCTL = 0x40;

uint16_t ZCrc16(const unsigned char* p, size_t n, uint16_t crc = 0);
uint32_t ZCrc32(const unsigned char* p, size_t n, uint32_t crc = 0xFFFFFFFFu);

// One header, as read: its type, its four position bytes as an offset
// (ZP0 lowest), and whether its CRC was right.  ZF0, the first flag
// byte, is the highest of the four.
struct ZHeader {
    int type = -1;
    uint32_t pos = 0;
    char kind = 0;  // 'A' binary, CRC-16; 'B' hex, CRC-16; 'C' binary, CRC-32
    bool valid = false;
};
inline unsigned char ZFlags0(const ZHeader& h) { return static_cast<unsigned char>(h.pos >> 24); }

// The ZDLE decoding of binary headers, subpackets and their CRCs.
struct ZdleDecoder {
    bool escaped = false;  // the last byte taken was ZDLE
    int cans = 0;          // CAN in a row, the ZDLE that began them included
};
enum class ZdleStep { Nothing, Byte, FrameEnd, Cancel, Bad };
// Takes one byte of the line; *out gets the data byte (Byte) or the frame
// end character (FrameEnd).
ZdleStep ZdleFeed(ZdleDecoder& d, unsigned char c, bool controlsEscaped, unsigned char* out);

// Finds headers in a byte stream, one byte at a time.
struct ZHeaderReader {
    enum { Idle, Pad, PadZdle, Body } state = Idle;
    ZHeader header;
    ZdleDecoder zdle;
    int pendingNibble = -1;  // hex: the first digit of a pair
    unsigned char bytes[9] = {};
    size_t have = 0;
};
// True when `c` completes a header (valid or not): *out then holds it.
bool ZHeaderFeed(ZHeaderReader& r, unsigned char c, bool controlsEscaped, ZHeader* out);

// What became of the file offered last.
enum class ZFileState { None, Offered, Taken, Skipped };

// The watchdog's view of one session, both sides.
struct ZSession {
    bool controlsEscaped = false;

    // The sender's side.
    ZHeaderReader senderHeaders;
    bool inFrame = false;      // reading the subpackets after a data header
    int frameType = -1;        // the data header they follow
    bool crc32 = false;        // their CRC is four bytes
    int hexTrailer = 0;        // the CR and LF of a hex header still to come
    ZdleDecoder zdle;
    bool inCrc = false;        // reading the CRC after the frame end character
    unsigned char frameEnd = 0;
    size_t crcLeft = 0;
    uint32_t crcRunning = 0;   // over the subpacket so far
    uint32_t crcSent = 0;      // as the sender gave it
    uint64_t offset = 0;       // the file offset of the next data byte
    uint64_t furthest = 0;     // the furthest offset of this file sent so far
    bool interrupted = false;  // the receiver spoke while a subpacket ran
    std::string held;          // since then: bytes that may begin a header
    size_t subpackets = 0, badSubpackets = 0;  // for the tests: their CRCs checked
    bool senderCancelled = false;

    // The file being offered: its name, how many files have been offered
    // so far, how far the receiver has acknowledged its data, and what the
    // receiver did with it.
    std::string fileName;
    size_t filesOffered = 0;
    uint64_t acknowledged = 0;
    bool eofSent = false;  // its ZEOF has gone out
    ZFileState fileState = ZFileState::None;
    std::string fileInfo;  // the ZFILE subpacket so far

    // The receiver's side.
    ZHeaderReader receiverHeaders;
    int receiverCans = 0;
    bool receiverCancelled = false;
    std::string cancelReason;  // what the receiver did, for the sysop
};

// The sender's bytes, as they leave it; returns how many of them are file
// data at offsets not sent before.
size_t ZSenderBytes(ZSession& s, const unsigned char* data, size_t n);

enum class ZNews { Nothing, Progress, Cancelled };
// The receiver's bytes, as they arrive (telnet taken out): Progress when
// they hold an answer that moves the session on, Cancelled once they have
// cancelled the session (receiverCancelled, cancelReason).
ZNews ZReceiverBytes(ZSession& s, const unsigned char* data, size_t n);
