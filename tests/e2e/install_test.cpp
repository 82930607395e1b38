// What a sysop installs: `cmake --install` into a prefix, and the Debian
// package built by cpack, unpacked into a root of its own.  Each holds every
// program (each answers --version from there), the manual pages (`man`
// finds each by name), the guide, the examples, the copyright file and the
// changelog.  The manual pages render without a warning and name every
// setting their program reads; the examples are the guide's own text.
//
// The package's dependencies are checked in its Depends field itself, not
// through apt: what apt resolves depends on this machine's package lists
// and on whether talvire is installed already, and the test must hold on
// any machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "commands.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Words(const std::string& text) {
    std::istringstream words(text);
    std::vector<std::string> list;
    for (std::string word; words >> word;) list.push_back(word);
    return list;
}

std::vector<std::string> Programs() { return Words(TALVIRE_PROGRAMS); }
std::vector<std::string> ManPages() { return Words(TALVIRE_MAN_PAGES); }

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Each file of share/doc/talvire and the source file it is a copy of.
const std::vector<std::pair<std::string, std::string>> DocFiles = {
    {"README.md", "README.md"},
    {"sysop-guide.md", "docs/sysop-guide.md"},
    {"copyright", "docs/copyright"},
    {"examples/TALVIRE1.CFG", "docs/examples/TALVIRE1.CFG"},
    {"examples/DOOR.SYS", "docs/examples/DOOR.SYS"},
    {"examples/start-door", "docs/examples/start-door"},
    {"examples/start-door-socket", "docs/examples/start-door-socket"},
    {"examples/call-log.md", "docs/call-log.md"},
};
// The compressed ones, as Debian has them: gzip -9n, no name, no time.
const std::vector<std::pair<std::string, std::string>> CompressedFiles() {
    std::vector<std::pair<std::string, std::string>> files = {
        {"share/doc/talvire/changelog.gz", "docs/changelog"}};
    for (const std::string& page : ManPages())
        files.push_back({"share/man/man1/" + page + ".gz", "docs/man/" + page});
    return files;
}

// `man -l` as a sysop reads a page, with groff's warnings on: the page's
// text, or the warnings (exit code 1) when there are any.
CommandResult RenderManPage(const std::string& file) {
    CommandResult warnings = RunShell("MANWIDTH=100 man -l --warnings " + Quoted(file) + " 2>&1 >/dev/null", "/");
    if (warnings.exitCode == 0 && !warnings.output.empty()) warnings.exitCode = 1;
    if (warnings.exitCode != 0) return warnings;
    return RunShell("MANWIDTH=100 man -l " + Quoted(file) + " 2>/dev/null", "/");
}

// The tree under `root` (a prefix, or /usr of the unpacked package).
void ExpectTheInstalledTree(const std::string& root) {
    for (const std::string& name : Programs()) {
        CommandResult r = RunShell(Quoted(root + "/bin/" + name) + " --version", "/");
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.output;
        EXPECT_EQ(r.output, name + " 3.02\n");
    }
    for (const auto& [installed, source] : DocFiles) {
        std::string path = root + "/share/doc/talvire/" + installed;
        ASSERT_TRUE(PathExists(path)) << path;
        EXPECT_EQ(ReadFile(path), ReadFile(SourceDir() + "/" + source)) << installed;
    }
    for (const char* script : {"start-door", "start-door-socket"})
        EXPECT_EQ(access((root + "/share/doc/talvire/examples/" + script).c_str(), X_OK), 0) << script;
    for (const auto& [installed, source] : CompressedFiles()) {
        std::string path = root + "/" + installed;
        ASSERT_TRUE(PathExists(path)) << path;
        std::string bytes = ReadFile(path);
        ASSERT_GE(bytes.size(), 10u);
        EXPECT_EQ(bytes.substr(3, 5), std::string(5, '\0')) << installed << ": a name or a time in the gzip header";
        CommandResult same = RunShell("gzip -dc " + Quoted(path) + " | cmp - " + Quoted(SourceDir() + "/" + source), "/");
        EXPECT_EQ(same.exitCode, 0) << installed << ": " << same.output;
    }
    // `man NAME` finds each page where it was installed, and shows it.
    for (const std::string& page : ManPages()) {
        std::string name = page.substr(0, page.rfind('.'));
        CommandResult found = RunShell("man -M " + Quoted(root + "/share/man") + " -w " + name, "/");
        EXPECT_EQ(found.output, root + "/share/man/man1/" + page + ".gz\n") << name;
        CommandResult shown = RenderManPage(root + "/share/man/man1/" + page + ".gz");
        EXPECT_EQ(shown.exitCode, 0) << shown.output;
        EXPECT_NE(shown.output.find("\nNAME\n       " + name + " - "), std::string::npos) << shown.output;
    }
}

