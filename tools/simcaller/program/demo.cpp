// The demo: a sample node of three doors in a temporary directory, and one
// whole call against it that must bring the caller exactly the icons it
// lacked; and the same node written where the user asks.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "callcommands.h"
#include "doorrecord.h"
#include "iconrecord.h"
#include "playcall.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// ------------------------------------------------------------ the node

struct DemoIcon {
    std::string name;
    size_t size;
    enum { Present, OtherSize, Absent } onDisk;  // on the caller's disk
};

struct DemoDoor {
    std::string code, hotKey, title, level;
    std::vector<std::string> info;
    std::vector<DemoIcon> icons;
};

// Every door of the node is whole (information file, icon list, icon
// archive, icons), so that the node checker finds nothing wrong with it.
const std::vector<DemoDoor> Doors = {
    {"DRAGON", "D", "Dragon's Lair of RIP", "10",
     {"Slay the dragon, keep the gold.", "RIP graphics need all six icons.", "", "Sysop: call 555-0199"},
     {{"DRAGON.ICN", 2410, DemoIcon::Present},
      {"CASTLE.ICN", 3122, DemoIcon::Present},
      {"SWORD.ICN", 1508, DemoIcon::OtherSize},
      {"SHIELD.ICN", 1766, DemoIcon::Absent},
      {"KNIGHT.ICN", 2894, DemoIcon::Absent},
      {"GOLD.ICN", 980, DemoIcon::Absent}}},
    {"STARS", "S", "Star Traders", "10",
     {"Buy low on one planet, sell high on the next."},
     {{"SHIP.ICN", 1830, DemoIcon::Absent}, {"PLANET.ICN", 2275, DemoIcon::Absent}}},
    {"MAZE", "M", "The Amazing Maze", "10",
     {"Find the way out before the torch burns down."},
     {{"WALL.ICN", 640, DemoIcon::Absent}, {"TORCH.ICN", 1212, DemoIcon::Absent}}},
};
const DemoDoor& Chosen = Doors[0];
const std::vector<DemoIcon>& Icons = Chosen.icons;
const char* const IconDate = "03-15-94";

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return text;
}

std::string IconBytes(const std::string& name, size_t size) {
    std::string bytes;
    unsigned state = 2166136261u;
    for (char c : name) state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
    while (bytes.size() < size) {
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 16);
    }
    return bytes;
}

void SetDate(const std::string& path, const char* date) {
    struct tm local {};
    int month = 0, day = 0, year = 0;
    sscanf(date, "%d-%d-%d", &month, &day, &year);
    local.tm_year = year;  // two digits: the 1900s
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    time_t when = mktime(&local);
    struct timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Fresh IconRecords: name, size, date, the rest zero.
std::string IconList(const std::vector<DemoIcon>& icons) {
    std::string list;
    for (const DemoIcon& icon : icons) {
        IconRecord record;
        record.name = icon.name;
        record.size = static_cast<int32_t>(icon.size);
        record.date = IconDate;
        list += IconRecordToBytes(record);
    }
    return list;
}

// The door's archive of all its icons (the caller's choice D), built with
// 7-Zip as the node's archiver line gives it.
void MakeArchive(const std::string& archive, const std::vector<std::string>& files) {
    std::vector<std::string> args = {"a", "-tzip", "-bd", "-y", archive};
    args.insert(args.end(), files.begin(), files.end());
    Run7z(args);
}

void BuildNode(const std::string& dir, const std::string& disk, const std::string& driver) {
    fs::create_directories(dir + "/ICONS");
    fs::create_directories(dir + "/WORK");
    if (!disk.empty()) fs::create_directories(disk);
    Write(dir + "/TALVIRE1.CFG",
          Lines({"GENERIC", "0", "", "0", "N", ".", "DOORSYS", "WORK", driver, "/usr/bin/7z", "a -tzip -bd -y",
                 "N", "Demo BBS"}));
    Write(dir + "/DOOR.SYS",
          Lines({"COM1:", "38400", "8", "1", "Y", "Y", "Y", "Y", "Y", "DEMO CALLER", "SOMEWHERE, ST",
                 "555 555-0100", "555 555-0101", "SECRET", "100", "12", "01/01/94", "2700", "45", "GR"}));
    std::string catalogue;
    for (const DemoDoor& d : Doors) {
        DoorRecord record;
        record.code = d.code;
        record.hotKey = d.hotKey;
        record.title = d.title;
        record.infoFile = d.code + ".TXT";
        record.iconListFile = d.code + ".LST";
        record.iconArchive = "ICONS\\" + d.code + ".ZIP";
        record.iconDir = "ICONS";
        record.securityLevel = d.level;
        record.askLimit = "2";
        catalogue += DoorRecordToBytes(record);
        Write(dir + "/" + d.code + ".TXT", Lines(d.info));
        Write(dir + "/" + d.code + ".LST", IconList(d.icons));
        std::vector<std::string> files;
        for (const DemoIcon& icon : d.icons) {
            std::string onBbs = dir + "/ICONS/" + icon.name;
            Write(onBbs, IconBytes(icon.name, icon.size));
            SetDate(onBbs, IconDate);
            files.push_back(onBbs);
        }
        MakeArchive(dir + "/ICONS/" + d.code + ".ZIP", files);
    }
    Write(dir + "/TALVIXX.DAT", catalogue);
    if (disk.empty()) return;
    for (const DemoIcon& icon : Icons) {
        if (icon.onDisk == DemoIcon::Absent) continue;
        std::string bytes = IconBytes(icon.name, icon.size);
        std::string copy = disk + "/" + icon.name;
        Write(copy, icon.onDisk == DemoIcon::Present ? bytes : bytes.substr(0, icon.size / 2));
        SetDate(copy, IconDate);
    }
}

// The icons the caller lacked (absent, or of another size on its disk).
Files MissingIcons(const std::string& dir) {
    Files missing;
    Files onBbs = DiskContents(dir + "/ICONS");
    for (const DemoIcon& icon : Icons)
        if (icon.onDisk != DemoIcon::Present) missing[icon.name] = onBbs[icon.name];
    return missing;
}

// Unpacks the archive the caller received and compares it with the icons
// the caller lacked; empty when they match, else what differs.
std::string ArchiveFault(const std::string& archive, const std::string& dir) {
    std::string unpacked = dir + "/CHECKED";
    if (!UnpackArchive(archive, unpacked)) return "7-Zip could not unpack " + archive;
    Files got = DiskContents(unpacked);
    Files want = MissingIcons(dir);
    for (const auto& [name, facts] : want) {
        auto it = got.find(name);
        if (it == got.end()) return "the archive lacks " + name;
        if (it->second.bytes != facts.bytes) return "the archive's " + name + " differs from the BBS's icon";
    }
    for (const auto& entry : got)
        if (!want.count(entry.first)) return "the archive also holds " + entry.first + ", which the caller had";
    return "";
}

// The user's environment without the door's settings (the sample node
// needs none), the line and a call log of the demo's own.
std::vector<std::string> DemoEnvironment(const std::string& logPath) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "TALVIRE_", 8) != 0) env.push_back(*e);
    env.push_back("TALVIRE_LOG=" + logPath);
    return env;
}

}  // namespace

