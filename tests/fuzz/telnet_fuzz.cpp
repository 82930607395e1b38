// The telnet layer: what a caller's telnet client sends, read in pieces of
// any size.  The first byte says where the reads are cut; the rest is the
// stream.  Besides the decoder's own bounds on that stream, escaping then
// decoding gives the data back unchanged, and the opening negotiation with
// a client of the same rules falls silent after a few rounds.
#include "fuzz_support.h"
#include "telnet.h"

// Decodes `stream` in reads of `piece` bytes (0: one read).
static std::string DecodeInPieces(TelnetCodec& codec, const std::string& stream, size_t piece,
                                  std::string& reply) {
    std::string data;
    size_t step = piece == 0 ? stream.size() : piece;
    for (size_t at = 0; at < stream.size(); at += step) {
        std::string bytes = stream.substr(at, step);
        size_t kept = TelnetDecode(codec, bytes.data(), bytes.size(), reply);
        Require(kept <= bytes.size(), "no more data than bytes read");
        data.append(bytes, 0, kept);
    }
    return data;
}

// Every answer is a whole option command: IAC, WILL/WONT/DO/DONT, option.
static void RequireOptionCommands(const std::string& reply) {
    Require(reply.size() % 3 == 0, "whole option commands");
    for (size_t at = 0; at < reply.size(); at += 3) {
        unsigned char verb = (unsigned char)reply[at + 1];
        Require((unsigned char)reply[at] == TelnetIac && verb >= TelnetWill && verb <= TelnetDont,
                "an option command");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = data[0] % 8;
    std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);

    // The client's stream as it comes.
    TelnetCodec door;
    std::string opening;
    TelnetOpening(door, opening);
    RequireOptionCommands(opening);
    std::string reply;
    DecodeInPieces(door, stream, piece, reply);
    RequireOptionCommands(reply);

    // The opening exchange with a client of the same rules, which may make
    // its own requests at the same moment: answers go back and forth until
    // neither end has anything to say.
    TelnetCodec client, fresh;
    std::string toClient, toDoor;
    TelnetOpening(fresh, toClient);
    if (data[0] & 8) TelnetOpening(client, toDoor);
    int rounds = 0;
    while ((!toClient.empty() || !toDoor.empty()) && rounds++ < 8) {
        std::string clientSays, doorSays;
        DecodeInPieces(client, toClient, piece, clientSays);
        DecodeInPieces(fresh, toDoor, piece, doorSays);
        RequireOptionCommands(clientSays);
        RequireOptionCommands(doorSays);
        toDoor = clientSays;
        toClient = doorSays;
    }
    Require(toClient.empty() && toDoor.empty(), "option negotiation ends");

    // Data sent escaped arrives unchanged, once binary is agreed both ways.
    std::string escaped;
    TelnetEscape(stream.data(), stream.size(), escaped);
    TelnetCodec binary;
    binary.ours[TelnetBinary] = binary.theirs[TelnetBinary] = TelnetAgreement::Yes;
    std::string none;
    Require(DecodeInPieces(binary, escaped, piece, none) == stream, "escaped data round trip");
    Require(none.empty(), "data needs no answer");
    return 0;
}
