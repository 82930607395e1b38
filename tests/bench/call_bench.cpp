// What a whole call costs at each line speed: a door of 300 icons, the
// real door and protocol driver, the simulated caller on a line paced to
// the speed (10 bits a byte each way, ZMODEM included), three callers:
//   a  a returning caller who has every icon
//   b  a first-time caller who has none and takes the ZIP of the missing ones
//   c  the same first-time caller with TALVIRE_QUICK_REPLIES=Y
// The caller answers file queries "1...." or "0" with CR LF at once, as
// today's terminals do, and presses each key 0.1 s after its screen has
// arrived (that time is left out of the figures).
//
// Each figure stands beside its floor: the time the bytes that crossed the
// line in that part of the call take on it, plus the fixed pauses the door's
// design prescribes there (start-up 2 x 11 ticks, detection 11 ticks, the
// scan's set-up 20 ticks (74 for a caller at 2400), 12 ticks after the
// archiver; a wait of n ticks
// ends on the n-th change of the 18.2 Hz tick count, n - 1/2 ticks on
// average).  In the start-up and the scan the door and the caller take
// turns, so the bytes of both directions add up, except that the scan's
// set-up lines cross the line during its pause; in the delivery ZMODEM
// streams and the larger direction counts.  The reply waits that run their
// limit, the archiver's work and the door's own are not part of the floor.
//
//   bench_call_bench                     every row (all at once, 12 lines)
//   bench_call_bench 2400a 115200c ...   the rows named (speed + caller)
//   --icons N                            a door of N icons instead of 300
//   --jobs N                             at most N rows at once
//
// TALVIRE_ZMODEM_ESCAPE=N in the benchmark's environment reaches the door
// and its driver (whose control-character escaping it turns off), so that
// the delivery can be measured both ways.
//
// Prints figures; sets no limit.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "harness.h"
#include "scene_marks.h"
#include "simcaller.h"

namespace {

using Clock = std::chrono::steady_clock;

const double Think = 0.1;  // the caller's pause before each key
const double Tick = 1 / 18.2;

double Ticks(int n) { return (n - 0.5) * Tick; }

struct Row {
    long bps = 0;
    char caller = 'a';
};

struct Result {
    Row row;
    bool ok = false;
    std::string failure;
    Part startUp, scan, delivery, whole;
    uint64_t zipBytes = 0;
};

// A RIPscrip icon as sysops' doors ship them: a 32 x 32 bitmap of 16
// colours in four planes (516 bytes), drawn in runs, so that it packs about
// as well as real ones do.
std::string IconBytes(int index) {
    std::string bytes = {31, 0, 31, 0};
    unsigned state = 2463534242u + static_cast<unsigned>(index) * 2654435761u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int row = 0; row < 32; row++) {
        for (int plane = 0; plane < 4; plane++) {
            unsigned bits = next();
            int keep = static_cast<int>(next() % 4);
            for (int b = 0; b < 4; b++) bytes += static_cast<char>(keep == 0 ? bits >> (8 * b) : (b < keep ? 0x00 : 0xFF));
        }
    }
    return bytes;
}

// The door's directory: configuration, DOOR.SYS, one door of `icons`
// icons, the icons on the BBS and, for caller a, on the caller's disk.
// DOOR.SYS gives 2400 as the connect speed on a 2 400 bit/s line, so that
// the door allows that line its longer reply limit; faster callers come
// with the fixed DTE rate 38400 that BBSes write.  (With 38400 on a
// 2 400 bit/s line one icon's lines take longer to cross than the reply
// limit: the answers arrive late and the scan judges icons wrongly.)
std::string MakeNode(int icons, bool callerHasIcons, long bps) {
    std::string dir = MakeTempDir("call-bench");
    mkdir((dir + "/CALLER").c_str(), 0777);
    mkdir((dir + "/WORK").c_str(), 0777);
    mkdir((dir + "/ICONS").c_str(), 0777);
    ConfigLines config;
    config.workDir = "WORK";
    config.protocolDriver = ZmodemDriverBinary();
    WriteFile(dir + "/TALVIRE1.CFG", ConfigText(config));
    DropFileLines drop;
    if (bps <= 2400) drop.speed = "2400";
    WriteFile(dir + "/DOOR.SYS", DoorSysText(drop));
    WriteFile(dir + "/TALVIXX.DAT",
              DoorRecordBytes({"GAME", "G", "Icons galore", "GAME.TXT", "GAME.ICL", "ICONS\\GAME.ZIP", "ICONS"}));
    WriteFile(dir + "/GAME.TXT", JoinLines({"A game of many icons."}));
    std::string list;
    for (int i = 0; i < icons; i++) {
        IconEntry entry;
        entry.name = IconName(i);
        std::string bytes = IconBytes(i);
        entry.size = static_cast<int32_t>(bytes.size());
        entry.date = "01-31-94";
        list += IconRecordBytes(entry);
        WriteFile(dir + "/ICONS/" + entry.name, bytes);
        SetFileDate(dir + "/ICONS/" + entry.name, entry.date);
        if (callerHasIcons) {
            WriteFile(dir + "/CALLER/" + entry.name, bytes);
            SetFileDate(dir + "/CALLER/" + entry.name, entry.date);
        }
    }
    WriteFile(dir + "/GAME.ICL", list);
    return dir;
}

