// The protocol driver's reading of ZMODEM (tools/zmodem/zframes.h), fed
// byte streams built the way a sender and a receiver write them (zstreams.h).
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zframes.h"
#include "zstreams.h"

namespace {

size_t FromSender(ZSession& s, const std::string& bytes) {
    return ZSenderBytes(s, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

ZNews FromReceiver(ZSession& s, const std::string& bytes) {
    return ZReceiverBytes(s, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Repeated(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; i++) out += piece;
    return out;
}

std::string AllBytes() {
    std::string out;
    for (int i = 0; i < 256; i++) out += static_cast<char>(i);
    return out;
}

// A hex header with one digit of its CRC changed.
std::string Corrupted(std::string header) {
    header[16] = header[16] == '0' ? '1' : '0';
    return header;
}

// Whatever a subpacket holds is file data, and only the frame end ends it:
// stars before the bytes that escape as A, B or C, whole header look-alikes
// and CAN runs shorter than five included, escaped or not, under either
// CRC; the data after the frame (ZEOF) is read as a header again.
TEST(ZmodemGrammar, SubpacketsHoldAnyBytesAndEndOnlyAtTheirFrameEnd) {
    struct Case {
        const char* what;
        std::string data;
    } cases[] = {
        {"star before 0x01", Repeated("*\x01", 3000)},
        {"stars before 0x02 and 0x03", Repeated("**\x02*\x03", 1000)},
        {"a hex ZRINIT as text", Repeated("**\x18" "B0100000023be50\r\n", 200)},
        {"four CAN and a star", Repeated("\x18\x18\x18\x18*\x01", 500)},
        {"every byte", Repeated(AllBytes(), 16)},
    };
    for (const Case& c : cases)
        for (bool controls : {true, false})
            for (char kind : {'A', 'C'}) {
                SCOPED_TRACE(std::string(c.what) + (controls ? ", escaped" : ", plain") + ", kind " + kind);
                ZSession s;
                std::string stream = HexHeader(ZRQINIT, 0);
                // ZSINIT (asking for escapes or not) comes as a hex header,
                // whose CR LF is no part of its subpacket.
                stream += HexHeader(ZSINIT, controls ? TESCCTL << 24 : 0) + Subpacket('A', std::string(1, '\0'), ZCRCW, controls);
                stream += BinaryHeader(kind, ZFILE, 0, controls) + Subpacket(kind, std::string("GAME.ZIP\0", 9), ZCRCW, controls);
                EXPECT_EQ(FromSender(s, stream), 0u);
                FromReceiver(s, HexHeader(ZRINIT, 0) + HexHeader(ZACK, 0) + HexHeader(ZRPOS, 0));
                stream = BinaryHeader(kind, ZDATA, 0, controls);
                // Subpackets of 1 KB, streamed, the last one ending the frame.
                for (size_t at = 0; at < c.data.size(); at += 1024) {
                    bool last = at + 1024 >= c.data.size();
                    stream += Subpacket(kind, c.data.substr(at, 1024), last ? ZCRCE : ZCRCG, controls);
                }
                stream += BinaryHeader(kind, ZEOF, static_cast<uint32_t>(c.data.size()), controls);
                // Fed in pieces of 7 bytes, so that escapes and headers are split.
                size_t fresh = 0;
                for (size_t at = 0; at < stream.size(); at += 7) fresh += FromSender(s, stream.substr(at, 7));
                EXPECT_EQ(fresh, c.data.size());
                EXPECT_EQ(s.badSubpackets, 0u);
                EXPECT_EQ(s.controlsEscaped, controls);
                EXPECT_FALSE(s.inFrame);
                // The ZEOF was read as a header: the receiver's ZRINIT answers it.
                EXPECT_EQ(FromReceiver(s, HexHeader(ZRINIT, 0)), ZNews::Progress);
            }
}

// The receiver's side: only its word on the offered file's data moves the
// session on, each offset and each file once; the session's own exchanges
// and headers with a wrong CRC do not; five CAN, ZABORT and ZFERR cancel.
TEST(ZmodemGrammar, TheReceiverMovesTheSessionOnOnlyByAcknowledgingFileData) {
    std::string offered = BinaryHeader('C', ZFILE, 0, true) + Subpacket('C', std::string("F.ICN\0", 6), ZCRCW, true);
    std::string sentData = offered + BinaryHeader('C', ZDATA, 0, true) + Subpacket('C', "abc", ZCRCQ, true);
    std::string wholeFile = offered + BinaryHeader('C', ZDATA, 0, true) + Subpacket('C', "abc", ZCRCE, true) +
                            BinaryHeader('C', ZEOF, 3, true);
    struct Case {
        const char* what;
        std::string fromSender, fromReceiver;
        int progress;  // how many answers moved it on
        bool cancelled;
    } cases[] = {
        {"ZRINIT to ZRQINIT", HexHeader(ZRQINIT, 0), HexHeader(ZRINIT, 0), 0, false},
        {"ZRINIT unasked", "", HexHeader(ZRINIT, 0), 0, false},
        {"ZRINIT after the file's ZEOF", wholeFile, HexHeader(ZRINIT, 0), 1, false},
        {"ZRINIT after the file's ZEOF, twice", wholeFile, HexHeader(ZRINIT, 0) + HexHeader(ZRINIT, 0), 1, false},
        {"ZRINIT with a wrong CRC", wholeFile, Corrupted(HexHeader(ZRINIT, 0)), 0, false},
        {"ZRINIT before the ZEOF", sentData, HexHeader(ZRINIT, 0), 0, false},
        {"ZSKIP to ZFILE", offered, HexHeader(ZSKIP, 0), 1, false},
        {"ZSKIP with no file offered", HexHeader(ZRQINIT, 0), HexHeader(ZSKIP, 0), 0, false},
        {"ZACK answers ZCRCQ", sentData, HexHeader(ZACK, 3), 1, false},
        {"the same ZACK twice", sentData, HexHeader(ZACK, 3) + HexHeader(ZACK, 3), 1, false},
        {"ZACK to an offset not sent", sentData, HexHeader(ZACK, 9), 0, false},
        {"ZRPOS to the furthest offset sent", sentData, HexHeader(ZRPOS, 3), 1, false},
        {"ZRPOS beyond it", sentData, HexHeader(ZRPOS, 4) + HexHeader(ZRPOS, 5), 0, false},
        {"ZACK to ZSINIT", HexHeader(ZSINIT, 0) + Subpacket('A', "", ZCRCW, false), HexHeader(ZACK, 0), 0, false},
        {"ZFIN answers ZFIN", HexHeader(ZFIN, 0), HexHeader(ZFIN, 0), 0, false},
        {"ZNAK and ZRINIT in turn", offered, HexHeader(ZNAK, 0) + HexHeader(ZRINIT, 0) + HexHeader(ZNAK, 0), 0, false},
        {"typing", HexHeader(ZRQINIT, 0), "a\r**\x18" "B01\x1b[A", 0, false},
        {"five CAN", sentData, "\x18\x18\x18\x18\x18", 0, true},
        {"four CAN, then more", sentData, "\x18\x18\x18\x18" "x\x18", 0, false},
        {"ZABORT", sentData, HexHeader(ZABORT, 0), 0, true},
        {"ZFERR", sentData, HexHeader(ZFERR, 0), 0, true},
    };
    for (const Case& c : cases) {
        ZSession s;
        FromSender(s, c.fromSender);
        int progress = 0;
        bool cancelled = false;
        for (char ch : c.fromReceiver) {  // a byte at a time: each answer's news is in its last one
            ZNews got = FromReceiver(s, std::string(1, ch));
            progress += got == ZNews::Progress;
            cancelled = cancelled || got == ZNews::Cancelled;
        }
        EXPECT_EQ(progress, c.progress) << c.what;
        EXPECT_EQ(cancelled, c.cancelled) << c.what;
        EXPECT_EQ(s.receiverCancelled, c.cancelled) << c.what;
    }
}

// A receiver that keeps asking for an offset already sent, and a sender
// that keeps sending the same data again, move nothing on; the first data
// past the furthest offset does.  The sender breaks its subpacket off for
// the new header, right after a star that is data.
TEST(ZmodemGrammar, ARepeatedZrposAndTheDataSentAgainAreNoProgress) {
    ZSession s;
    std::string file = Repeated("*\x01", 600);  // 1 200 bytes
    FromSender(s, HexHeader(ZRQINIT, 0));
    EXPECT_EQ(FromReceiver(s, HexHeader(ZRINIT, ESCCTL << 24)), ZNews::Nothing);  // no file data yet
    EXPECT_TRUE(s.controlsEscaped);
    FromSender(s, BinaryHeader('C', ZFILE, 0, true) + Subpacket('C', std::string("F\0", 2), ZCRCW, true));
    EXPECT_EQ(FromReceiver(s, HexHeader(ZRPOS, 0)), ZNews::Nothing);

    std::string first = BinaryHeader('C', ZDATA, 0, true) + Subpacket('C', file.substr(0, 1000), ZCRCG, true);
    EXPECT_EQ(FromSender(s, first + Escaped(file.substr(1000, 101), true)), 1101u);
    EXPECT_EQ(FromReceiver(s, HexHeader(ZRPOS, 400)), ZNews::Nothing);
    // Data already on its way (stars before 0x01 that escape as header
    // starts), then the subpacket broken off by the answer: the header is
    // found behind them, and the data from 400 on is nothing new until it
    // passes 1 106.
    std::string again = BinaryHeader('C', ZDATA, 400, true) + Subpacket('C', file.substr(400, 706), ZCRCG, true);
    EXPECT_EQ(FromSender(s, Escaped(file.substr(1101, 5), true) + again), 5u);
    EXPECT_EQ(FromSender(s, Subpacket('C', file.substr(1106), ZCRCE, true)), 94u);
    EXPECT_EQ(s.badSubpackets, 0u);

    FromSender(s, BinaryHeader('C', ZEOF, 1200, true));
    EXPECT_EQ(FromReceiver(s, HexHeader(ZRPOS, 400)), ZNews::Nothing);  // asked again: a retry
    EXPECT_EQ(FromSender(s, BinaryHeader('C', ZDATA, 400, true) + Subpacket('C', file.substr(400), ZCRCE, true)), 0u);
    FromSender(s, BinaryHeader('C', ZEOF, 1200, true));
    EXPECT_EQ(FromReceiver(s, HexHeader(ZRINIT, ESCCTL << 24)), ZNews::Progress);
    EXPECT_EQ(s.badSubpackets, 0u);
}

// The files of a session: each ZFILE's name, counted once however often
// the sender repeats it unanswered, and what the receiver did with it; a
// ZFILE whose subpacket fails its CRC offers nothing.
TEST(ZmodemGrammar, EachFileOfferedIsCountedOnceWithItsName) {
    auto offer = [](const std::string& name) {
        return BinaryHeader('C', ZFILE, 0, false) + Subpacket('C', name + std::string("\0" "3 0 0", 6), ZCRCW, false);
    };
    ZSession s;
    FromSender(s, HexHeader(ZRQINIT, 0));
    FromReceiver(s, HexHeader(ZRINIT, 0));
    FromSender(s, offer("ONE.ICN"));
    FromReceiver(s, HexHeader(ZNAK, 0));
    FromSender(s, offer("ONE.ICN"));
    EXPECT_EQ(s.filesOffered, 1u);
    EXPECT_EQ(s.fileName, "ONE.ICN");
    EXPECT_EQ(FromReceiver(s, HexHeader(ZSKIP, 0)), ZNews::Progress);
    EXPECT_EQ(s.fileState, ZFileState::Skipped);

    std::string broken = offer("BAD.ICN");
    broken[broken.size() - 2] ^= 1;
    FromSender(s, broken);
    EXPECT_EQ(s.filesOffered, 1u);
    FromSender(s, offer("TWO.ICN"));
    EXPECT_EQ(s.filesOffered, 2u);
    EXPECT_EQ(s.fileState, ZFileState::Offered);
    EXPECT_EQ(FromSender(s, BinaryHeader('C', ZDATA, 0, false) + Subpacket('C', "abc", ZCRCE, false) +
                                BinaryHeader('C', ZEOF, 3, false)),
              3u);
    EXPECT_EQ(FromReceiver(s, HexHeader(ZRINIT, 0)), ZNews::Progress);
    EXPECT_EQ(s.fileState, ZFileState::Taken);
    FromSender(s, offer("TWO.ICN"));  // a second file of the same name
    EXPECT_EQ(s.filesOffered, 3u);
}

// Once the receiver has asked for escaping, a raw control character in a
// subpacket is line noise it drops; before that it is data.
TEST(ZmodemGrammar, RawControlCharactersAreNoiseOnlyWhenTheReceiverAskedForEscapes) {
    for (bool asked : {true, false}) {
        ZSession s;
        FromSender(s, HexHeader(ZRQINIT, 0));
        FromReceiver(s, HexHeader(ZRINIT, asked ? ESCCTL << 24 : 0));
        // The same bytes on the wire, "ab" CR "cd": escaped, the CR was
        // added on the way and the subpacket's CRC is over "abcd".
        std::string sent = asked ? Subpacket('A', "abcd", ZCRCE, true).insert(2, "\r")
                                 : Subpacket('A', "ab\rcd", ZCRCE, false);
        EXPECT_EQ(FromSender(s, BinaryHeader('A', ZDATA, 0, asked) + sent), asked ? 4u : 5u) << asked;
        EXPECT_EQ(s.subpackets, 1u) << asked;
        EXPECT_EQ(s.badSubpackets, 0u) << asked;
    }
}

}  // namespace
