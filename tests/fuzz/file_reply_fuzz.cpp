// Replies to the file query as the caller's terminal sends them ("1.size.
// date.time" and CR, "0", or anything at all, in bursts cut at 0xFE): a
// whole scan of a three-icon list waits for them and judges each icon, one
// icon at a time and again with TALVIRE_QUICK_REPLIES=Y (the queries in
// flight, a short batch asked again one by one), and
// then every line of the script goes through the readers the judging uses
// (the reply cut into its slots, the size read as a number, the date as a
// day number).  None of the icons is on the BBS, so nothing is delivered;
// the closing screen's key wait ends the run when the line is spent.
#include <cmath>
#include <cstdlib>

#include "fuzz_support.h"
#include "platform.h"
#include "scan.h"
#include "session.h"
#include "toolbox.h"

static std::string IconListBytes() {
    const struct { const char* name; int32_t size; const char* date; } icons[] = {
        {"ONE.ICN", 388, "01-31-94"}, {"TWO.ICN", 5, "12/31/99"}, {"THREE.ICN", 70000, "1-05-94"}};
    std::string list;
    for (const auto& icon : icons) {
        IconRecord record;
        record.raw.assign(IconRecordLength, '\0');
        record.name = icon.name;
        record.size = icon.size;
        record.date = icon.date;
        list += IconRecordToBytes(record);
    }
    return list;
}

static void ScanWithReplies(const std::string& script) {
    Session = SessionFacts{};
    Session.LineEnd = "\n\r";
    Session.Esc = "\x1b";
    Session.IconListFile = "GAME.ICL";
    Session.IconDir = "ICONS";
    Session.WorkDir = "";
    Session.AskLimit = 5;
    Session.CallerName = "FUZZ CALLER";
    Session.TerminalSoftware = "RIPterm ver1.54";
    Session.ConnectSpeedText = "38400";
    FeedLine(script, 12L * 3600 * 1000);
    try {
        ScanIcons();
    } catch (const DoorEnded&) {
    }
    Require(Session.FoundCount >= 0 && Session.MissingCount >= 0 &&
                Session.FoundCount + Session.MissingCount <= 3,
            "counts within the list");
    Require(!FileExists(Session.ScanCopyName) && !FileExists(Session.SendListName),
            "no temporary file left on any road");
}

static void ReadEachReply(const std::string& script) {
    ReplyFieldSlots slots;
    size_t at = 0;
    while (at <= script.size()) {
        size_t end = script.find('\r', at);
        if (end == std::string::npos) end = script.size();
        std::string reply = script.substr(at, end - at + 1);
        at = end + 1;

        CutReplyFields(reply, slots);
        for (int slot = 1; slot <= ReplyFieldCount; slot++)
            Require(slots[slot].find('.') == std::string::npos, "a slot holds no dot");
        double fileSize = ReadNumber(slots[2]);
        Require(!std::isnan(fileSize), "a size is a number");
        try {
            NumberToInt32(fileSize, 0);
        } catch (const DoorEnded& ended) {
            Require(ended.errorNumber == 6, "only an overflow");
        }
        int32_t day = DateValue(slots[3]);
        Require(day == InvalidDate || (day >= 0 && day <= 61000), "a date from 1900 to 2065");
        SecondsOfDay(slots[4]);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool written = false;
    EnterFuzzDirectory();
    if (!written) {
        std::string list = IconListBytes();
        WriteFuzzFile("GAME.ICL", reinterpret_cast<const uint8_t*>(list.data()), list.size());
        written = true;
    }
    std::string script(reinterpret_cast<const char*>(data), size);
    ScanWithReplies(script);
    setenv("TALVIRE_QUICK_REPLIES", "Y", 1);
    ScanWithReplies(script);
    unsetenv("TALVIRE_QUICK_REPLIES");
    ReadEachReply(script);
    return 0;
}
