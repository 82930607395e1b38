// Listing a page of the door selection menu from a large catalogue: the
// time to list page 1 and the last page of 10 000 doors, and the bytes read
// from the file per listing (this process's rchar and read calls from
// /proc/self/io), beside what reading the whole catalogue would cost.
//
// The pages are listed in this process with the caller's link closed, so
// the figures leave out the time the line takes to carry the buttons.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "harness.h"
#include "menus.h"
#include "platform.h"
#include "session.h"
#include "startup.h"

namespace {

constexpr int DoorTotal = 10000;

struct IoCounters {
    long long rchar = 0, syscr = 0;
};

IoCounters ReadIoCounters() {
    IoCounters io;
    std::ifstream in("/proc/self/io");
    std::string name;
    long long value;
    while (in >> name >> value) {
        if (name == "rchar:") io.rchar = value;
        if (name == "syscr:") io.syscr = value;
    }
    return io;
}

std::string Catalogue() {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(DoorTotal) * DoorRecordLength);
    const std::string keys = "ABCDEFGHIJKLMNOPRSTUVWXYZ0123456789";
    for (int n = 1; n <= DoorTotal; n++) {
        DoorEntry e;
        e.code = "D" + std::to_string(n);
        e.hotKey = keys.substr(n % keys.size(), 1);
        e.title = "Door game number " + std::to_string(n);
        e.infoFile = "INFO\\D" + std::to_string(n) + ".TXT";
        e.iconListFile = "ICONS\\D" + std::to_string(n) + ".LST";
        e.iconArchive = "ICONS\\D" + std::to_string(n) + ".ZIP";
        e.iconDir = "ICONS\\D" + std::to_string(n);
        e.securityLevel = std::to_string(n % 200);
        bytes += DoorRecordBytes(e);
    }
    return bytes;
}

void MeasurePage(const char* label, int32_t first, int repetitions) {
    DoorMenuPage page;
    page.first = first;
    page.last = first + DoorsPerMenuPage - 1;
    ListDoorPage(page);  // warm the page cache and the code

    IoCounters before = ReadIoCounters();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repetitions; i++) {
        DoorMenuPage fresh;
        fresh.first = page.first;
        fresh.last = page.last;
        ListDoorPage(fresh);
    }
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    IoCounters after = ReadIoCounters();

    int32_t shown = std::min<int32_t>(page.last, Session.DoorCount) - page.first + 1;
    std::printf("%-28s records %5d-%-5d (%2d shown): %8.1f us a listing, %7.0f bytes and %4.1f "
                "reads from the file a listing (%d bytes of records)\n",
                label, page.first, page.first + shown - 1, shown, seconds * 1e6 / repetitions,
                double(after.rchar - before.rchar) / repetitions,
                double(after.syscr - before.syscr) / repetitions, shown * DoorRecordLength);
}

void MeasureWholeFile(int repetitions) {
    IoCounters before = ReadIoCounters();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repetitions; i++) {
        RecordFile file;
        OpenRecordFile(file, "TALVIXX.DAT", DoorRecordLength, RecordAccess::ReadOnlyShared, 0);
        int32_t count = RecordCount(file, 0);
        for (int32_t r = 1; r <= count; r++) ReadRecord(file, r, 0);
        CloseRecordFile(file);
    }
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    IoCounters after = ReadIoCounters();
    std::printf("%-28s all %d records         : %8.1f us a pass,    %7.0f bytes and %4.0f reads "
                "a pass (for comparison)\n",
                "reading the whole catalogue", DoorTotal, seconds * 1e6 / repetitions,
                double(after.rchar - before.rchar) / repetitions,
                double(after.syscr - before.syscr) / repetitions);
}

}  // namespace

int main() {
    std::string dir = MakeTempDir("catalogue_bench");
    WriteFile(dir + "/TALVIXX.DAT", Catalogue());
    if (chdir(dir.c_str()) != 0) return 1;

    Session.CallerSecurity = 100;
    Session.LineEnd = "\n\r";
    std::printf("catalogue of %d doors, %d bytes\n", DoorTotal, DoorTotal * DoorRecordLength);

    int32_t lastFirst = (DoorTotal - 1) / DoorsPerMenuPage * DoorsPerMenuPage + 1;
    MeasurePage("listing page 1", 1, 2000);
    MeasurePage("listing the middle page", 357 * DoorsPerMenuPage + 1, 2000);
    MeasurePage("listing the last page", lastFirst, 2000);
    MeasureWholeFile(20);

    if (chdir("/") != 0) return 1;
    RemoveTree(dir);
    return 0;
}