TEST(Install, PutsEveryProgramManualPageAndDocumentUnderThePrefix) {
    EXPECT_GE(Programs().size(), 4u);
    TempDir prefixDir("install");
    const std::string& prefix = prefixDir.path;
    CommandResult r = RunShell("cmake --install " + Quoted(BuildDir()) + " --prefix " + Quoted(prefix), "/");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ExpectTheInstalledTree(prefix);
}

// ------------------------------------------------------------ the package

// What the package needs of other packages, and the names that give it on
// each Debian release, from Debian's file lists: lrzsz ships /usr/bin/sz on
// 12 and 13.  /usr/bin/7z (configuration line 10) comes from p7zip-full on
// 12; 12's 7zip ships only /usr/bin/7zz, so it must not stand as another
// choice.  On 13, and in 12's backports, p7zip-full is a transitional
// package depending on 7zip, or a name 7zip provides, and that 7zip ships
// /usr/bin/7z.
const std::map<std::string, std::set<std::string>> GiversOf = {
    {"/usr/bin/sz", {"lrzsz"}},
    {"/usr/bin/7z", {"p7zip-full"}},
};

// A Depends field as its clauses, each a list of package names (versions
// left out).
std::vector<std::vector<std::string>> Clauses(const std::string& field) {
    std::vector<std::vector<std::string>> clauses;
    std::stringstream all(field);
    for (std::string clause; std::getline(all, clause, ',');) {
        std::vector<std::string> names;
        std::stringstream choices(clause);
        for (std::string choice; std::getline(choices, choice, '|');) {
            std::vector<std::string> words = Words(choice);
            if (!words.empty()) names.push_back(words[0]);
        }
        clauses.push_back(names);
    }
    return clauses;
}

TEST(Package, DependsOnlyOnPackagesThatGiveWhatTheDoorRuns) {
    // Every clause is a shared library the programs link (dpkg-shlibdeps'
    // part) or wholly a giver of one file the door runs: any choice apt may
    // take then gives the file.
    auto fileGiven = [](const std::vector<std::string>& clause) -> std::string {
        for (const auto& [file, givers] : GiversOf) {
            bool all = !clause.empty();
            for (const std::string& name : clause) all = all && givers.count(name);
            if (all) return file;
        }
        return "";
    };
    struct Case {
        std::string field;
        bool good;
    };
    const std::vector<Case> cases = {
        {"lrzsz, p7zip-full, libc6 (>= 2.34), libstdc++6 (>= 12)", true},
        {"lrzsz, p7zip-full | 7zip", false},  // Debian 12's 7zip: no /usr/bin/7z
        {"lrzsz, 7zip", false},
        {"lrzsz", false},
        {"lrzsz | zssh, p7zip-full", false},
    };
    auto judge = [&](const std::string& field) {
        std::set<std::string> given;
        for (const auto& clause : Clauses(field)) {
            std::string file = fileGiven(clause);
            if (!file.empty()) given.insert(file);
            else if (clause.size() != 1 || clause[0].rfind("lib", 0) != 0) return false;
        }
        return given.size() == GiversOf.size();
    };
    for (const Case& c : cases) EXPECT_EQ(judge(c.field), c.good) << c.field;

    TempDir outDir("package");
    const std::string& out = outDir.path;
    CommandResult made = RunShell("cpack -G DEB -B " + Quoted(out), BuildDir());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::string deb = out + "/talvire_3.02_amd64.deb";
    if (!PathExists(deb)) {
        for (const std::string& name : ListDir(out))
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".deb") == 0) deb = out + "/" + name;
    }
    ASSERT_TRUE(PathExists(deb)) << made.output;
    CommandResult fields = RunShell("dpkg-deb -f " + Quoted(deb) + " Package Version Depends Recommends", "/");
    ASSERT_EQ(fields.exitCode, 0) << fields.output;
    EXPECT_NE(fields.output.find("Package: talvire\nVersion: 3.02\n"), std::string::npos) << fields.output;
    EXPECT_NE(fields.output.find("\nRecommends: unzip\n"), std::string::npos) << fields.output;
    // The field as declared, then what dpkg-shlibdeps adds.
    CommandResult depends = RunShell("dpkg-deb -f " + Quoted(deb) + " Depends", "/");
    const std::string declared = "lrzsz, p7zip-full";
    ASSERT_GT(depends.output.size(), declared.size()) << depends.output;
    EXPECT_EQ(depends.output.substr(0, declared.size()), declared) << depends.output;
    EXPECT_TRUE(depends.output[declared.size()] == ',' || depends.output[declared.size()] == '\n') << depends.output;
    EXPECT_TRUE(judge(depends.output)) << depends.output;

    // The listing holds every program and manual page where dpkg puts them.
    CommandResult files = RunShell("dpkg-deb -c " + Quoted(deb), "/");
    ASSERT_EQ(files.exitCode, 0) << files.output;
    for (const std::string& name : Programs())
        EXPECT_NE(files.output.find(" ./usr/bin/" + name + "\n"), std::string::npos) << files.output;
    for (const std::string& page : ManPages())
        EXPECT_NE(files.output.find(" ./usr/share/man/man1/" + page + ".gz\n"), std::string::npos) << files.output;

    std::string root = out + "/root";
    CommandResult unpacked = RunShell("dpkg-deb -x " + Quoted(deb) + " " + Quoted(root), "/");
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
    ExpectTheInstalledTree(root + "/usr");
}

