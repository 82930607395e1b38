// The protocol driver's report records (transfer.h): written by the driver,
// read by the door.
#include "transfer.h"

#include <string>
#include <vector>

namespace {

// The next word from `at` (up to a blank or the end); `at` moves past it.
std::string NextField(const std::string& text, size_t& at) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end < text.size() ? end + 1 : end;
    return word;
}

// A decimal number of at most 18 digits; false for anything else.
bool ReadCount(const std::string& word, int64_t& value) {
    if (word.empty() || word.size() > 18) return false;
    value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

const int64_t RateWindowMilliseconds = 5000;
const int64_t ShortestRateSpan = 1000;

}  // namespace

int64_t TransferRate(const TransferFile& file) {
    if (file.outcome == "taken") return file.milliseconds > 0 ? file.sent * 1000 / file.milliseconds : 0;
    if (file.recent.size() < 2) return 0;
    int64_t span = file.recent.back().first - file.recent.front().first;
    if (span < ShortestRateSpan) return 0;
    return (file.recent.back().second - file.recent.front().second) * 1000 / span;
}

std::string TransferFileRecord(size_t number, int64_t size, const std::string& name) {
    return "file " + std::to_string(number) + " " + std::to_string(size) + " " + name;
}

std::string TransferSentRecord(size_t number, int64_t bytes, int64_t milliseconds) {
    return "sent " + std::to_string(number) + " " + std::to_string(bytes) + " " + std::to_string(milliseconds);
}

std::string TransferDoneRecord(size_t number, const std::string& outcome) {
    return "done " + std::to_string(number) + " " + outcome;
}

size_t TakeTransferRecord(std::vector<TransferFile>& files, const std::string& record) {
    size_t at = 0;
    std::string kind = NextField(record, at);
    int64_t number = 0;
    // A file beyond the next one, or a list grown past all sense, is no record of this driver's.
    if (!ReadCount(NextField(record, at), number) || number < 1 || number > 100000) return 0;
    size_t index = static_cast<size_t>(number) - 1;
    if (kind == "file") {
        int64_t size = 0;
        if (index > files.size() || !ReadCount(NextField(record, at), size) || at >= record.size()) return 0;
        if (index == files.size()) files.emplace_back();
        files[index] = TransferFile{};
        files[index].size = size;
        files[index].name = record.substr(at);
        return index + 1;
    }
    if (index >= files.size()) return 0;
    TransferFile& file = files[index];
    if (kind == "sent") {
        int64_t bytes = 0, milliseconds = 0;
        if (!ReadCount(NextField(record, at), bytes) || !ReadCount(NextField(record, at), milliseconds) ||
            at < record.size())
            return 0;
        file.sent = bytes;
        file.milliseconds = milliseconds;
        if (bytes > 0) file.recent.emplace_back(milliseconds, bytes);
        while (file.recent.size() > 2 && file.recent[1].first <= milliseconds - RateWindowMilliseconds)
            file.recent.pop_front();
        return index + 1;
    }
    std::string outcome = NextField(record, at);
    if (kind != "done" || (outcome != "taken" && outcome != "skipped") || at < record.size()) return 0;
    file.outcome = outcome;
    return index + 1;
}
