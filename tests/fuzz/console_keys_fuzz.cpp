// The sysop's keys: the bytes a terminal sends for them, arriving in bursts
// (cut at 0xFE, which is not delivered), turned into DOS keys by the
// console's decoder.  The console's own file is compiled into this target
// so that the decoder and its queue are reached as they stand; the
// terminal around them is not needed.
#include "../../src/platform/console.cpp"

#include "fuzz_support.h"

// What the console needs of the rest of the platform.
void PlatformStart() {}
bool LineOnStandardIo() { return false; }
bool LineOnStandardError() { return false; }

static bool IsKnownScanCode(unsigned char scan) {
    return (scan >= 59 && scan <= 68) || scan == 71 || scan == 72 || scan == 73 || scan == 75 ||
           scan == 77 || scan == 79 || scan == 80 || scan == 81 || scan == 82 || scan == 83 ||
           scan == 133 || scan == 134;
}

static void RequireKey(const std::string& key) {
    if (key.size() == 1) {
        Require((unsigned char)key[0] != 0x7f, "Backspace arrives as 8");
        return;
    }
    Require(key.size() == 2 && key[0] == '\0' && IsKnownScanCode((unsigned char)key[1]),
            "an extended key is NUL and a scan code the door knows");
}

// Takes keys until the decoder gives none.
static void DrainKeys(std::string& delivered) {
    for (;;) {
        size_t before = keyQueue.size();
        std::string key = NextKey();
        if (key.empty()) return;
        Require(keyQueue.size() < before, "every key takes bytes from the queue");
        RequireKey(key);
        delivered += key;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string script(reinterpret_cast<const char*>(data), size);
    keyQueue.clear();
    std::string delivered;
    size_t at = 0;
    while (at < script.size()) {
        size_t pause = script.find('\xfe', at);
        if (pause == std::string::npos) pause = script.size();
        std::string burst = script.substr(at, pause - at);
        at = pause + 1;
        // As the keyboard reader does: a full queue takes no more bytes.
        size_t room = KeyQueueLimit - std::min(KeyQueueLimit, keyQueue.size());
        keyQueue.append(burst, 0, std::min(room, burst.size()));
        Require(keyQueue.size() <= KeyQueueLimit, "the queue keeps its limit");
        // Within the grace time a sequence begun may still be completed.
        lastKeyByteAt = NowMilliseconds() + 3600 * 1000;
        DrainKeys(delivered);
        int wait = ConsoleKeyWaitLimit();
        Require(EscapePending() ? wait >= 0 : wait == -1, "a wait limit only while a sequence is pending");
    }
    // The grace time over: whatever is left comes out, and nothing stays.
    lastKeyByteAt = NowMilliseconds() - 1000;
    DrainKeys(delivered);
    Require(keyQueue.empty(), "no bytes left behind once the grace time is over");
    return 0;
}