// ------------------------------------------------------- the pages' text

// The settings a program's sources read by name.
std::set<std::string> SettingsRead(const std::string& folder) {
    const std::regex read("getenv\\(\"([A-Z][A-Z0-9_]*)\"\\)");
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(SourceDir() + "/" + folder)) {
        std::string text = ReadFile(entry.path().string());
        for (std::sregex_iterator m(text.begin(), text.end(), read), end; m != end; ++m) names.insert((*m)[1]);
    }
    return names;
}

TEST(ManPages, RenderWithoutAWarningAndNameEverySettingTheirProgramReads) {
    const std::map<std::string, std::string> sourcesOf = {
        {"talvire.1", "src"}, {"talvire-zmodem.1", "tools/zmodem"}};
    for (const std::string& page : ManPages()) {
        CommandResult shown = RenderManPage(SourceDir() + "/docs/man/" + page);
        EXPECT_EQ(shown.exitCode, 0) << page << ": " << shown.output;
        if (shown.exitCode != 0) continue;
        for (const char* part : {"\nSYNOPSIS\n", "\nDESCRIPTION\n", "\nEXIT STATUS\n", "\nSEE ALSO\n"})
            EXPECT_NE(shown.output.find(part), std::string::npos) << page << " lacks " << part << shown.output;
        if (!sourcesOf.count(page)) continue;
        std::set<std::string> settings = SettingsRead(sourcesOf.at(page));
        EXPECT_GE(settings.size(), 4u) << page;
        for (const std::string& name : settings)
            EXPECT_NE(shown.output.find(name), std::string::npos) << page << " does not name " << name;
    }
    // A page that groff warns about is caught.
    TempDir dir("man");
    WriteFile(dir.path + "/bad.1", ".TH BAD 1\n.SH NAME\nbad \\- a page\n.XY no such macro\n");
    CommandResult bad = RenderManPage(dir.path + "/bad.1");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.output.find("warning: macro 'XY' not defined"), std::string::npos) << bad.output;
}

// ------------------------------------------------------------ the examples

// The guide shows `text` as a code block: indented by four blanks, or
// fenced.
bool GuideShows(const std::string& guide, const std::string& text) {
    std::string indented;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) indented += (line.empty() ? "" : "    " + line) + "\n";
    if (guide.find("\n" + indented) != std::string::npos) return true;
    for (size_t at = guide.find("\n" + text + "```"); at != std::string::npos;
         at = guide.find("\n" + text + "```", at + 1)) {
        size_t lineStart = guide.rfind('\n', at - 1);
        if (guide.compare(lineStart + 1, 3, "```") == 0) return true;
    }
    return false;
}

TEST(Changelog, ItsNewestEntryIsThisVersion) {
    CommandResult version =
        RunShell("dpkg-parsechangelog -l " + Quoted(SourceDir() + "/docs/changelog") + " -S Version", "/");
    EXPECT_EQ(version.output, "3.02\n");
}

TEST(Examples, AreTheTextsTheGuideShows) {
    std::string guide = ReadFile(SourceDir() + "/docs/sysop-guide.md");
    for (const char* example : {"start-door", "start-door-socket", "TALVIRE1.CFG"})
        EXPECT_TRUE(GuideShows(guide, ReadFile(SourceDir() + "/docs/examples/" + example))) << example;
    EXPECT_FALSE(GuideShows(guide, "#!/bin/sh\nexec /usr/bin/talvire \"$1\" DOOR\n"));

    // DOOR.SYS is the one the worked example writes with its printf.
    const std::string command = "printf '%s\\r\\n' COM1:";
    size_t at = guide.find(command);
    ASSERT_NE(at, std::string::npos);
    size_t end = guide.find(" > ", at);
    ASSERT_NE(end, std::string::npos);
    TempDir dir("doorsys");
    CommandResult written = RunShell(guide.substr(at, end - at) + " > DOOR.SYS", dir.path);
    ASSERT_EQ(written.exitCode, 0) << written.output;
    EXPECT_EQ(ReadFile(dir.path + "/DOOR.SYS"), ReadFile(SourceDir() + "/docs/examples/DOOR.SYS"));

    // The call log's format is the one the log's code states.
    std::string format = ReadFile(SourceDir() + "/docs/call-log.md");
    for (const char* line : {"YYYY-MM-DD hh:mm:ss node NODE \"CALLER NAME\" EVENT", "end stop no-port",
                             "end error N location N", "end signal SIGHUP"}) {
        EXPECT_NE(format.find(line), std::string::npos) << line;
        EXPECT_NE(ReadFile(SourceDir() + "/src/link/calllog.h").find(line), std::string::npos) << line;
    }
}

}  // namespace
