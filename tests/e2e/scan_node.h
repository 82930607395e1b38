// A node set up for scan tests: the door's directory with its configuration,
// DOOR.SYS, a catalogue of one door, the door's icon list, information file
// and working icons directory, and a directory standing for the caller's
// disk.  Shared by the scan_*.cpp end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "scene_marks.h"

namespace scantest {

// What the caller's disk holds of an icon.
enum class CallerCopy { Same, OtherSize, OtherDate, OtherSizeAndDate, None };

struct Icon {
    std::string name;
    std::string bytes;
    std::string date = "01-31-94";  // the list's date, and the BBS file's date
    bool onBbs = true;              // in the working icons directory
    CallerCopy caller = CallerCopy::None;
};

struct ScanNode {
    std::string dir;      // the door's current directory
    std::string disk;     // the caller's disk
    ConfigLines config;
    DropFileLines drop;
    DoorEntry door;
    std::vector<Icon> icons;
    std::vector<std::string> infoLines = {"A fine game.", "Second line"};
    std::string tag;
    // The directory where it is now, removed with the last copy of the node,
    // also when a failed ASSERT ends the test early.  A test makes its node
    // before the door's run, so the door has ended by then.
    std::shared_ptr<std::string> removedAtEnd;
};

inline std::string IconBytes(const std::string& name, size_t size) {
    std::string bytes;
    for (size_t i = 0; bytes.size() < size; i++) bytes += static_cast<char>((name[i % name.size()] + i * 31) & 0xFF);
    return bytes;
}

inline ScanNode MakeScanNode(const std::string& tag) {
    ScanNode node;
    node.tag = tag;
    node.dir = MakeTempDir(tag);
    node.removedAtEnd.reset(new std::string(node.dir), [](std::string* dir) {
        RemoveTree(*dir);
        delete dir;
    });
    node.disk = node.dir + "/CALLER";
    mkdir(node.disk.c_str(), 0777);
    mkdir((node.dir + "/ICONS").c_str(), 0777);
    mkdir((node.dir + "/WORK").c_str(), 0777);
    node.config.workDir = "WORK";
    node.config.protocolDriver = ZmodemDriverBinary();
    node.door.code = "GAME";
    node.door.hotKey = "G";
    node.door.title = "Test Game";
    node.door.infoFile = "GAME.TXT";
    node.door.iconListFile = "GAME.ICL";
    node.door.iconArchive = "ICONS\\GAME.ZIP";
    node.door.iconDir = "ICONS";
    node.door.securityLevel = "0";
    node.door.askLimit = "5";
    return node;
}

inline void AddIcon(ScanNode& node, const std::string& name, size_t size, CallerCopy caller,
                    bool onBbs = true) {
    Icon icon;
    icon.name = name;
    icon.bytes = IconBytes(name, size);
    icon.caller = caller;
    icon.onBbs = onBbs;
    node.icons.push_back(icon);
}

// Writes the node's files, the icons on the BBS and on the caller's disk.
inline void WriteNodeFiles(ScanNode& node) {
    WriteFile(node.dir + "/TALVIRE1.CFG", ConfigText(node.config));
    WriteFile(node.dir + "/DOOR.SYS", DoorSysText(node.drop));
    WriteFile(node.dir + "/TALVIXX.DAT", DoorRecordBytes(node.door));
    std::string list;
    for (const Icon& icon : node.icons) {
        IconEntry entry;
        entry.name = icon.name;
        entry.size = static_cast<int32_t>(icon.bytes.size());
        entry.date = icon.date;
        list += IconRecordBytes(entry);
    }
    WriteFile(node.dir + "/GAME.ICL", list);
    WriteFile(node.dir + "/GAME.TXT", JoinLines(node.infoLines));
    for (const Icon& icon : node.icons) {
        if (icon.onBbs) {
            WriteFile(node.dir + "/ICONS/" + icon.name, icon.bytes);
            SetFileDate(node.dir + "/ICONS/" + icon.name, icon.date);
        }
        std::string copy = node.disk + "/" + icon.name;
        switch (icon.caller) {
            case CallerCopy::Same:
                WriteFile(copy, icon.bytes);
                SetFileDate(copy, icon.date);
                break;
            case CallerCopy::OtherSize:
                WriteFile(copy, icon.bytes + "x");
                SetFileDate(copy, icon.date);
                break;
            case CallerCopy::OtherDate:
                WriteFile(copy, icon.bytes);
                SetFileDate(copy, "02-01-94");
                break;
            case CallerCopy::OtherSizeAndDate:
                WriteFile(copy, icon.bytes + "x");
                SetFileDate(copy, "02-01-94");
                break;
            case CallerCopy::None:
                break;
        }
    }
}

// A protocol driver or archiver that notes its command tail (all words
// joined with blanks) and copies the list file it is given after "@", then
// runs the real program with the same words.
inline std::string RecordingWrapper(const ScanNode& node, const std::string& name, const std::string& real) {
    std::string path = node.dir + "/" + name;
    std::string script =
        "#!/bin/sh\n"
        "printf '%s' \"$*\" > '" + path + ".tail'\n"
        "for word in \"$@\"; do case \"$word\" in @*) cp \"${word#@}\" '" + path + ".list';; esac; done\n"
        "exec '" + real + "' \"$@\"\n";
    WriteFile(path, script);
    chmod(path.c_str(), 0755);
    return path;
}

// Moves the node under a directory whose name holds a blank, as sysops'
// directories often do.
inline void MoveUnderBlankName(ScanNode& node) {
    std::string moved = node.dir + " my bbs";
    ASSERT_EQ(rename(node.dir.c_str(), moved.c_str()), 0);
    node.dir = moved;
    *node.removedAtEnd = moved;
    node.disk = node.dir + "/CALLER";
}

inline CallerProfile CallerFor(const ScanNode& node) {
    CallerProfile profile;
    profile.diskDir = node.disk;
    return profile;
}

inline DoorRunPtr StartScanDoor(const ScanNode& node, const CallerProfile& profile,
                                std::vector<std::pair<std::string, std::string>> env = {}) {
    DoorOptions options;
    options.dir = node.dir;
    options.args = {"1", "GAME"};
    options.env = std::move(env);
    return StartDoor(options, profile);
}

inline std::string ConsoleText(DoorRun& run);

// What both screens show, for a failure's message: the caller's line with
// control characters made visible, and the console.
inline std::string Dump(DoorRun& run) {
    std::string line;
    for (unsigned char c : LineReceived(run)) {
        if (c == '\n') line += "\\n";
        else if (c == '\r') line += "\\r\n";
        else if (c < 32) line += "^" + std::string(1, static_cast<char>(c + 64));
        else line += static_cast<char>(c);
    }
    return "\n--- the caller's line:\n" + line + "\n--- the console:\n" + ConsoleText(run);
}

inline long ChooseAtMenu(DoorRun& run, const std::string& key, long from = 0) {
    long at = WaitForLine(run, MenuSceneEnd, 20, from);
    EXPECT_GT(at, 0) << "no scanner menu" << Dump(run);
    if (at < 0) return 0;
    AwaitKeyWait(run);
    SendToDoor(run, key);
    return at;
}

// Waits for the missing-icons choice screen and answers it.
inline long ChooseOnChoiceScreen(DoorRun& run, const std::string& keys, long from, double seconds = 30) {
    long at = WaitForLine(run, ChoiceSceneEnd, seconds, from);
    EXPECT_GT(at, 0) << "no choice screen" << Dump(run);
    if (at < 0) return 0;
    // One key at a time: each read of a key first discards what is pending.
    for (char key : keys) {
        AwaitKeyWait(run);
        SendToDoor(run, std::string(1, key));
    }
    return at;
}

// Waits for a closing screen and presses Enter on it.
inline long ContinueAtClosingScreen(DoorRun& run, long from, double seconds = 30) {
    long at = WaitForLine(run, ClosingButton, seconds, from);
    EXPECT_GT(at, 0) << "no closing screen" << Dump(run);
    if (at < 0) return 0;
    AwaitKeyWait(run);
    SendToDoor(run, "\r");
    return at;
}

// The closing screen that follows a ZMODEM transfer.  The simulated caller
// feeds the line to rz through a pipe, and what the door sends in the
// moment rz is ending (after sz's "OO") can go down that pipe and be lost
// with rz; a terminal that kept the bytes would show the screen.  When the
// screen does not arrive, the door's own wait for the key is seen on the
// console instead, and Enter is pressed all the same.  Gives whether the
// caller's line showed the screen.
inline bool ContinueAfterTransfer(DoorRun& run, long from) {
    long at = WaitForLine(run, ClosingButton, 8, from);
    if (at < 0) {
        EXPECT_TRUE(WaitForConsole(run, "Hit any Key to Continue...on to", 30)) << Dump(run);
        std::printf("note: the closing screen after the transfer did not reach the caller's record\n");
    }
    AwaitKeyWait(run);
    SendToDoor(run, "\r");
    return at > 0;
}

// What unzip prints for the given arguments (standard error dropped).
inline std::string RunUnzip(const std::string& args) {
    std::string output;
    FILE* pipe = popen(("unzip " + args + " 2>/dev/null").c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    return output;
}

inline bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

inline int CountOf(const std::string& text, const std::string& needle, size_t from = 0) {
    int count = 0;
    for (size_t at = text.find(needle, from); at != std::string::npos; at = text.find(needle, at + needle.size()))
        count++;
    return count;
}

// The door ended in order: exit code 0, the work directory empty of its
// temporary files, no process of its group left.
inline void ExpectOrderlyEnd(DoorRun& run, const ScanNode& node, double seconds = 30) {
    int code = -1;
    ASSERT_TRUE(WaitForExit(run, seconds, &code)) << "the door did not end" << Dump(run);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ListDir(node.dir + "/WORK").empty());
    EXPECT_TRUE(LeftoverProcesses(run).empty());
}

// The caller's copy of each named icon is byte for byte the BBS's icon.
inline void ExpectCallerReceived(const ScanNode& node, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        bool found = false;
        for (const Icon& icon : node.icons) {
            if (icon.name != name) continue;
            found = true;
            EXPECT_EQ(ReadFile(node.disk + "/" + name), icon.bytes) << name;
        }
        EXPECT_TRUE(found) << name;
    }
}

inline std::string ConsoleText(DoorRun& run) {
    ConsoleScreen screen = Screen(run);
    std::string text;
    for (int r = 1; r <= 25; r++) text += screen.Row(r) + "\n";
    return text;
}

}  // namespace scantest
