// The telnet codec: byte sequences from a client, whole and split across
// reads at every position, and the escaping of what goes out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "telnet.h"

namespace {

// Drives the telnet codec with exact byte strings and compares both the data kept for the program
// and the replies owed to the client. One table of cases runs through the decoder whole, cut in
// two at each position and byte by byte, so a result must not depend on where a read ends. The
// other tests cover the opening offers, passing an agreement to a second codec, and escaping.
// Agreed options live in the codec, so a test reuses one codec only where later bytes depend on
// earlier ones.
const std::string IAC = "\xff", WILL = "\xfb", WONT = "\xfc", DO = "\xfd", DONT = "\xfe", SB = "\xfa",
                  SE = "\xf0";
// BINARY is built by count because a plain "\0" literal would convert to an empty string.
const std::string BINARY(1, '\0'), ECHO_ = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1f";
const std::string NUL(1, '\0');

struct Decoded {
    std::string data, reply;
};

// Feeds the pieces one read after another to one codec.
Decoded Decode(TelnetCodec& codec, const std::vector<std::string>& reads) {
    Decoded out;
    // Each piece is copied because decoding rewrites the buffer in place: the first `kept` bytes
    // are then the data. Replies from successive reads collect in the one `out.reply`.
    for (std::string piece : reads) {
        size_t kept = TelnetDecode(codec, piece.data(), piece.size(), out.reply);
        out.data += piece.substr(0, kept);
    }
    return out;
}

struct Case {
    const char* what;
    std::string received, data, reply;
};

// Must stay below the byte constants, since it is built from them at start-up in file order.
// Literals such as "a\xff" "b" are split because a hex escape would swallow the following b. In
// the switching-off case, DO SGA earns WILL and the first DONT earns WONT; the second DONT and the
// WONT for the never agreed BINARY change nothing, so they earn no reply.
const std::vector<Case> Cases = {
    {"plain data", "abc\n", "abc\n", ""},
    {"IAC IAC is one 0xFF", "a" + IAC + IAC + "b" + IAC + IAC, "a\xff" "b\xff", ""},
    {"CR NUL is CR", "x\r" + NUL + "y", "x\ry", ""},
    {"CR LF and CR before data stay", "\r\n\ra", "\r\n\ra", ""},
    {"CR before IAC IAC", "\r" + IAC + IAC, "\r\xff", ""},
    {"NUL alone is data", NUL + "a" + NUL, NUL + "a" + NUL, ""},
    {"commands are consumed", "a" + IAC + "\xf1" + "b" + IAC + "\xf9" + IAC + "\xf6" + "c" + IAC + SE, "abc", ""},
    {"binary and go-ahead accepted both ways",
     IAC + WILL + BINARY + IAC + DO + BINARY + IAC + WILL + SGA + IAC + DO + SGA, "",
     IAC + DO + BINARY + IAC + WILL + BINARY + IAC + DO + SGA + IAC + WILL + SGA},
    {"other offers refused", IAC + WILL + TTYPE + "k" + IAC + DO + NAWS + IAC + WILL + ECHO_, "k",
     IAC + DONT + TTYPE + IAC + WONT + NAWS + IAC + DONT + ECHO_},
    {"echo on our side accepted", IAC + DO + ECHO_, "", IAC + WILL + ECHO_},
    {"an agreed option is not answered again", IAC + WILL + BINARY + IAC + WILL + BINARY + IAC + DO + SGA + IAC + DO + SGA,
     "", IAC + DO + BINARY + IAC + WILL + SGA},
    {"switching off an agreed option is acknowledged once",
     IAC + DO + SGA + IAC + DONT + SGA + IAC + DONT + SGA + IAC + WONT + BINARY, "",
     IAC + WILL + SGA + IAC + WONT + SGA},
    {"subnegotiation consumed", "a" + IAC + SB + TTYPE + "\x01" + IAC + SE + "b", "ab", ""},
    {"subnegotiation with an escaped 0xFF", IAC + SB + NAWS + NUL + IAC + IAC + NUL + "\x18" + IAC + SE + "z", "z", ""},
    {"unended subnegotiation gives way to a command", IAC + SB + TTYPE + "x" + IAC + WILL + SGA + "y", "y",
     IAC + DO + SGA},
    {"binary from the client keeps CR NUL", IAC + WILL + BINARY + "\r" + NUL + "\r" + NUL, "\r" + NUL + "\r" + NUL,
     IAC + DO + BINARY},
};

TEST(TelnetDecode, WholeReads) {
    for (const Case& c : Cases) {
        TelnetCodec codec;
        Decoded got = Decode(codec, {c.received});
        EXPECT_EQ(got.data, c.data) << c.what;
        EXPECT_EQ(got.reply, c.reply) << c.what;
    }
}

TEST(TelnetDecode, SplitAtEveryPositionAndByteByByte) {
    for (const Case& c : Cases) {
        // The end position is included, so a four-byte case is cut at 0 to 4, and the first and
        // last cuts also feed an empty read.
        for (size_t at = 0; at <= c.received.size(); at++) {
            // A new codec for each cut, as options agreed in the previous run would suppress the
            // expected replies.
            TelnetCodec codec;
            Decoded got = Decode(codec, {c.received.substr(0, at), c.received.substr(at)});
            EXPECT_EQ(got.data, c.data) << c.what << ", split at " << at;
            EXPECT_EQ(got.reply, c.reply) << c.what << ", split at " << at;
        }
        std::vector<std::string> single;
        for (char b : c.received) single.push_back(std::string(1, b));
        TelnetCodec codec;
        Decoded got = Decode(codec, single);
        EXPECT_EQ(got.data, c.data) << c.what << ", byte by byte";
        EXPECT_EQ(got.reply, c.reply) << c.what << ", byte by byte";
    }
}

TEST(TelnetOpening, AsksOnceAndTakesTheAnswersSilently) {
    TelnetCodec codec;
    std::string opening;
    TelnetOpening(codec, opening);
    EXPECT_EQ(opening, IAC + WILL + BINARY + IAC + DO + BINARY + IAC + WILL + SGA + IAC + DO + SGA);
    std::string again;
    TelnetOpening(codec, again);
    EXPECT_EQ(again, "");

    std::string answers = IAC + DO + BINARY + IAC + WILL + BINARY + IAC + DO + SGA + IAC + WILL + SGA;
    // The first set of answers settles the offers and the second only repeats what is in force, so
    // neither earns a reply.
    Decoded got = Decode(codec, {answers, answers, "\r" + NUL});
    EXPECT_EQ(got.reply, "");
    EXPECT_EQ(got.data, "\r" + NUL);  // the client now sends binary
}

TEST(TelnetOpening, ARefusalIsTakenSilentlyToo) {
    TelnetCodec codec;
    std::string opening;
    TelnetOpening(codec, opening);
    // WONT BINARY leaves the client's direction in text mode, so the CR NUL after it shrinks to
    // CR.
    Decoded got = Decode(codec, {IAC + DONT + BINARY + IAC + WONT + BINARY + IAC + WONT + SGA + "\r" + NUL});
    EXPECT_EQ(got.reply, "");
    EXPECT_EQ(got.data, "\r");
    got = Decode(codec, {IAC + WILL + BINARY});  // offered later after all: agreed
    EXPECT_EQ(got.reply, IAC + DO + BINARY);
}

// The door hands what its client agreed to the protocol driver, whose
// codec must go on exactly from there: a client that refused to send
// binary still has its CR NUL read as CR by the driver.
TEST(TelnetAgreement, TheDriversCodecGoesOnFromTheDoors) {
    TelnetCodec door;
    std::string opening;
    TelnetOpening(door, opening);
    // Each DO puts an option on the door's side (0, 3, then 1) and WILL SGA puts 3 on the
    // caller's; the refused BINARY is missing there. The text lists them in ascending order.
    Decode(door, {IAC + DO + BINARY + IAC + WONT + BINARY + IAC + DO + SGA + IAC + WILL + SGA + IAC + DO + ECHO_});
    std::string text = TelnetAgreementText(door);
    EXPECT_EQ(text, "door:0,1,3 caller:3");

    TelnetCodec driver;
    // Asserted, because the checks below mean nothing if the agreement was not taken.
    ASSERT_TRUE(TelnetTakeAgreement(driver, text));
    EXPECT_EQ(TelnetAgreementText(driver), text);
    Decoded got = Decode(driver, {"\r" + NUL + "x" + IAC + WILL + SGA});
    EXPECT_EQ(got.data, "\rx");  // not binary from the client: CR NUL is CR
    EXPECT_EQ(got.reply, "");    // already in force: not answered again

    TelnetCodec fresh;
    // Both labels are required, option numbers must fit a byte, and a comma needs a number after
    // it; a list may still be empty, as the next check shows.
    for (const char* bad : {"", "door:", "door:0 client:0", "door:0, caller:", "door:256 caller:", "door:a caller:",
                            "door:0 caller:1,"})
        EXPECT_FALSE(TelnetTakeAgreement(fresh, bad)) << bad;
    EXPECT_TRUE(TelnetTakeAgreement(fresh, "door: caller:"));
    EXPECT_EQ(TelnetAgreementText(fresh), "door: caller:");
}

TEST(TelnetEscape, DoublesEvery0xFFAndNothingElse) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"\xff", "\xff\xff"},
        {"a\xff\xff" "b\r" + NUL + "\n", "a\xff\xff\xff\xff" "b\r" + NUL + "\n"},
    };
    for (const auto& [plain, sent] : cases) {
        // Starts non-empty to show that escaping appends to the output.
        std::string out = "kept";
        TelnetEscape(plain.data(), plain.size(), out);
        EXPECT_EQ(out, "kept" + sent);
    }
}

TEST(TelnetEscape, EveryByteValueSurvivesTheRoundTrip) {
    std::string all;
    for (int i = 0; i < 256; i++) all += (char)i;
    std::string sent;
    TelnetEscape(all.data(), all.size(), sent);
    // 256 values plus one extra byte for the single doubled 0xFF.
    EXPECT_EQ(sent.size(), 257u);
    TelnetCodec codec;
    Decoded got = Decode(codec, {IAC + WILL + BINARY + sent});
    EXPECT_EQ(got.data, all);
}

}  // namespace
