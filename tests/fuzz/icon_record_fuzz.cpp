// Icon list records as a door game's list brings them: each 38-byte record
// taken apart and put back, and its name and date read as the scan reads
// them.
#include "fuzz_support.h"
#include "scan.h"
#include "toolbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; at < bytes.size(); at += IconRecordLength) {
        std::string raw = bytes.substr(at, IconRecordLength);
        IconRecord record = IconRecordFromBytes(raw);
        Require(record.raw.size() == (size_t)IconRecordLength && record.name.size() == 12 &&
                    record.date.size() == 8,
                "field widths");
        std::string padded = raw;
        padded.resize(IconRecordLength, '\0');
        Require(IconRecordToBytes(record) == padded, "a record written back unchanged");
        record.status = -1;
        IconRecord again = IconRecordFromBytes(IconRecordToBytes(record));
        Require(again.status == -1 && again.size == record.size && again.name == record.name,
                "the status written without touching the rest");

        std::string name = TrimTrailingSpaces(record.name);
        Require(name.size() <= 12, "name width");
        std::string date = TrimBlanks(record.date);
        if (date.size() == 7) date = "0" + date;
        int32_t day = DateValue(date);
        Require(day == InvalidDate || (day >= 0 && day <= 61000), "a date from 1900 to 2065");
    }
    return 0;
}
