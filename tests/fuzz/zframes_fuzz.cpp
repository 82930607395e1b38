// The protocol driver's reading of ZMODEM (tools/zmodem/zframes.h): what
// sz and the caller's side send, in pieces of any size and in any order.
// The input is a run of pieces, each a length byte (its top bit says which
// side sent it) and that many bytes.  Besides the reader's own bounds, no
// more file data is counted than bytes came, no subpacket is bad that was
// not read, what waits to be judged a header stays the size of one, a
// cancelled session says how it was cancelled, and the receiver moves the
// session on only by acknowledging further data (never beyond what was
// sent) or by its last word on a file offered, once for each.
#include "fuzz_support.h"
#include "zframes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZSession s;
    size_t at = 0, sent = 0, fresh = 0;  // bytes from the sender, file data counted
    size_t moves = 0, raises = 0, ends = 0;  // the receiver's progress, and what may make it
    while (at < size) {
        bool fromSender = (data[at] & 0x80) == 0;
        size_t length = data[at] & 0x7F;
        at++;
        if (length > size - at) length = size - at;
        if (fromSender) {
            sent += length;
            fresh += ZSenderBytes(s, data + at, length);  // may count bytes held from before
            Require(fresh <= sent, "no more file data than bytes");
        } else {
            uint64_t acknowledged = s.acknowledged;
            ZFileState state = s.fileState;
            ZNews news = ZReceiverBytes(s, data + at, length);
            if (news == ZNews::Cancelled) Require(s.receiverCancelled && !s.cancelReason.empty(), "a cancel says how");
            moves += news == ZNews::Progress;
            raises += s.acknowledged > acknowledged;
            ends += s.fileState != state;
            Require(moves <= raises + ends, "progress only from acknowledged data or a file's end");
            Require(ends <= s.filesOffered, "one last word for each file");
        }
        if (s.fileState == ZFileState::Offered) Require(s.acknowledged <= s.furthest, "no data acknowledged unsent");
        Require(s.badSubpackets <= s.subpackets, "bad subpackets are subpackets");
        Require(s.held.size() <= 32, "only a header's bytes wait");
        Require(s.fileInfo.size() <= 1024, "a file's name and size are kept bounded");
        at += length;
    }
    return 0;
}
