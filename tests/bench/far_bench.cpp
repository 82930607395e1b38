// The cost of a scan far away: a door of 100 or of 300 icons, a returning
// caller (a, has every icon) or a first-time caller (b, has none), the
// caller's answers and keys reaching the door a round trip after it sent
// them (0, 50, 100 or 300 ms) on an unpaced line, or at 33 600 bit/s with
// 100 ms; with TALVIRE_QUICK_REPLIES=Y (the queries in flight) and without
// (one icon at a time); the line a socket pair or a loopback TCP connection
// as a BBS hands a socket door.  The real door; the simulated caller answers
// each file query at once with CR LF.
//
// The scan runs from the moment the door took the caller's S (the status
// scene's first line arrives) until the choice screen (b) or the closing
// screen (a) has arrived; pass one from its first byte (the first query, or
// the first icon's plate) to the same end.  Each beside its floor: the line
// time of the bytes that crossed in it (both directions, 10 bits a byte;
// none on an unpaced line) plus one round trip, and for the scan the
// set-up's pause of 20 ticks (19.5 on average), less the set-up lines that
// cross during it.
//
//   bench_far_bench          every row: those with quick replies one after
//                            another, then those without all at once (their
//                            time is the reply waits' and the round trips')
//   bench_far_bench ROW...   the rows named, one after another: icons and
//                            caller, round trip, [bit/s,] quick or plain,
//                            pair or tcp: 100a-100ms-quick-tcp,
//                            300b-100ms-33600-plain-pair
//
// Prints figures (a Markdown table); sets no limit.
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

const double SetUpPause = 19.5 / 18.2;

struct Row {
    int icons = 100;
    char caller = 'a';
    int roundTripMs = 0;
    long bps = 0;
    bool quick = true;
    bool tcp = false;
};

struct Result {
    Row row;
    bool ok = false;
    std::string failure;
    Part scan, passOne;
};

// The door's directory: one door of `icons` icons of 516 bytes, all on the
// BBS, and for a returning caller on the caller's disk too.
std::string MakeNode(int icons, bool callerHasIcons) {
    std::string dir = MakeTempDir("far-bench");
    for (const char* sub : {"/CALLER", "/WORK", "/ICONS"}) mkdir((dir + sub).c_str(), 0777);
    ConfigLines config;
    config.workDir = "WORK";
    config.protocolDriver = ZmodemDriverBinary();
    WriteFile(dir + "/TALVIRE1.CFG", ConfigText(config));
    WriteFile(dir + "/DOOR.SYS", DoorSysText(DropFileLines{}));
    WriteFile(dir + "/TALVIXX.DAT",
              DoorRecordBytes({"GAME", "G", "Icons galore", "GAME.TXT", "GAME.ICL", "ICONS\\GAME.ZIP", "ICONS"}));
    WriteFile(dir + "/GAME.TXT", JoinLines({"A game of many icons."}));
    std::string list;
    std::string bytes(516, 'i');
    for (int i = 0; i < icons; i++) {
        IconEntry entry;
        entry.name = IconName(i);
        entry.size = static_cast<int32_t>(bytes.size());
        entry.date = "01-31-94";
        list += IconRecordBytes(entry);
        for (const char* where : {"/ICONS/", "/CALLER/"}) {
            if (!callerHasIcons && std::strcmp(where, "/CALLER/") == 0) continue;
            WriteFile(dir + where + entry.name, bytes);
            SetFileDate(dir + where + entry.name, entry.date);
        }
    }
    WriteFile(dir + "/GAME.ICL", list);
    return dir;
}

// A moment seen from the caller: when, how far into the line's record, and
// the bytes that had crossed each way.
struct Mark {
    Clock::time_point at;
    long offset = 0;
    uint64_t fromDoor = 0, toDoor = 0;
};

Mark MarkAt(DoorRun& run, long offset) {
    Mark m;
    m.at = Clock::now();
    m.offset = offset;
    CallerLineBytes(Caller(run), &m.fromDoor, &m.toDoor);
    return m;
}