int Demo(const std::string& doorPath, const std::string& driverPath, long bps, long roundTripMs) {
    for (const std::string& p : {doorPath, driverPath}) {
        if (access(p.c_str(), X_OK) != 0) {
            fprintf(stderr, "talvire-simcaller: %s: %s\n", p.c_str(), strerror(errno));
            return ExitFailed;
        }
    }
    std::string dir = MakeScratchDir("talvire-demo");
    if (dir.empty()) {
        perror("talvire-simcaller: mkdtemp");
        return ExitFailed;
    }
    std::string disk = dir + "/CALLER";
    // The door runs in the node's directory, so relative names given here
    // are made absolute first.
    CallSetup setup;
    setup.doorProgram = fs::absolute(doorPath).string();
    setup.doorWords = {"1", "DOOR"};
    setup.nodeDir = dir;
    setup.logPath = dir + "/CALL.LOG";
    setup.environment = DemoEnvironment(setup.logPath);
    setup.lineSetting = "TALVIRE_COM1";
    setup.diskDir = disk;
    setup.plan.hotKey = Chosen.hotKey;
    setup.bps = bps;
    setup.roundTripMs = roundTripMs;
    BuildNode(dir, disk, fs::absolute(driverPath).string());
    Files before = DiskContents(disk);

    printf("Demo node in %s: %zu doors, %zu icons for %s, the caller's disk holds %zu of them (one of another size).\n",
           dir.c_str(), Doors.size(), Icons.size(), Chosen.code.c_str(), before.size());
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        printf("The sysop's console follows on this terminal.\n");
        fflush(stdout);
        sleep(2);
    }
    fflush(stdout);

    CallOutcome outcome = PlayCall(setup);
    Files received = PrintCallAccount(outcome, before, disk, dir);
    std::string fault = CallFault(outcome), archiveName;
    for (const auto& entry : received)
        if (IsArchiveName(entry.first)) archiveName = entry.first;
    if (fault.empty() && archiveName.empty()) fault = "no archive arrived";
    if (fault.empty()) fault = ArchiveFault(disk + "/" + archiveName, dir);
    int result = ExitDone;
    if (!fault.empty()) {
        printf("--- The demo stopped: %s.\n", fault.c_str());
        result = ExitFailed;
    } else {
        std::string names;
        Files missing = MissingIcons(dir);
        for (const auto& entry : missing) names += " " + entry.first;
        printf("--- Demo passed: the caller received %s holding the %zu icons it lacked:%s.\n", archiveName.c_str(),
               missing.size(), names.c_str());
    }
    fflush(stdout);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return result;
}

int WriteDemoNode(const std::string& dir, const std::string& driver) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        fprintf(stderr, "talvire-simcaller: %s: %s\n", dir.c_str(), ec.message().c_str());
        return ExitFailed;
    }
    BuildNode(dir, "", fs::absolute(driver).string());
    printf("Demo node written to %s: %zu doors, %zu icons for %s.\n", dir.c_str(), Doors.size(), Icons.size(),
           Chosen.code.c_str());
    return ExitDone;
}