struct Meter {
    SimCaller* caller;
    double rate;
    Clock::time_point at;
    uint64_t from = 0, to = 0;

    void Mark() {
        at = Clock::now();
        CallerLineBytes(*caller, &from, &to);
    }
    // Seconds since the mark and the floor of the bytes since it.
    Part Since(const Meter& start, bool takingTurns, double pauses) const {
        Part p;
        p.seconds = std::chrono::duration<double>(at - start.at).count();
        double from_ = static_cast<double>(from - start.from), to_ = static_cast<double>(to - start.to);
        p.floor = (takingTurns ? from_ + to_ : std::max(from_, to_)) / rate + pauses;
        return p;
    }
};

void Pause() { std::this_thread::sleep_for(std::chrono::duration<double>(Think)); }

Result RunRow(const Row& row, int icons) {
    Result result;
    result.row = row;
    bool firstTime = row.caller != 'a';
    std::string dir = MakeNode(icons, !firstTime, row.bps);
    RemovedAtEnd removed{dir};
    CallerProfile profile;
    profile.diskDir = dir + "/CALLER";
    profile.replyEnd = "\r\n";
    profile.bps = row.bps;
    DoorOptions options;
    options.dir = dir;
    options.args = {"1", "GAME"};
    if (row.caller == 'c') options.env.push_back({"TALVIRE_QUICK_REPLIES", "Y"});
    if (const char* escape = std::getenv("TALVIRE_ZMODEM_ESCAPE")) options.env.push_back({"TALVIRE_ZMODEM_ESCAPE", escape});
    // Generous limits: a 2 400 bit/s line takes minutes for the scenes alone.
    double limit = 60 + 4000.0 * 2400 / static_cast<double>(row.bps) + 3.0 * icons;

    auto run = StartDoor(options, profile);
    Meter m0{&Caller(*run), static_cast<double>(row.bps) / 10, Clock::now()};
    m0.Mark();
    Meter mScan = m0, mScanned = m0, mZip = m0, mSent = m0, mEnd = m0;
    long menu = WaitForLine(*run, MenuSceneEnd, limit);
    if (menu < 0) {
        result.failure = "no scanner menu";
        return result;
    }
    Pause();
    mScan.Mark();
    size_t beforeScan = LineReceived(*run).size();
    SendToDoor(*run, "S");
    // The scan's end: the closing screen when every icon passed, the
    // choice screen when any failed; each caller expects one of them.
    long scanned = -1;
    bool allPassed = false;
    auto until = Clock::now() + std::chrono::duration<double>(limit);
    while (scanned < 0 && Clock::now() < until) {
        std::string line = LineReceived(*run);
        size_t closing = line.find(ClosingButton, menu), choice = line.find(ChoiceSceneEnd, menu);
        if (closing != std::string::npos || choice != std::string::npos) {
            allPassed = closing != std::string::npos;
            scanned = static_cast<long>(allPassed ? closing : choice);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    mScanned.Mark();
    std::string missing = "you are missing " + std::to_string(icons) + " icons.";
    if (scanned < 0 || allPassed == firstTime ||
        (firstTime && LineReceived(*run).find(missing, menu) == std::string::npos)) {
        result.failure = scanned < 0 ? "the scan did not end" : "the scan judged icons wrongly";
        return result;
    }
    int keys = 2;
    if (firstTime) {
        Pause();
        mZip.Mark();
        SendToDoor(*run, "Z");
        if (!CallerWaitTransfers(Caller(*run), 1, limit) || CallerTransfers(Caller(*run)) != std::vector<int>{0}) {
            result.failure = "the transfer failed";
            return result;
        }
        mSent.Mark();
        struct stat st {};
        if (stat((dir + "/CALLER/GAME.zip").c_str(), &st) == 0) result.zipBytes = static_cast<uint64_t>(st.st_size);
        // The closing screen; the door's wait for its key shows on the
        // console too (its first bytes can go down with rz's end).
        if (WaitForLine(*run, ClosingButton, 30, scanned) < 0) WaitForConsole(*run, "Hit any Key to Continue", 30);
        keys = 3;
    }
    Pause();
    size_t beforeEnd = LineReceived(*run).size();
    SendToDoor(*run, "\r");
    // The call ends for the caller with the door's last bytes, the RIP
    // reset (they may still be crossing the line when the door has ended).
    long ended = WaitForLine(*run, SessionEnd, limit, static_cast<long>(beforeEnd));
    mEnd.Mark();
    int code = -1;
    if (ended < 0 || !WaitForExit(*run, limit, &code) || code != 0) {
        result.failure = "the door did not end in order";
        return result;
    }
    double rate = static_cast<double>(row.bps) / 10;
    result.startUp = mScan.Since(m0, true, 3 * Ticks(11));
    result.startUp.seconds -= Think;
    // The scan's set-up sends its lines and then pauses while they cross:
    // the pause and those bytes overlap; pass one begins with the first
    // icon's plate, or with the queries sent ahead of it.
    result.scan = mScanned.Since(mScan, true, 0);
    std::string line = LineReceived(*run);
    size_t passOne = std::min(line.find(FirstPlate, beforeScan), line.find(FileQueryStart, beforeScan));
    double setUpBytes = passOne == std::string::npos ? 0 : static_cast<double>(passOne - beforeScan) + 1;
    double setUpPause = Ticks(row.bps <= 2400 ? 74 : 20);  // as DOOR.SYS gives the speed
    result.scan.floor += std::max(setUpPause, setUpBytes / rate) - setUpBytes / rate;
    if (firstTime) result.delivery = mSent.Since(mZip, false, Ticks(12));
    // The rest: the closing screen, its key and the end of the session.
    Part rest = mEnd.Since(firstTime ? mSent : mScanned, true, 0);
    result.whole.seconds = mEnd.Since(m0, true, 0).seconds - keys * Think;
    result.whole.floor = result.startUp.floor + result.scan.floor + result.delivery.floor + rest.floor;
    result.ok = true;
    return result;
}

const char* CallerText(char c) {
    return c == 'a' ? "a returning, has all" : c == 'b' ? "b first-time, ZIP" : "c first-time, ZIP, quick";
}

void PrintPart(const Part& p) {
    if (p.floor <= 0) {
        std::printf(" %9s %9s %6s", "-", "-", "-");
        return;
    }
    std::printf(" %9.1f %9.1f %6.2f", p.seconds, p.floor, p.seconds / p.floor);
}

void PrintHeading(int icons) {
    const char* escape = std::getenv("TALVIRE_ZMODEM_ESCAPE");
    bool escaped = !(escape && std::string(escape) == "N");
    std::printf("a call to a door of %d icons; seconds, the floor (bytes on the line + prescribed pauses), ratio;"
                " ZMODEM %s control characters\n",
                icons, escaped ? "escaping" : "not escaping");
    std::printf("%8s  %-24s %27s %27s %27s %27s %9s\n", "bit/s", "caller", "start-up + detection     ",
                "scan                     ", "delivery                 ", "whole call               ", "ZIP bytes");
    std::printf("%8s  %-24s", "", "");
    for (int i = 0; i < 4; i++) std::printf(" %9s %9s %6s", "time", "floor", "ratio");
    std::printf("\n");
}

void PrintRow(const Result& r) {
    std::printf("%8ld  %-24s", r.row.bps, CallerText(r.row.caller));
    if (!r.ok) {
        std::printf(" failed: %s\n", r.failure.c_str());
        return;
    }
    PrintPart(r.startUp);
    PrintPart(r.scan);
    PrintPart(r.delivery);
    PrintPart(r.whole);
    if (r.zipBytes) std::printf(" %9llu", static_cast<unsigned long long>(r.zipBytes));
    std::printf("\n");
}

bool ParseRow(const char* word, Row* row) {
    char* end = nullptr;
    long bps = strtol(word, &end, 10);
    if (bps <= 0 || end == word || (end[0] != 'a' && end[0] != 'b' && end[0] != 'c') || end[1] != '\0') return false;
    row->bps = bps;
    row->caller = end[0];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int icons = 300;
    size_t jobs = 0;
    std::vector<Row> rows;
    for (int i = 1; i < argc; i++) {
        Row row;
        if (strcmp(argv[i], "--icons") == 0 && i + 1 < argc) {
            icons = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--jobs") == 0 && i + 1 < argc) {
            jobs = static_cast<size_t>(atoi(argv[++i]));
        } else if (ParseRow(argv[i], &row)) {
            rows.push_back(row);
        } else {
            std::fprintf(stderr, "usage: %s [--icons N] [--jobs N] [ROW...]  (a ROW is a speed and a caller: 2400a, 115200c)\n",
                         argv[0]);
            return 2;
        }
    }
    if (icons < 1) icons = 1;
    if (rows.empty())
        for (long bps : {2400L, 14400L, 33600L, 115200L})
            for (char c : {'a', 'b', 'c'}) rows.push_back({bps, c});
    if (jobs == 0) jobs = rows.size();

    PrintHeading(icons);
    std::vector<Result> results(rows.size());
    std::mutex mutex;
    size_t nextRow = 0;
    std::vector<std::thread> workers;
    for (size_t w = 0; w < std::min(jobs, rows.size()); w++)
        workers.emplace_back([&] {
            while (true) {
                size_t i;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (nextRow == rows.size()) return;
                    i = nextRow++;
                }
                results[i] = RunRow(rows[i], icons);
                std::lock_guard<std::mutex> lock(mutex);
                PrintRow(results[i]);
                std::fflush(stdout);
            }
        });
    for (std::thread& t : workers) t.join();
    std::printf("\nin the order asked:\n");

    PrintHeading(icons);
    int failed = 0;
    for (const Result& r : results) {
        PrintRow(r);
        failed += r.ok ? 0 : 1;
    }
    return failed ? 1 : 0;
}