double LineTime(const Mark& from, const Mark& to, long bps) {
    if (bps <= 0) return 0;
    return static_cast<double>((to.fromDoor - from.fromDoor) + (to.toDoor - from.toDoor)) * 10 / static_cast<double>(bps);
}

// Waits for `wanted`; gives -1 at once when `wrong` shows up instead.
long AwaitEither(DoorRun& run, const std::string& wanted, const std::string& wrong, double seconds, long from) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        long at = WaitForLine(run, wanted, 0.5, from);
        if (at > 0) return at;
        if (LineReceived(run).find(wrong, static_cast<size_t>(from)) != std::string::npos) return -1;
    }
    return -1;
}

Result RunRow(const Row& row) {
    Result result;
    result.row = row;
    bool firstTime = row.caller == 'b';
    std::string dir = MakeNode(row.icons, !firstTime);
    RemovedAtEnd removed{dir};
    CallerProfile profile;
    profile.diskDir = dir + "/CALLER";
    profile.replyEnd = "\r\n";
    profile.bps = row.bps;
    profile.roundTripSeconds = row.roundTripMs / 1000.0;
    DoorOptions options;
    options.dir = dir;
    options.args = {"1", "GAME"};
    options.socketLine = true;
    options.tcpLine = row.tcp;
    if (row.quick) options.env.push_back({"TALVIRE_QUICK_REPLIES", "Y"});
    double perIcon = 2.5 + row.roundTripMs / 1000.0 + (row.bps > 0 ? 600.0 * 10 / static_cast<double>(row.bps) : 0);
    double limit = 120 + row.icons * perIcon;

    auto run = StartDoor(options, profile);
    long menu = WaitForLine(*run, MenuSceneEnd, 120);
    if (menu < 0) {
        result.failure = "no scanner menu";
        return result;
    }
    AwaitKeyWait(*run);
    SendToDoor(*run, "S");
    long scene = WaitForLine(*run, StatusSceneStart, 60, menu);
    Mark start = MarkAt(*run, scene - static_cast<long>(StatusSceneStart.size()));
    long first = WaitForLine(*run, row.quick ? FileQueryStart : FirstPlate, limit, scene);
    Mark passOne = MarkAt(*run, first);
    const std::string& endScreen = firstTime ? ChoiceSceneEnd : ClosingButton;
    long end = first < 0 ? -1 : AwaitEither(*run, endScreen, firstTime ? ClosingButton : ChoiceSceneEnd, limit, first);
    Mark done = MarkAt(*run, end);
    if (scene < 0 || first < 0 || end < 0) {
        result.failure = end < 0 && first > 0 ? "the scan judged icons wrongly or did not end" : "the scan did not start";
        return result;
    }
    AwaitKeyWait(*run);
    SendToDoor(*run, firstTime ? "A" : "\r");
    int code = -1;
    if (!WaitForExit(*run, 60, &code) || code != 0) {
        result.failure = "the door did not end in order";
        return result;
    }

    double roundTrip = row.roundTripMs / 1000.0;
    result.scan.seconds = std::chrono::duration<double>(done.at - start.at).count();
    double setUpLine = row.bps > 0 ? static_cast<double>(passOne.offset - start.offset) * 10 / static_cast<double>(row.bps) : 0;
    result.scan.floor = LineTime(start, done, row.bps) + roundTrip + std::max(SetUpPause, setUpLine) - setUpLine;
    result.passOne.seconds = std::chrono::duration<double>(done.at - passOne.at).count();
    result.passOne.floor = LineTime(passOne, done, row.bps) + roundTrip;
    result.ok = true;
    return result;
}

void PrintHeading() {
    std::printf("| icons | caller | round trip | bit/s | replies | line | scan | floor | ratio | pass one | floor | ratio |\n");
    std::printf("|---:|---|---:|---:|---|---|---:|---:|---:|---:|---:|---:|\n");
}

