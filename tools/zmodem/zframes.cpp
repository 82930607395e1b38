// Reading a ZMODEM session from the outside (zframes.h says by which rules).
#include "zframes.h"

namespace {

const unsigned char XON = 0x11, XOFF = 0x13;

bool IsFlowControl(unsigned char c) { return (c & 0x7F) == XON || (c & 0x7F) == XOFF; }
// What escaping control characters covers: 0x00-0x1F and 0x80-0x9F.
bool IsControl(unsigned char c) { return (c & 0x60) == 0; }

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint32_t LittleEndian(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Back to hunting, or to a new header's first ZPAD.
void Abandon(ZHeaderReader& r, unsigned char c) { r.state = c == ZPAD ? ZHeaderReader::Pad : ZHeaderReader::Idle; }

void Finish(ZHeaderReader& r, ZHeader* out) {
    r.state = ZHeaderReader::Idle;
    ZHeader h = r.header;
    h.type = r.bytes[0];
    h.pos = LittleEndian(r.bytes + 1);
    if (h.kind == 'C') h.valid = ~ZCrc32(r.bytes, 5) == LittleEndian(r.bytes + 5);
    else h.valid = ZCrc16(r.bytes, 5) == (r.bytes[5] << 8 | r.bytes[6]);
    *out = h;
}

// ------------------------------------------------------------ the sender

void ResetSubpacket(ZSession& s) {
    s.zdle = {};
    s.inCrc = false;
    s.crcLeft = 0;
    s.crcSent = 0;
    s.crcRunning = s.crc32 ? 0xFFFFFFFFu : 0;
}

void EndFrame(ZSession& s) {
    s.inFrame = false;
    s.interrupted = false;
    s.senderHeaders = {};
}

// A header the sender sent, valid.
void TakeSenderHeader(ZSession& s, const ZHeader& h) {
    bool carriesData = false;
    switch (h.type) {
    case ZSINIT:
        if (ZFlags0(h) & TESCCTL) s.controlsEscaped = true;
        carriesData = true;
        break;
    case ZFILE:
        s.offset = s.furthest = 0;  // a new file, or the same one offered again
        s.fileInfo.clear();
        carriesData = true;
        break;
    case ZDATA:
        s.offset = h.pos;
        carriesData = true;
        break;
    case ZCOMMAND: carriesData = true; break;
    case ZEOF: s.eofSent = s.fileState == ZFileState::Offered; break;
    default: break;
    }
    EndFrame(s);
    if (!carriesData) return;
    s.inFrame = true;
    s.frameType = h.type;
    s.crc32 = h.kind == 'C';
    s.hexTrailer = h.kind == 'B' ? 2 : 0;
    ResetSubpacket(s);
}

// A ZFILE's subpacket holds the file's name up to a NUL, then its size and
// dates.  The same name offered again before the receiver's last word on
// it is the same file: the sender repeats its ZFILE until it is answered.
const size_t LongestFileInfo = 1024;

void TakeFileInfo(ZSession& s) {
    std::string name = s.fileInfo.substr(0, s.fileInfo.find('\0'));
    if (name == s.fileName && s.fileState == ZFileState::Offered) return;
    s.fileName = name;
    s.filesOffered++;
    s.fileState = ZFileState::Offered;
    s.acknowledged = 0;
    s.eofSent = false;
}

void AddToCrc(ZSession& s, unsigned char b) {
    if (s.crc32) s.crcRunning = ZCrc32(&b, 1, s.crcRunning);
    else s.crcRunning = ZCrc16(&b, 1, static_cast<uint16_t>(s.crcRunning));
}

void EndSubpacket(ZSession& s) {
    uint32_t expected = s.crc32 ? ~s.crcRunning : s.crcRunning;
    s.subpackets++;
    if (expected != s.crcSent) s.badSubpackets++;
    else if (s.frameType == ZFILE) TakeFileInfo(s);
    unsigned char end = s.frameEnd;
    ResetSubpacket(s);
    if (end == ZCRCE || end == ZCRCW) EndFrame(s);
}

// One byte of a subpacket or of its CRC.
void DataByte(ZSession& s, unsigned char c, size_t* fresh) {
    unsigned char b = 0;
    switch (ZdleFeed(s.zdle, c, s.controlsEscaped, &b)) {
    case ZdleStep::Nothing: return;
    case ZdleStep::Cancel:
        s.senderCancelled = true;
        EndFrame(s);
        return;
    case ZdleStep::Bad:
        if (s.inCrc) s.crcSent = ~0u;  // the receiver will not take this subpacket
        return;
    case ZdleStep::FrameEnd:
        if (s.inCrc) {
            s.crcSent = ~0u;
            return;
        }
        s.inCrc = true;
        s.frameEnd = b;
        s.crcLeft = s.crc32 ? 4 : 2;
        AddToCrc(s, b);
        return;
    case ZdleStep::Byte: break;
    }
    if (s.inCrc) {
        size_t index = (s.crc32 ? 4 : 2) - s.crcLeft;
        if (s.crc32) s.crcSent |= static_cast<uint32_t>(b) << (8 * index);  // lowest byte first
        else s.crcSent = s.crcSent << 8 | b;                                 // highest byte first
        if (--s.crcLeft == 0) EndSubpacket(s);
        return;
    }
    AddToCrc(s, b);
    if (s.frameType == ZFILE && s.fileInfo.size() < LongestFileInfo) s.fileInfo += static_cast<char>(b);
    if (s.frameType != ZDATA) return;
    if (s.offset >= s.furthest) {
        (*fresh)++;
        s.furthest = s.offset + 1;
    }
    s.offset++;
}

enum class Candidate { Pending, Header, NotHeader };

// A header as a sender writes it takes at most 22 bytes (two ZPAD, ZDLE, C
// and nine bytes, each escaped); beyond this, flow control and noise
// included, it is none.
const size_t LongestHeader = 32;

// Whether the held bytes begin with a whole valid header (`used` bytes).
Candidate HeaderAtStart(const std::string& held, bool controlsEscaped, ZHeader* h, size_t* used) {
    if (held.empty() || static_cast<unsigned char>(held[0]) != ZPAD) return Candidate::NotHeader;
    if (held.size() > LongestHeader) return Candidate::NotHeader;
    ZHeaderReader r;
    for (size_t i = 0; i < held.size(); i++) {
        auto before = r.state;
        if (ZHeaderFeed(r, static_cast<unsigned char>(held[i]), controlsEscaped, h)) {
            *used = i + 1;
            return h->valid && h->type <= ZSTDERR ? Candidate::Header : Candidate::NotHeader;
        }
        bool restarted = r.state == ZHeaderReader::Pad && before != ZHeaderReader::Pad && before != ZHeaderReader::Idle;
        if (r.state == ZHeaderReader::Idle || restarted) return Candidate::NotHeader;
    }
    return Candidate::Pending;
}

void SenderByte(ZSession& s, unsigned char c, size_t* fresh);

// After the receiver has interrupted, a "*" in a subpacket may begin the
// sender's answer: the bytes from it on wait until they are a header or
// are not.
void ResolveHeld(ZSession& s, size_t* fresh) {
    while (!s.held.empty() && s.inFrame && s.interrupted) {
        ZHeader h;
        size_t used = 0;
        Candidate k = HeaderAtStart(s.held, s.controlsEscaped, &h, &used);
        if (k == Candidate::Pending) return;
        if (k == Candidate::Header) {
            std::string rest = s.held.substr(used);
            s.held.clear();
            TakeSenderHeader(s, h);
            for (char r : rest) SenderByte(s, static_cast<unsigned char>(r), fresh);
            return;
        }
        unsigned char first = static_cast<unsigned char>(s.held[0]);
        s.held.erase(0, 1);
        DataByte(s, first, fresh);
    }
    std::string rest;
    rest.swap(s.held);  // the frame ended meanwhile: the rest is read afresh
    for (char r : rest) SenderByte(s, static_cast<unsigned char>(r), fresh);
}

void SenderByte(ZSession& s, unsigned char c, size_t* fresh) {
    if (!s.inFrame) {
        ZHeader h;
        if (ZHeaderFeed(s.senderHeaders, c, s.controlsEscaped, &h) && h.valid) TakeSenderHeader(s, h);
        return;
    }
    // A hex header ends with CR LF (either with its high bit set), which
    // belong to the header, not to the subpacket after it.
    bool lineEnd = (c & 0x7F) == '\r' || (c & 0x7F) == '\n';
    if (s.hexTrailer > 0 && lineEnd) {
        s.hexTrailer--;
        return;
    }
    s.hexTrailer = 0;
    if (!s.interrupted || (s.held.empty() && c != ZPAD)) {
        DataByte(s, c, fresh);
        return;
    }
    s.held.push_back(static_cast<char>(c));
    ResolveHeld(s, fresh);
}

// ---------------------------------------------------------- the receiver

ZNews Cancelled(ZSession& s, const std::string& reason) {
    s.receiverCancelled = true;
    s.cancelReason = reason;
    return ZNews::Cancelled;
}

// Whether the receiver's header acknowledges the offered file's data
// further than before, or is its last word on the file.
bool AcknowledgesFileData(ZSession& s, const ZHeader& h) {
    if (s.fileState != ZFileState::Offered) return false;
    switch (h.type) {
    case ZACK:
    case ZRPOS:
        if (h.pos <= s.acknowledged || h.pos > s.furthest) return false;
        if (h.type == ZRPOS && h.pos < s.furthest) return false;  // a retry
        s.acknowledged = h.pos;
        return true;
    case ZRINIT:
        if (!s.eofSent) return false;
        s.fileState = ZFileState::Taken;
        return true;
    case ZSKIP:
        s.fileState = ZFileState::Skipped;
        return true;
    default: return false;
    }
}

ZNews TakeReceiverHeader(ZSession& s, const ZHeader& h) {
    if (h.type == ZABORT) return Cancelled(s, "the receiver aborted the transfer (ZABORT)");
    if (h.type == ZFERR) return Cancelled(s, "the receiver could not write the file (ZFERR)");
    if (h.type == ZRINIT && (ZFlags0(h) & ESCCTL)) s.controlsEscaped = true;
    // Anything but an acknowledgement in the middle of a subpacket makes
    // the sender break it off and answer with a header.
    if (s.inFrame && h.type != ZACK) s.interrupted = true;
    return AcknowledgesFileData(s, h) ? ZNews::Progress : ZNews::Nothing;
}

}  // namespace

uint16_t ZCrc16(const unsigned char* p, size_t n, uint16_t crc) {
    for (size_t i = 0; i < n; i++) {
        crc = static_cast<uint16_t>(crc ^ (p[i] << 8));
        for (int b = 0; b < 8; b++) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

uint32_t ZCrc32(const unsigned char* p, size_t n, uint32_t crc) {
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int b = 0; b < 8; b++) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

ZdleStep ZdleFeed(ZdleDecoder& d, unsigned char c, bool controlsEscaped, unsigned char* out) {
    if (!d.escaped) {
        if (c == ZDLE) {
            d.escaped = true;
            d.cans = 1;
            return ZdleStep::Nothing;
        }
        if (IsFlowControl(c) || (controlsEscaped && IsControl(c))) return ZdleStep::Nothing;
        *out = c;
        return ZdleStep::Byte;
    }
    if (c == CAN) {
        if (++d.cans < 5) return ZdleStep::Nothing;
        d = {};
        return ZdleStep::Cancel;
    }
    if (IsFlowControl(c) || (controlsEscaped && IsControl(c))) return ZdleStep::Nothing;
    d = {};
    if (c >= ZCRCE && c <= ZCRCW) {
        *out = c;
        return ZdleStep::FrameEnd;
    }
    if (c == 'l' || c == 'm') {
        *out = c == 'l' ? 0x7F : 0xFF;
        return ZdleStep::Byte;
    }
    if ((c & 0x60) != 0x40) return ZdleStep::Bad;
    *out = c ^ 0x40;
    return ZdleStep::Byte;
}

bool ZHeaderFeed(ZHeaderReader& r, unsigned char c, bool controlsEscaped, ZHeader* out) {
    switch (r.state) {
    case ZHeaderReader::Idle:
        if (c == ZPAD) r.state = ZHeaderReader::Pad;
        return false;
    case ZHeaderReader::Pad:
        if (c == ZDLE) r.state = ZHeaderReader::PadZdle;
        else Abandon(r, c);
        return false;
    case ZHeaderReader::PadZdle:
        if (c == 'A' || c == 'B' || c == 'C') {
            r.state = ZHeaderReader::Body;
            r.header = {};
            r.header.kind = static_cast<char>(c);
            r.zdle = {};
            r.pendingNibble = -1;
            r.have = 0;
        } else {
            Abandon(r, c);
        }
        return false;
    case ZHeaderReader::Body: break;
    }
    size_t length = r.header.kind == 'C' ? 9 : 7;
    if (r.header.kind == 'B') {
        if (IsFlowControl(c)) return false;
        int v = HexValue(c);
        if (v < 0) {
            Abandon(r, c);
            return false;
        }
        if (r.pendingNibble < 0) {
            r.pendingNibble = v;
            return false;
        }
        r.bytes[r.have++] = static_cast<unsigned char>(r.pendingNibble << 4 | v);
        r.pendingNibble = -1;
    } else {
        unsigned char b = 0;
        ZdleStep step = ZdleFeed(r.zdle, c, controlsEscaped, &b);
        if (step == ZdleStep::Nothing) return false;
        if (step != ZdleStep::Byte) {
            r.state = ZHeaderReader::Idle;
            return false;
        }
        r.bytes[r.have++] = b;
    }
    if (r.have < length) return false;
    Finish(r, out);
    return true;
}

size_t ZSenderBytes(ZSession& s, const unsigned char* data, size_t n) {
    size_t fresh = 0;
    for (size_t i = 0; i < n; i++) SenderByte(s, data[i], &fresh);
    return fresh;
}

ZNews ZReceiverBytes(ZSession& s, const unsigned char* data, size_t n) {
    ZNews news = ZNews::Nothing;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = data[i];
        s.receiverCans = c == CAN ? s.receiverCans + 1 : 0;
        if (s.receiverCans >= 5) return Cancelled(s, "the caller's side cancelled the transfer (five CAN)");
        ZHeader h;
        if (!ZHeaderFeed(s.receiverHeaders, c, s.controlsEscaped, &h) || !h.valid) continue;
        ZNews said = TakeReceiverHeader(s, h);
        if (said == ZNews::Cancelled) return said;
        if (said == ZNews::Progress) news = said;
    }
    return news;
}
