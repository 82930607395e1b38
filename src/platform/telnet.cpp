// The telnet codec (see telnet.h): one byte at a time through a small
// state machine, so that a command may be split anywhere between reads.
#include "telnet.h"

namespace {

bool AcceptedOnOurSide(unsigned char option) {
    return option == TelnetBinary || option == TelnetSuppressGoAhead || option == TelnetEcho;
}

bool AcceptedOnTheirSide(unsigned char option) {
    return option == TelnetBinary || option == TelnetSuppressGoAhead;
}

void Say(std::string& reply, unsigned char verb, unsigned char option) {
    reply += (char)TelnetIac;
    reply += (char)verb;
    reply += (char)option;
}

// RFC 1143 for one side of one option, without its queue (the codec never
// asks to switch an option off).  `enable` is WILL (their side) or DO (ours);
// `yes` / `no` are the verbs that agree or refuse on that side.
void Negotiate(TelnetAgreement& state, bool enable, bool accepted, unsigned char yes, unsigned char no,
               unsigned char option, std::string& reply) {
    switch (state) {
    case TelnetAgreement::No:
        if (!enable) return;  // already off
        if (accepted) {
            state = TelnetAgreement::Yes;
            Say(reply, yes, option);
        } else {
            Say(reply, no, option);
        }
        return;
    case TelnetAgreement::Yes:
        if (enable) return;  // already on
        state = TelnetAgreement::No;
        Say(reply, no, option);
        return;
    case TelnetAgreement::Asked:
        // The answer to our own request: taken, never answered.
        state = enable ? TelnetAgreement::Yes : TelnetAgreement::No;
        return;
    }
}

void TakeOption(TelnetCodec& codec, unsigned char option, std::string& reply) {
    switch (codec.verb) {
    case TelnetWill:
    case TelnetWont:
        Negotiate(codec.theirs[option], codec.verb == TelnetWill, AcceptedOnTheirSide(option), TelnetDo,
                  TelnetDont, option, reply);
        break;
    default:
        Negotiate(codec.ours[option], codec.verb == TelnetDo, AcceptedOnOurSide(option), TelnetWill,
                  TelnetWont, option, reply);
        break;
    }
}

// The byte after IAC, outside a subnegotiation.  Returns true when it is
// the data byte 0xFF.
bool TakeCommand(TelnetCodec& codec, unsigned char c) {
    switch (c) {
    case TelnetIac:
        codec.phase = TelnetCodec::Phase::Data;
        return true;
    case TelnetWill:
    case TelnetWont:
    case TelnetDo:
    case TelnetDont:
        codec.verb = c;
        codec.phase = TelnetCodec::Phase::Option;
        return false;
    case TelnetSb:
        codec.phase = TelnetCodec::Phase::Sub;
        return false;
    default:  // NOP, GA, AYT, a stray SE, ...: nothing for the data
        codec.phase = TelnetCodec::Phase::Data;
        return false;
    }
}

bool ClientSendsBinary(const TelnetCodec& codec) {
    return codec.theirs[TelnetBinary] == TelnetAgreement::Yes;
}

}  // namespace

size_t TelnetDecode(TelnetCodec& codec, char* bytes, size_t count, std::string& reply) {
    using Phase = TelnetCodec::Phase;
    size_t kept = 0;
    for (size_t i = 0; i < count; i++) {
        unsigned char c = (unsigned char)bytes[i];
        switch (codec.phase) {
        case Phase::AfterCr:
            codec.phase = Phase::Data;
            if (c == 0) break;  // CR NUL is a bare CR
            [[fallthrough]];
        case Phase::Data:
            if (c == TelnetIac) {
                codec.phase = Phase::Command;
            } else {
                bytes[kept++] = (char)c;
                if (c == '\r' && !ClientSendsBinary(codec)) codec.phase = Phase::AfterCr;
            }
            break;
        case Phase::Command:
            if (TakeCommand(codec, c)) bytes[kept++] = (char)c;
            break;
        case Phase::Option:
            TakeOption(codec, c, reply);
            codec.phase = Phase::Data;
            break;
        case Phase::Sub:
            if (c == TelnetIac) codec.phase = Phase::SubCommand;
            break;
        case Phase::SubCommand:
            if (c == TelnetSe) {
                codec.phase = Phase::Data;
            } else if (c == TelnetIac) {
                codec.phase = Phase::Sub;  // an escaped 0xFF inside the subnegotiation
            } else {
                // A subnegotiation the client never ended: the command
                // after its IAC counts as one.
                if (TakeCommand(codec, c)) bytes[kept++] = (char)c;
            }
            break;
        }
    }
    return kept;
}

void TelnetEscape(const char* bytes, size_t count, std::string& out) {
    out.reserve(out.size() + count);
    for (size_t i = 0; i < count; i++) {
        out += bytes[i];
        if ((unsigned char)bytes[i] == TelnetIac) out += bytes[i];
    }
}

void TelnetOpening(TelnetCodec& codec, std::string& out) {
    for (unsigned char option : {TelnetBinary, TelnetSuppressGoAhead}) {
        if (codec.ours[option] == TelnetAgreement::No) {
            codec.ours[option] = TelnetAgreement::Asked;
            Say(out, TelnetWill, option);
        }
        if (codec.theirs[option] == TelnetAgreement::No) {
            codec.theirs[option] = TelnetAgreement::Asked;
            Say(out, TelnetDo, option);
        }
    }
}

static std::string AgreedOptions(const TelnetAgreement (&side)[256]) {
    std::string list;
    for (int option = 0; option < 256; option++) {
        if (side[option] != TelnetAgreement::Yes) continue;
        if (!list.empty()) list += ',';
        list += std::to_string(option);
    }
    return list;
}

std::string TelnetAgreementText(const TelnetCodec& codec) {
    return "door:" + AgreedOptions(codec.ours) + " caller:" + AgreedOptions(codec.theirs);
}

// One side's list after its label: option numbers 0 to 255 joined by ",".
static bool ReadOptions(const std::string& list, TelnetAgreement (&side)[256]) {
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        if (end == at || end - at > 3) return false;
        int option = 0;
        for (size_t i = at; i < end; i++) {
            if (list[i] < '0' || list[i] > '9') return false;
            option = option * 10 + (list[i] - '0');
        }
        if (option > 255) return false;
        side[option] = TelnetAgreement::Yes;
        at = end + 1;
        if (end + 1 == list.size()) return false;  // a trailing ","
    }
    return true;
}

bool TelnetTakeAgreement(TelnetCodec& codec, const std::string& text) {
    const std::string door = "door:", caller = " caller:";
    size_t split = text.find(caller);
    if (text.compare(0, door.size(), door) != 0 || split == std::string::npos) return false;
    TelnetCodec agreed;
    if (!ReadOptions(text.substr(door.size(), split - door.size()), agreed.ours) ||
        !ReadOptions(text.substr(split + caller.size()), agreed.theirs))
        return false;
    codec = agreed;
    return true;
}
