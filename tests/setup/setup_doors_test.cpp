// talvire-setup doors ...: the catalogue written, read back and refused,
// byte for byte, by the real binary.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <string>
#include <vector>

#include "harness.h"
#include "setup_run.h"
#include "talvire.h"

namespace {

constexpr size_t RecordLength = 260;

// A record with every byte chosen: a spare field with something in it and
// numbers left-aligned, as other tools may have written them.
std::string HandMadeRecord(const std::string& code, char fill) {
    std::string record = DoorRecordBytes({code, "K", "Hand made", "INFO.TXT", "LIST.ICL", "ALL.ZIP", "ICONS", "0", "5"});
    record.replace(47, 40, std::string(40, fill));  // the spare field
    record.replace(247, 10, "12        ");
    return record;
}

// A catalogue in a directory of its own, which goes with it (also when a
// failed ASSERT ends the test early).
struct Catalogue {
    TempDir temp;
    std::string dir;
    Catalogue(const std::string& tag, const std::string& bytes) : temp(tag), dir(temp.path) {
        WriteFile(Path(), bytes);
    }
    std::string Path() const { return dir + "/TALVIXX.DAT"; }
    std::string Bytes() const { return ReadFile(Path()); }
};

Catalogue MakeCatalogue(const std::string& tag, const std::string& bytes) { return {tag, bytes}; }

ToolRun RunIn(const Catalogue& c, const std::vector<std::string>& args, const std::string& input = "") {
    ToolOptions options;
    options.dir = c.dir;
    options.input = input;
    return RunSetup(args, options);
}

const std::string ExportHeader =
    "code\thotKey\ttitle\tspare\tinfoFile\ticonListFile\ticonArchive\ticonDir\tsecurityLevel\taskLimit\n";

// Every field at its widest, a code page 437 letter typed in UTF-8 (é is
// byte 130), a path with backslashes and one with slashes.
TEST(SetupDoors, EveryFieldRoundTripsThroughAddShowExportImport) {
    Catalogue c = MakeCatalogue("setup-roundtrip", "");
    const std::string title = "Caf\xc3\xa9 of the RIP Dragon's Lair, 1994 edit";  // 40 characters
    const std::string info = "C:\\DOORS\\DRAGON\\INFO\\DRAGONLAIR-INFO.TXT";  // 40
    ToolRun add = RunIn(c, {"doors", "add", "DRAGON", "--key", "\xc3\xa9", "--title", title, "--info", info,
                          "--icons", "DRAGON.ICL", "--archive=ICONS\\DRAGON.ZIP", "--icon-dir",
                          "/srv/bbs/icons/dragon", "--security", "2147483647", "--ask-limit", "999"});
    ASSERT_EQ(add.exitCode, 0) << add.err;

    DoorEntry want{"DRAGON", "\x82", "Caf\x82 of the RIP Dragon's Lair, 1994 edit", info, "DRAGON.ICL",
                   "ICONS\\DRAGON.ZIP", "/srv/bbs/icons/dragon", "2147483647", "999"};
    std::string record = DoorRecordBytes(want);
    ASSERT_EQ(record.size(), RecordLength);
    EXPECT_EQ(c.Bytes(), record);

    ToolRun show = RunIn(c, {"doors", "show", "DRAGON"});
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_EQ(show.out, "record:        1\n"
                        "code:          DRAGON\n"
                        "hotKey:        \xc3\xa9\n"
                        "title:         " + title + "\n"
                        "spare:         \n"
                        "infoFile:      " + info + "\n"
                        "iconListFile:  DRAGON.ICL\n"
                        "iconArchive:   ICONS\\DRAGON.ZIP\n"
                        "iconDir:       /srv/bbs/icons/dragon\n"
                        "securityLevel: 2147483647\n"
                        "askLimit:      999\n");

    ToolRun exported = RunIn(c, {"doors", "export"});
    EXPECT_EQ(exported.exitCode, 0);
    EXPECT_EQ(exported.out, ExportHeader + "DRAGON\t\xc3\xa9\t" + title + "\t\t" + info +
                                "\tDRAGON.ICL\tICONS\\DRAGON.ZIP\t/srv/bbs/icons/dragon\t2147483647\t999\n");

    // Defaults: security level 0 and ask limit 10, right-aligned.
    ToolRun second = RunIn(c, {"doors", "add", "MAZE", "--key", "M", "--title", "Maze", "--info", "M.TXT", "--icons",
                             "M.ICL", "--archive", "M.ZIP", "--icon-dir", "MAZE"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(c.Bytes().substr(RecordLength + 247), "         0 10");

    // The export, imported into another catalogue, gives the same bytes.
    std::string other = c.dir + "/OTHER.DAT";
    ToolRun all = RunIn(c, {"doors", "export"});
    ToolRun imported = RunIn(c, {"--catalogue", other, "doors", "import", "-"}, all.out);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(ReadFile(other), c.Bytes());
}

// Every byte that add and set can store, in every field (the spare field,
// which no option sets and the door never reads, every byte there is);
// numbers right-aligned as add writes them and left-aligned or signed as
// other tools did; a blank hot key: export and import give back the same
// bytes, and import warns as add does, with the line.
TEST(SetupDoors, ExportAndImportKeepEveryByteAddCanStore) {
    std::string typable;  // every byte but the control characters
    for (int b = 32; b < 256; b++)
        if (b != 127) typable += static_cast<char>(b);
    const char* numbers[][2] = {{"        12", "  7"}, {"12        ", "7  "}, {"   +5     ", " 0 "}};
    std::string bytes;
    size_t next = 0, spareNext = 0;
    for (int r = 0; r < 3; r++) {
        std::string record;
        for (const char* field : {"code", "hot", "title", "spare", "info", "icons", "archive", "dir"}) {
            size_t width = std::string(field) == "code" ? 6 : std::string(field) == "hot" ? 1 : 40;
            for (size_t i = 0; i < width; i++) {
                if (std::string(field) == "spare") {
                    record += static_cast<char>(spareNext++ % 256);
                } else {
                    record += typable[next++ % typable.size()];
                }
            }
        }
        record += std::string(numbers[r][0]) + numbers[r][1];
        bytes += record;
    }
    bytes += HandMadeRecord("HAND", '#');
    bytes += DoorRecordBytes({"low", " ", "Blank key", "B.TXT", "B.ICL", "B.ZIP", "ICONS", "0", "5"});
    ASSERT_EQ(bytes.size(), 5 * RecordLength);
    Catalogue c = MakeCatalogue("setup-everybyte", bytes);
    ToolRun exported = RunIn(c, {"doors", "export"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.out.find('\r'), std::string::npos);
    WriteFile(c.dir + "/doors.tsv", exported.out);
    WriteFile(c.Path(), "");
    ToolRun imported = RunIn(c, {"doors", "import", "doors.tsv"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(c.Bytes(), bytes);
    EXPECT_NE(imported.err.find("doors.tsv:6: warning: code \"low\" has lower-case letters"), std::string::npos)
        << imported.err;
}

// `doors set` replaces the bytes of the named field of the first record
// with that code, and nothing else.
TEST(SetupDoors, SetChangesOnlyTheNamedField) {
    const struct {
        const char* option;
        const char* value;
        size_t offset;
        std::string stored;
    } cases[] = {
        {"--key", "Z", 6, "Z"},
        {"--title", "New title", 7, "New title" + std::string(31, ' ')},
        {"--info", "NEW.TXT", 87, "NEW.TXT" + std::string(33, ' ')},
        {"--icons", "NEW.ICL", 127, "NEW.ICL" + std::string(33, ' ')},
        {"--archive", "NEW.ZIP", 167, "NEW.ZIP" + std::string(33, ' ')},
        {"--icon-dir", "NEWDIR", 207, "NEWDIR" + std::string(34, ' ')},
        {"--security", "75", 247, "        75"},
        {"--ask-limit", "7", 257, "  7"},
    };
    std::string before = HandMadeRecord("ONE", '1') + HandMadeRecord("TWO", '2') + HandMadeRecord("TWO", '3');
    for (const auto& k : cases) {
        Catalogue c = MakeCatalogue("setup-set", before);
        ToolRun run = RunIn(c, {"doors", "set", "TWO", k.option, k.value});
        EXPECT_EQ(run.exitCode, 0) << k.option << run.err;
        std::string want = before;
        want.replace(RecordLength + k.offset, k.stored.size(), k.stored);
        EXPECT_EQ(c.Bytes(), want) << k.option;
    }
}

// What fits its field but that callers could never use is written, with a
// warning that says why.
TEST(SetupDoors, AddWarnsAboutWhatCallersCannotUse) {
    Catalogue c = MakeCatalogue("setup-warn", "");
    ToolRun run = RunIn(c, {"doors", "add", "game", "--key", "Q", "--title", std::string(33, 'T'), "--info", "G.TXT",
                            "--icons", "G.ICL", "--archive", "G.ZIP", "--icon-dir", "ICONS"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(c.Bytes().size(), RecordLength);
    for (const char* warning : {"warning: code \"game\" has lower-case letters", "warning: hot key Q quits the door menu",
                                "warning: title is 33 characters"})
        EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
}

// A door whose files are not there yet is added, with a warning for each
// that says what a caller would meet; the names are looked for where the
// door looks, in the catalogue's directory, wherever the tool runs.
TEST(SetupDoors, AddAndSetWarnAboutFilesThatAreNotThere) {
    Catalogue c = MakeCatalogue("setup-missing", "");
    const std::vector<std::string> add = {"doors", "add", "GAME", "--key", "G", "--title", "Game", "--info", "G.TXT",
                                          "--icons", "G.ICL", "--archive", "ICONS\\G.ZIP", "--icon-dir", "ICONS"};
    ToolRun run = RunIn(c, add);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(c.Bytes().size(), RecordLength);
    for (const char* warning : {"warning: information file \"G.TXT\" is missing: the caller sees no door information",
                                "warning: icon list \"G.ICL\" is missing: scans of this door find no icons",
                                "warning: icon archive \"ICONS\\G.ZIP\" is missing",
                                "warning: icon directory \"ICONS\" is missing"})
        EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;

    mkdir((c.dir + "/ICONS").c_str(), 0777);
    for (const char* file : {"G.TXT", "G.ICL", "ICONS/g.zip"}) WriteFile(c.dir + "/" + file, "");
    ToolOptions elsewhere;  // the tool's own directory holds none of them
    elsewhere.dir = "/";
    ToolRun set = RunSetup({"--catalogue", c.Path(), "doors", "set", "GAME", "--title", "Game II"}, elsewhere);
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.err, "");
}

TEST(SetupDoors, RemoveTakesTheFirstRecordWithTheCode) {
    std::string one = HandMadeRecord("ONE", '1'), two = HandMadeRecord("TWO", '2'), again = HandMadeRecord("TWO", '3');
    Catalogue c = MakeCatalogue("setup-remove", one + two + again);
    ToolRun run = RunIn(c, {"doors", "remove", "TWO"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(c.Bytes(), one + again);
}

TEST(SetupDoors, ListGivesOneLinePerRecord) {
    Catalogue c = MakeCatalogue("setup-list", DoorRecordBytes({"GAME", "G", "Test Game", "G.TXT", "G.ICL", "G.ZIP",
                                                               "ICONS", "50", "5"}) +
                                                  HandMadeRecord("HAND", ' '));
    ToolRun run = RunIn(c, {"doors", "list"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "  1  GAME    G          50    5  Test Game\n"
                       "  2  HAND    K  12            5  Hand made\n");
}

// What is refused (1) or is a usage error (2) leaves the catalogue as it
// was, byte for byte, and no file beside it; the message names the field
// and its limit.
TEST(SetupDoors, RefusalsLeaveTheCatalogueUnchanged) {
    auto add = [](std::vector<std::string> changed) {
        std::vector<std::string> args = {"doors", "add", "NEW", "--key", "N", "--title", "New", "--info", "N.TXT",
                                         "--icons", "N.ICL", "--archive", "N.ZIP", "--icon-dir", "ICONS"};
        for (size_t i = 0; i + 1 < changed.size(); i += 2) {
            bool found = false;
            for (size_t a = 3; a + 1 < args.size(); a += 2)
                if (args[a] == changed[i]) args[a + 1] = changed[i + 1], found = true;
            if (changed[i] == "CODE") args[2] = changed[i + 1], found = true;
            if (!found) args.push_back(changed[i]), args.push_back(changed[i + 1]);
        }
        return args;
    };
    const std::string tsv = ExportHeader;
    const std::string row = "\tN\tNew\t\tN.TXT\tN.ICL\tN.ZIP\tICONS\t0\t5\n";
    // An import of one door NEW with one field (by its column) changed.
    auto import = [&](size_t column, const std::string& value) {
        std::vector<std::string> fields = {"NEW", "N", "New", "", "N.TXT", "N.ICL", "N.ZIP", "ICONS", "0", "5"};
        fields[column] = value;
        std::string line;
        for (const std::string& f : fields) line += (line.empty() ? "" : "\t") + f;
        return tsv + line + "\n";
    };
    const std::vector<std::string> importIn = {"doors", "import", "in.tsv"};
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
        std::string importText = "";
    } cases[] = {
        {add({"CODE", "ABCDEFG"}), 1, "code holds at most 6 characters; \"ABCDEFG\" has 7"},
        {add({"CODE", "GAME"}), 1, "\"GAME\" is record 1"},
        {add({"--key", "GG"}), 1, "hotKey (--key) must be exactly one character; \"GG\" has 2"},
        {add({"--key", ""}), 1, "hotKey (--key) must be exactly one character"},
        {add({"--title", std::string(41, 'T')}), 1, "title (--title) holds at most 40 characters"},
        {add({"--info", std::string(41, 'I')}), 1, "infoFile (--info) holds at most 40 characters"},
        {add({"--icons", std::string(41, 'L')}), 1, "iconListFile (--icons) holds at most 40 characters"},
        {add({"--archive", std::string(41, 'A')}), 1, "iconArchive (--archive) holds at most 40 characters"},
        {add({"--icon-dir", std::string(41, 'D')}), 1, "iconDir (--icon-dir) holds at most 40 characters"},
        {add({"--security", "12345678901"}), 1, "securityLevel (--security) holds at most 10 characters"},
        {add({"--security", "9999999999"}), 1, "securityLevel (--security) must fit a signed 32-bit number"},
        {add({"--security", "high"}), 1, "securityLevel (--security) must be a whole number"},
        {add({"--ask-limit", "1000"}), 1, "askLimit (--ask-limit) holds at most 3 characters"},
        {add({"--title", "Bell\x07"}), 1, "title (--title) holds a control character"},
        {add({"--title", "\xe2\x82\xac uro"}), 1, "title (--title): \xe2\x82\xac has no code page 437 character"},
        {{"doors", "set", "NOPE", "--title", "x"}, 1, "no door with code \"NOPE\""},
        {{"doors", "set", "GAME", "--title", std::string(41, 'T')}, 1, "title (--title) holds at most 40"},
        {{"doors", "remove", "NOPE"}, 1, "no door with code \"NOPE\""},
        {{"doors", "import", "in.tsv"}, 1, "in.tsv:2: code holds at most 6 characters", tsv + "ABCDEFG" + row},
        {{"doors", "import", "in.tsv"}, 1, "in.tsv:3: code \"NEW\" is given on line 2", tsv + "NEW" + row + "NEW" + row},
        {{"doors", "import", "in.tsv"}, 1, "in.tsv:1: the first line must be the header", "NEW" + row},
        {{"doors", "import", "in.tsv"}, 1, "in.tsv:2: has 2 fields", tsv + "NEW\tN\n"},
        {{"doors", "import", "missing.tsv"}, 1, "cannot read missing.tsv"},
        // What add refuses, import refuses with its line.
        {importIn, 1, "in.tsv:2: title holds a control character (byte 13)", import(2, "Line\rbreak")},
        {importIn, 1, "in.tsv:2: title holds a control character (byte 0)", import(2, "Nul\xe2\x90\x80")},
        {importIn, 1, "in.tsv:2: title holds a control character (byte 27)", import(2, "\x1b[2J")},
        {importIn, 1, "in.tsv:2: iconDir holds a control character (byte 13)", import(7, "ICONS\xe2\x99\xaa")},
        {importIn, 1, "in.tsv:2: hotKey must be exactly one character; \"\" has 0", import(1, "")},
        {importIn, 1, "in.tsv:2: code must not be empty", import(0, "  ")},
        {importIn, 1, "in.tsv:2: securityLevel must be a whole number; \"ten\" is not", import(8, "ten")},
        {importIn, 1, "in.tsv:2: securityLevel must be a whole number", import(8, "")},
        {importIn, 1, "in.tsv:2: askLimit must be 0 or more; \"-5\" is negative", import(9, "-5")},
        {importIn, 1, "in.tsv:2: securityLevel must fit a signed 32-bit number", import(8, "9999999999")},
        {add({"--security", "-1"}), 1, "securityLevel (--security) must be 0 or more"},
        {add({"--colour", "red"}), 2, "unknown option --colour"},
        {{"doors", "add", "NEW", "--key", "N"}, 2, "doors add needs --title"},
        {{"doors", "set", "GAME"}, 2, "needs at least one field"},
        {{"doors", "show"}, 2, "too few words"},
        {{"check", "1", "GAME", "MORE"}, 2, "too many words"},
        {{"doors", "frob"}, 2, "unknown command 'doors frob'"},
        {{"doors"}, 2, "'doors' needs a command"},
        {{}, 2, "no command given"},
        {{"--title", "x"}, 2, "unknown option --title"},
    };
    const std::string before = DoorRecordBytes({"GAME", "G", "Game", "G.TXT", "G.ICL", "G.ZIP", "ICONS", "0", "5"}) +
                               HandMadeRecord("HAND", '#');
    for (const auto& k : cases) {
        Catalogue c = MakeCatalogue("setup-refuse", before);
        if (!k.importText.empty()) WriteFile(c.dir + "/in.tsv", k.importText);
        ToolRun run = RunIn(c, k.args);
        std::string shown = k.args.empty() ? "(nothing)" : k.args.back();
        EXPECT_EQ(run.exitCode, k.exitCode) << shown << "\n" << run.err;
        EXPECT_NE(run.err.find(k.message), std::string::npos) << shown << "\n" << run.err;
        EXPECT_EQ(c.Bytes(), before) << shown;
        std::vector<std::string> left = ListDir(c.dir);
        EXPECT_EQ(left.size(), k.importText.empty() ? 1u : 2u) << shown;
    }
}

// A catalogue ending in a partial record is not written to: an appended
// record would be glued to the partial one.
TEST(SetupDoors, PartialRecordAtTheEndRefusesChanges) {
    const std::string before = HandMadeRecord("ONE", '1') + std::string(30, 'x');
    Catalogue c = MakeCatalogue("setup-partial", before);
    ToolRun run = RunIn(c, {"doors", "remove", "ONE"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("ends in 30 bytes that are not a whole record"), std::string::npos) << run.err;
    EXPECT_EQ(c.Bytes(), before);
    ToolRun list = RunIn(c, {"doors", "list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_NE(list.out.find("  1  ONE "), std::string::npos) << list.out;
}

// A write that cannot finish (the process killed by the file-size limit
// while it writes, or the disk full) leaves the old catalogue whole.
TEST(SetupDoors, AWriteCutShortLeavesTheOldCatalogueWhole) {
    std::string before;
    for (int i = 0; i < 20; i++) before += HandMadeRecord("D" + std::to_string(i), 'a' + i);
    for (bool killed : {true, false}) {
        Catalogue c = MakeCatalogue("setup-cut", before);
        ToolOptions options;
        options.dir = c.dir;
        options.fileSizeLimit = 4096;
        options.ignoreFileSizeSignal = !killed;
        ToolRun run = RunSetup({"doors", "add", "NEW", "--key", "N", "--title", "New", "--info", "N.TXT", "--icons",
                                "N.ICL", "--archive", "N.ZIP", "--icon-dir", "ICONS"},
                               options);
        if (killed) {
            EXPECT_EQ(run.signal, SIGXFSZ) << run.exitCode << run.err;
        } else {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find("(it is unchanged)"), std::string::npos) << run.err;
            EXPECT_EQ(ListDir(c.dir), std::vector<std::string>{"TALVIXX.DAT"});
        }
        EXPECT_EQ(c.Bytes(), before) << (killed ? "killed" : "disk full");
    }
}

// The new catalogue keeps the old one's permissions, and a symbolic link
// to it stays a link to the changed file.
TEST(SetupDoors, KeepsTheModeAndTheLinkOfTheCatalogue) {
    Catalogue c = MakeCatalogue("setup-mode", "");
    mkdir((c.dir + "/shared").c_str(), 0777);
    std::string real = c.dir + "/shared/TALVIXX.DAT";
    WriteFile(real, HandMadeRecord("ONE", '1'));
    chmod(real.c_str(), 0640);
    unlink(c.Path().c_str());
    ASSERT_EQ(symlink("shared/TALVIXX.DAT", c.Path().c_str()), 0);
    ToolRun run = RunIn(c, {"doors", "set", "ONE", "--title", "Changed"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    struct stat st {};
    ASSERT_EQ(lstat(c.Path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(real).substr(7, 7), "Changed");
}

TEST(SetupDoors, HelpAndVersion) {
    const struct {
        std::vector<std::string> args;
        std::string start;
    } cases[] = {
        {{"--help"}, "Usage: talvire-setup [--catalogue FILE] COMMAND"},
        {{"doors", "--help"}, "Usage: talvire-setup [--catalogue FILE] COMMAND"},
        {{"doors", "list", "--help"}, "Usage: talvire-setup doors list\n"},
        {{"doors", "show", "--help"}, "Usage: talvire-setup doors show CODE\n"},
        {{"doors", "add", "--help"}, "Usage: talvire-setup doors add CODE"},
        {{"doors", "set", "-h"}, "Usage: talvire-setup doors set CODE"},
        {{"doors", "remove", "--help"}, "Usage: talvire-setup doors remove CODE\n"},
        {{"doors", "export", "--help"}, "Usage: talvire-setup doors export"},
        {{"doors", "import", "--help"}, "Usage: talvire-setup doors import FILE\n"},
        {{"icons", "make", "--help"}, "Usage: talvire-setup icons make LIST DIR\n"},
        {{"icons", "list", "--help"}, "Usage: talvire-setup icons list LIST\n"},
        {{"check", "--help"}, "Usage: talvire-setup check [NODE | CONFIG-FILE] [DOOR | DOORCODE]\n"},
        {{"--version"}, std::string("talvire-setup ") + TalvireVersionText + "\n"},
    };
    for (const auto& k : cases) {
        ToolRun run = RunSetup(k.args, {});
        EXPECT_EQ(run.exitCode, 0) << k.args.back();
        EXPECT_EQ(run.out.substr(0, k.start.size()), k.start) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
