// `icons ...`: a door's icon list, one 38-byte record per icon file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "iconrecord.h"
#include "setup.h"
#include "toolbox.h"

// The date an icon list gives a file: its local date as MM-DD-YY, the form
// a RIPscrip terminal's file query answers with (there with "/").
std::string IconDateOf(long modifiedSeconds) {
    time_t modified = static_cast<time_t>(modifiedSeconds);
    struct tm local {};
    localtime_r(&modified, &local);
    char date[16];
    std::strftime(date, sizeof date, "%m-%d-%y", &local);
    return date;
}

namespace {

int MakeIconList(const Options& options) {
    const std::string& list = options.words[0];
    const std::string& directory = options.words[1];
    DIR* dir = opendir(directory.c_str());
    if (!dir) {
        Complain("cannot read the directory " + directory);
        return ExitRefused;
    }
    std::vector<IconRecord> icons;
    std::vector<std::string> problems;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;
        struct stat st {};
        if (stat((directory + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        IconRecord icon;
        std::string stored, bad;
        if (!StoredText(name, stored, bad)) {
            problems.push_back(directory + "/" + name + ": " + bad + " has no code page 437 character");
            continue;
        }
        icon.name = UpperCaseLetters(stored);
        if (icon.name.size() > static_cast<size_t>(IconNameWidth)) {
            problems.push_back(directory + "/" + name + ": an icon's name holds at most " +
                               std::to_string(IconNameWidth) + " characters; this one has " +
                               std::to_string(icon.name.size()));
            continue;
        }
        if (st.st_size > INT32_MAX) {
            problems.push_back(directory + "/" + name + ": too large for an icon list (over 2 GB)");
            continue;
        }
        icon.size = static_cast<int32_t>(st.st_size);
        icon.date = IconDateOf(st.st_mtime);
        icons.push_back(icon);
    }
    closedir(dir);
    std::sort(icons.begin(), icons.end(), [](const IconRecord& a, const IconRecord& b) { return a.name < b.name; });
    for (size_t i = 1; i < icons.size(); i++) {
        if (icons[i].name == icons[i - 1].name)
            problems.push_back(directory + ": two files are both the icon " + Quoted(icons[i].name) +
                               " once in upper case; keep one");
    }
    if (icons.size() > static_cast<size_t>(MostIconsScanned))
        problems.push_back(directory + ": " + std::to_string(icons.size()) + " icons, and a scan asks for the first " +
                           std::to_string(MostIconsScanned) + " only, so no caller would ever be sent the other " +
                           std::to_string(icons.size() - MostIconsScanned) + "; keep at most " +
                           std::to_string(MostIconsScanned) + " icons in a door's directory");
    if (!problems.empty()) {
        for (const std::string& problem : problems) Complain(problem);
        Complain(list + " is unchanged");
        return ExitRefused;
    }
    std::string bytes;
    for (const IconRecord& icon : icons) bytes += IconRecordToBytes(icon);
    std::string reason;
    if (!ReplaceFile(list, bytes, reason)) {
        Complain(reason);
        return ExitRefused;
    }
    std::printf("%s: %zu icons\n", list.c_str(), icons.size());
    return ExitDone;
}

int ListIcons(const Options& options) {
    const std::string& list = options.words[0];
    std::string bytes;
    if (!ReadFileOrComplain(list, bytes)) return ExitRefused;
    IconList icons = IconListFromBytes(bytes);
    for (const IconRecord& icon : icons.icons) {
        std::string name = ShownText(TrimTrailingSpaces(icon.name));
        std::printf("%-12s %10d  %s\n", name.c_str(), icon.size, ShownText(TrimBlanks(icon.date)).c_str());
    }
    if (icons.partialBytes != 0) {
        Complain(list + " ends in " + std::to_string(icons.partialBytes) +
                 " bytes that are not a whole record (the door ignores them)");
        return ExitRefused;
    }
    return ExitDone;
}

}  // namespace

int RunIcons(const std::string& action, const Options& options) {
    return action == "make" ? MakeIconList(options) : ListIcons(options);
}
