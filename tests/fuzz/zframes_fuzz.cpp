// The protocol driver's reading of ZMODEM (tools/zmodem/zframes.h): what
// sz and the caller's side send, in pieces of any size and in any order.
// The input is a run of pieces, each a length byte (its top bit says which
// side sent it) and that many bytes.  Besides the reader's own bounds, no
// more file data is counted than bytes came, no subpacket is bad that was
// not read, what waits to be judged a header stays the size of one, and a
// cancelled session says how it was cancelled.
#include "fuzz_support.h"
#include "zframes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZSession s;
    size_t at = 0, sent = 0, fresh = 0;  // bytes from the sender, file data counted
    while (at < size) {
        bool fromSender = (data[at] & 0x80) == 0;
        size_t length = data[at] & 0x7F;
        at++;
        if (length > size - at) length = size - at;
        if (fromSender) {
            sent += length;
            fresh += ZSenderBytes(s, data + at, length);  // may count bytes held from before
            Require(fresh <= sent, "no more file data than bytes");
        } else if (ZReceiverBytes(s, data + at, length) == ZNews::Cancelled) {
            Require(s.receiverCancelled && !s.cancelReason.empty(), "a cancel says how");
        }
        Require(s.badSubpackets <= s.subpackets, "bad subpackets are subpackets");
        Require(s.held.size() <= 32, "only a header's bytes wait");
        Require(s.asked.size() <= 32, "the questions kept are bounded");
        at += length;
    }
    return 0;
}
