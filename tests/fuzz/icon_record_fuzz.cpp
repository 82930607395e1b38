// Icon lists as a door game brings them: the whole records the scan reads,
// each taken apart and put back, its name judged as the scan judges it before
// asking for or sending the file, and its date read as the scan reads it.
#include "fuzz_support.h"
#include "iconrecord.h"
#include "scan.h"
#include "toolbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    IconList list = IconListFromBytes(bytes);
    Require(list.icons.size() == size / IconRecordLength && list.partialBytes == size % IconRecordLength,
            "whole records only");
    if (list.partialBytes != 0) {
        std::string tail = bytes.substr(size - list.partialBytes), padded = tail;
        padded.resize(IconRecordLength, '\0');
        Require(IconRecordToBytes(IconRecordFromBytes(tail)) == padded, "a short record reads as padded with NUL");
    }
    for (size_t k = 0; k < list.icons.size(); k++) {
        IconRecord record = list.icons[k];
        Require(record.raw.size() == (size_t)IconRecordLength && record.name.size() == 12 &&
                    record.date.size() == 8,
                "field widths");
        Require(IconRecordToBytes(record) == bytes.substr(k * IconRecordLength, IconRecordLength),
                "a record written back unchanged");
        record.status = -1;
        IconRecord again = IconRecordFromBytes(IconRecordToBytes(record));
        Require(again.status == -1 && again.size == record.size && again.name == record.name,
                "the status written without touching the rest");

        std::string name = TrimTrailingSpaces(record.name);
        Require(name.size() <= 12, "name width");
        // A name the door sends stays inside the icons directory and
        // cannot start a RIPscrip command.
        if (IsPlainFileName(name)) {
            Require(name.find_first_of("\\/:|") == std::string::npos && name != "." && name != "..",
                    "a plain name holds no separator");
            for (unsigned char c : name) Require(c >= 32 && c != 127, "a plain name holds no control character");
        }
        int32_t day = RecordDateValue(record);
        Require(day == InvalidDate || (day >= 0 && day <= 61000), "a date from 1900 to 2065");
    }
    return 0;
}
