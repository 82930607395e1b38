// The scan's own cost per icon: a scan of 500 icons that the simulated
// caller has, answered at once over a pseudo-terminal, against a scan of
// one icon.  The difference holds no fixed wait of the start-up or of the
// scan's setting up, and with every icon answered at once no reply wait
// runs its time: what is left is the door's work per icon and the line's
// round trip.  Then the cost of an icon the caller lacks, answered "0" CR LF
// at once as today's terminals do: without quick replies the reply wait
// runs its limit, with TALVIRE_QUICK_REPLIES=Y the reply ends it.  Prints
// figures; sets no limit.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "harness.h"
#include "scene_marks.h"

namespace {

struct Figures {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    size_t lineBytes = 0;
    bool ok = false;
};

double ChildCpuSeconds() {
    struct rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What the caller's disk holds of the icons, and how the door is set.
struct ScanSetting {
    bool callerHasIcons = true;
    bool quickReplies = false;
};

Figures ScanOnce(int iconCount, const ScanSetting& setting) {
    Figures figures;
    std::string dir = MakeTempDir("scan-bench");
    std::string disk = dir + "/CALLER";
    mkdir(disk.c_str(), 0777);
    mkdir((dir + "/WORK").c_str(), 0777);
    ConfigLines config;
    config.workDir = "WORK";
    config.protocolDriver = ZmodemDriverBinary();
    WriteFile(dir + "/TALVIRE1.CFG", ConfigText(config));
    WriteFile(dir + "/DOOR.SYS", DoorSysText(DropFileLines{}));
    DoorEntry door;
    door.code = "GAME";
    door.hotKey = "G";
    door.title = "Bench";
    door.infoFile = "GAME.TXT";
    door.iconListFile = "GAME.ICL";
    door.iconArchive = "GAME.ZIP";
    door.iconDir = "ICONS";
    WriteFile(dir + "/TALVIXX.DAT", DoorRecordBytes(door));
    std::string list;
    for (int i = 0; i < iconCount; i++) {
        IconEntry entry;
        entry.name = IconName(i);
        entry.size = 100 + i;
        entry.date = "01-31-94";
        list += IconRecordBytes(entry);
        if (!setting.callerHasIcons) continue;
        WriteFile(disk + "/" + entry.name, std::string(entry.size, 'i'));
        SetFileDate(disk + "/" + entry.name, entry.date);
    }
    WriteFile(dir + "/GAME.ICL", list);

    CallerProfile caller;
    caller.diskDir = disk;
    caller.replyEnd = "\r\n";
    DoorOptions options;
    options.dir = dir;
    options.args = {"1", "GAME"};
    if (setting.quickReplies) options.env.push_back({"TALVIRE_QUICK_REPLIES", "Y"});
    double cpuBefore = ChildCpuSeconds();
    auto run = StartDoor(options, caller);
    long menu = WaitForLine(*run, MenuSceneEnd, 30);
    if (menu > 0) {
        AwaitKeyWait(*run);
        SendToDoor(*run, "S");
        long closing = WaitForLine(*run, ClosingButton, 300, menu);
        if (closing > 0) {
            AwaitKeyWait(*run);
            SendToDoor(*run, "\r");
            int code = -1;
            figures.ok = WaitForExit(*run, 60, &code) && code == 0;
        }
    }
    figures.wallSeconds = RunSeconds(*run);
    figures.lineBytes = LineReceived(*run).size();
    run.reset();
    figures.cpuSeconds = ChildCpuSeconds() - cpuBefore;
    RemoveTree(dir);
    return figures;
}

// The best of a few runs: the door's own cost, with the least noise.
Figures BestOf(int runs, int iconCount, const ScanSetting& setting = {}) {
    Figures best;
    for (int r = 0; r < runs; r++) {
        Figures f = ScanOnce(iconCount, setting);
        if (!f.ok) {
            std::printf("  run with %d icons failed\n", iconCount);
            continue;
        }
        if (!best.ok || f.wallSeconds < best.wallSeconds) {
            double cpu = best.ok ? std::min(best.cpuSeconds, f.cpuSeconds) : f.cpuSeconds;
            best = f;
            best.cpuSeconds = cpu;
        } else {
            best.cpuSeconds = std::min(best.cpuSeconds, f.cpuSeconds);
        }
    }
    return best;
}

}  // namespace

int main() {
    const int icons = 500;
    Figures one = BestOf(3, 1);
    Figures many = BestOf(3, icons + 1);
    if (!one.ok || !many.ok) {
        std::printf("scan_bench: a run failed, no figures\n");
        return 1;
    }
    double wallPerIcon = (many.wallSeconds - one.wallSeconds) / icons * 1000;
    double cpuPerIcon = (many.cpuSeconds - one.cpuSeconds) / icons * 1000;
    double bytesPerIcon = static_cast<double>(many.lineBytes - one.lineBytes) / icons;
    std::printf("scan of %d icons the caller has, answered at once over a pseudo-terminal\n", icons);
    std::printf("  whole run, 1 icon:        %8.3f s\n", one.wallSeconds);
    std::printf("  whole run, %d icons:     %8.3f s\n", icons + 1, many.wallSeconds);
    std::printf("  time per icon (wall):     %8.3f ms  (door plus the caller's round trip)\n", wallPerIcon);
    std::printf("  door CPU per icon:        %8.3f ms  (user + system)\n", cpuPerIcon);
    std::printf("  bytes sent per icon:      %8.1f\n", bytesPerIcon);
    std::printf("  line time per icon at 115200 bit/s: %.1f ms\n", bytesPerIcon * 10 / 115200 * 1000);

    // Icons the caller lacks (and the BBS too, so nothing is sent).
    const int slowMissing = 10, quickMissing = 500;
    ScanSetting lacking;
    lacking.callerHasIcons = false;
    Figures slowOne = BestOf(1, 1, lacking);
    Figures slowMany = BestOf(1, slowMissing + 1, lacking);
    lacking.quickReplies = true;
    Figures quickOne = BestOf(3, 1, lacking);
    Figures quickMany = BestOf(3, quickMissing + 1, lacking);
    if (!slowOne.ok || !slowMany.ok || !quickOne.ok || !quickMany.ok) {
        std::printf("scan_bench: a run with missing icons failed, no figures\n");
        return 1;
    }
    std::printf("icons the caller lacks, answered \"0\" CR LF at once\n");
    std::printf("  time per missing icon, reply wait to its limit (%d icons): %8.3f ms\n", slowMissing,
                (slowMany.wallSeconds - slowOne.wallSeconds) / slowMissing * 1000);
    std::printf("  time per missing icon, TALVIRE_QUICK_REPLIES=Y (%d icons): %8.3f ms\n", quickMissing,
                (quickMany.wallSeconds - quickOne.wallSeconds) / quickMissing * 1000);
    std::printf("  door CPU per missing icon, quick replies:          %8.3f ms\n",
                (quickMany.cpuSeconds - quickOne.cpuSeconds) / quickMissing * 1000);
    return 0;
}