void PrintRow(const Result& r) {
    const Row& row = r.row;
    std::printf("| %d | %s | %d ms | %s | %s | %s |", row.icons, row.caller == 'a' ? "returning" : "first-time",
                row.roundTripMs, row.bps > 0 ? std::to_string(row.bps).c_str() : "unpaced",
                row.quick ? "quick" : "one at a time", row.tcp ? "TCP" : "socket pair");
    if (!r.ok) {
        std::printf(" failed: %s | | | | | |\n", r.failure.c_str());
        return;
    }
    for (const Part& p : {r.scan, r.passOne}) {
        if (p.floor > 0)
            std::printf(" %.3f | %.3f | %.2f |", p.seconds, p.floor, p.seconds / p.floor);
        else
            std::printf(" %.3f | 0 | – |", p.seconds);
    }
    std::printf("\n");
}

bool ParseRow(const std::string& word, Row* row) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= word.size();) {
        size_t dash = word.find('-', at);
        if (dash == std::string::npos) dash = word.size();
        parts.push_back(word.substr(at, dash - at));
        at = dash + 1;
    }
    if (parts.size() != 4 && parts.size() != 5) return false;
    char* end = nullptr;
    row->icons = static_cast<int>(std::strtol(parts[0].c_str(), &end, 10));
    if (row->icons < 1 || (*end != 'a' && *end != 'b') || end[1] != '\0') return false;
    row->caller = *end;
    row->roundTripMs = static_cast<int>(std::strtol(parts[1].c_str(), &end, 10));
    if (row->roundTripMs < 0 || std::strcmp(end, "ms") != 0) return false;
    row->bps = 0;
    if (parts.size() == 5 && (row->bps = std::strtol(parts[2].c_str(), &end, 10)) <= 0) return false;
    const std::string& replies = parts[parts.size() - 2];
    const std::string& line = parts.back();
    if ((replies != "quick" && replies != "plain") || (line != "pair" && line != "tcp")) return false;
    row->quick = replies == "quick";
    row->tcp = line == "tcp";
    return true;
}

std::vector<Row> EveryRow() {
    std::vector<Row> rows;
    for (bool quick : {true, false})
        for (bool tcp : {false, true})
            for (int icons : {100, 300})
                for (char caller : {'a', 'b'}) {
                    for (int rtt : {0, 50, 100, 300}) rows.push_back({icons, caller, rtt, 0, quick, tcp});
                    rows.push_back({icons, caller, 100, 33600, quick, tcp});
                }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Row> rows;
    for (int i = 1; i < argc; i++) {
        Row row;
        if (!ParseRow(argv[i], &row)) {
            std::fprintf(stderr, "usage: %s [ROW...]  (a ROW: 100a-100ms-quick-tcp, 300b-100ms-33600-plain-pair)\n", argv[0]);
            return 2;
        }
        rows.push_back(row);
    }
    bool named = !rows.empty();
    if (!named) rows = EveryRow();

    std::printf("a scan far away; seconds beside the floor (line time of its bytes + one round trip + the set-up's pause)\n");
    PrintHeading();
    std::vector<Result> results(rows.size());
    std::mutex mutex;
    auto runOne = [&](size_t i) {
        results[i] = RunRow(rows[i]);
        std::lock_guard<std::mutex> lock(mutex);
        PrintRow(results[i]);
        std::fflush(stdout);
    };
    for (size_t i = 0; i < rows.size(); i++)
        if (named || rows[i].quick) runOne(i);
    std::vector<std::thread> together;
    for (size_t i = 0; i < rows.size(); i++)
        if (!named && !rows[i].quick) together.emplace_back(runOne, i);
    for (std::thread& t : together) t.join();

    int failed = 0;
    if (rows.size() > 1) {
        std::printf("\nin the order asked:\n");
        PrintHeading();
        for (const Result& r : results) PrintRow(r);
    }
    for (const Result& r : results) failed += r.ok ? 0 : 1;
    return failed ? 1 : 0;
}
