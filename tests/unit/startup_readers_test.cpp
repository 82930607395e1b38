#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform.h"
#include "session.h"
#include "startup.h"
#include "startup_support.h"
#include "talvire.h"

namespace {

std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    std::string text;
    for (const auto& l : lines) text += l + end;
    return text;
}

std::vector<std::string> ConfigLines(const std::string& bbsType = "GENERIC", const std::string& multiNode = "N") {
    return {bbsType, "0", "", "0", multiNode, ".", "DOORSYS", "", "/usr/bin/sz", "/usr/bin/7z",
            "a -tzip", "N", "  Test BBS  "};
}

class ConfigFile : public ::testing::Test {
protected:
    WorkDirectory dir;
    void SetUp() override {
        Session = SessionFacts{};
        Session.ConfigFileName = "TALVIRE1.CFG";
        unsetenv("WCNODEID");
    }
};

// ------------------------------------------------------------ configuration

TEST_F(ConfigFile, ConfigItemsAreWholeLinesAndOnlyTheNameIsTrimmed) {
    dir.Write("TALVIRE1.CFG", Lines({"GENERIC", "0", "", "38400", "Y ", ".", "DOORSYS", " work",
                                     "/usr/bin/sz", "/usr/bin/7z", "a -tzip, -y \"q\"", "N",
                                     "  My BBS  ", "line 14 ignored"}));
    ReadConfiguration();
    EXPECT_EQ(Session.ConfigFileName, "TALVIRE1.CFG");
    EXPECT_EQ(Session.BbsType, "GENERIC");
    EXPECT_EQ(Session.PortSpeed, "38400");
    EXPECT_EQ(Session.MultiNodeFlag, "Y ");
    EXPECT_EQ(Session.WorkDir, " work");
    EXPECT_EQ(Session.ArchiverOptions, "a -tzip, -y \"q\"");
    EXPECT_EQ(Session.BbsName, "My BBS");
    EXPECT_EQ(Session.ConfigItems[13], "  My BBS  ");
}

TEST_F(ConfigFile, ConfigLineEndsOfBothKinds) {
    // CR LF, a lone CR, a lone LF (a file written on Linux), NUL dropped,
    // and a last line without an end.
    dir.Write("TALVIRE1.CFG", std::string("ONE\r\nTWO\rTHREE\nFO\0UR\r\n\r\nSIX", 27));
    ReadConfiguration();
    EXPECT_EQ(Session.BbsType, "ONE");
    EXPECT_EQ(Session.IrqSetting, "TWO");
    EXPECT_EQ(Session.BaseAddressText, "THREE");
    EXPECT_EQ(Session.PortSpeed, "FOUR");
    EXPECT_EQ(Session.MultiNodeFlag, "");
    EXPECT_EQ(Session.DropFileDir, "SIX");
    EXPECT_EQ(Session.DropFileType, "");
}

TEST_F(ConfigFile, NodeNumberPicksTheNodesFile) {
    dir.Write("TALVIRE1.CFG", Lines(ConfigLines("ONE")));
    dir.Write("TALVIRE3.CFG", Lines(ConfigLines("THREE")));
    Session.NodeOrPath = "3";
    ReadConfiguration();
    EXPECT_EQ(Session.ConfigFileName, "TALVIRE3.CFG");
    EXPECT_EQ(Session.BbsType, "THREE");
}

TEST_F(ConfigFile, APathIsReadUnderItsOwnName) {
    dir.Write("my.cfg", Lines(ConfigLines("PATH")));
    dir.Write("TALVIRE1.CFG", Lines(ConfigLines("ONE")));
    Session.NodeOrPath = dir.path + "/my.cfg";
    ReadConfiguration();
    EXPECT_EQ(Session.BbsType, "PATH");
    EXPECT_EQ(Session.ConfigFileName, "TALVIRE1.CFG");
}

TEST_F(ConfigFile, WildcatMultiNodeReadsTheNodeFileOverTheFirst) {
    dir.Write("TALVIRE1.CFG", Lines(ConfigLines("WILDCAT", "Y")));
    // The node's file is shorter: items past its end keep the first file's.
    dir.Write("TALVIRE2.CFG", Lines({"WILDCAT", "5", "2E8"}));
    setenv("WCNODEID", "2", 1);
    ReadConfiguration();
    EXPECT_EQ(Session.NodeOrPath, "2");
    EXPECT_EQ(Session.ConfigFileName, "TALVIRE2.CFG");
    EXPECT_EQ(Session.IrqSetting, "5");
    EXPECT_EQ(Session.BaseAddressText, "2E8");
    EXPECT_EQ(Session.DropFileType, "DOORSYS");
    EXPECT_EQ(Session.BbsName, "Test BBS");
}

TEST_F(ConfigFile, WildcatNeedsExactCase) {
    for (auto [type, flag] : {std::pair{"Wildcat", "Y"}, std::pair{"WILDCAT", "y"}}) {
        Session = SessionFacts{};
        Session.ConfigFileName = "TALVIRE1.CFG";
        dir.Write("TALVIRE1.CFG", Lines(ConfigLines(type, flag)));
        setenv("WCNODEID", "2", 1);  // there is no TALVIRE2.CFG: no halt
        ReadConfiguration();
        EXPECT_EQ(Session.ConfigFileName, "TALVIRE1.CFG");
    }
}

TEST_F(ConfigFile, WildcatWithoutNodeIdHaltsOnTheBareName) {
    dir.Write("TALVIRE1.CFG", Lines(ConfigLines("WILDCAT", "Y")));
    EXPECT_ENDS_SHOWING(ReadConfiguration(), "\\[ Can't locate TALVIRE.CFG\\]\n"
                                             "\\[ You passed ``'' on the command line.\\]\n"
                                             "\\[ Program halted :XC003\\]");
}

TEST_F(ConfigFile, DosNamesResolveThroughTheDriveMapping) {
    std::filesystem::create_directories(dir.path + "/bbs/node1");
    dir.Write("bbs/node1/talvire.cfg", Lines(ConfigLines("DOS")));
    setenv("TALVIRE_DRIVE_C", dir.path.c_str(), 1);
    Session.NodeOrPath = "C:\\BBS\\NODE1\\TALVIRE.CFG";
    ReadConfiguration();
    EXPECT_EQ(Session.BbsType, "DOS");
}

// ---------------------------------------------------------------- DOOR.SYS

std::vector<std::string> DoorSys(int count = 20) {
    std::vector<std::string> lines;
    for (int n = 1; n <= count; n++) lines.push_back("L" + std::to_string(n));
    if (count >= 19) {
        lines[0] = "COM2:";
        lines[1] = "2400";
        lines[9] = "SMITH, JOHN";
        lines[14] = " 100";
        lines[18] = "45";
    }
    return lines;
}

class DoorSysFile : public ConfigFile {
protected:
    void SetUp() override {
        ConfigFile::SetUp();
        Session.DropFileType = "DOORSYS";
        Session.DropFileDir = ".";
    }
};

TEST_F(DoorSysFile, SetsTheCallerFacts) {
    dir.Write("DOOR.SYS", Lines(DoorSys(22)));
    ReadDropFile();
    EXPECT_EQ(Session.DropFilePath, ".\\DOOR.SYS");
    EXPECT_EQ(Session.DropLines[1], "COM2:");
    EXPECT_EQ(Session.ConnectSpeedText, "2400");
    EXPECT_EQ(Session.CallerName, "SMITH, JOHN");
    EXPECT_EQ(Session.CallerSecurity, 100);
    EXPECT_EQ(Session.MinutesLeft, 45);
    EXPECT_EQ(Session.DropLines[20], "L20");
    int row = ConsoleCursorRow();
    auto rowText = [](int r) {
        std::string t;
        for (int c = 1; c <= 80; c++) t += (char)ConsoleCellAt(r, c).character;
        return t.substr(0, t.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(rowText(row - 2), " User's Time From DoorSys = 45");
    EXPECT_EQ(rowText(row - 1), "SMITH, JOHN");
}

TEST_F(DoorSysFile, LinuxLineEndsAndOddNumbers) {
    auto lines = DoorSys();
    lines[14] = "LEVEL";  // letters: 0
    lines[18] = "";
    dir.Write("DOOR.SYS", Lines(lines, "\n"));
    ReadDropFile();
    EXPECT_EQ(Session.CallerSecurity, 0);
    EXPECT_EQ(Session.MinutesLeft, 0);
    EXPECT_EQ(Session.CallerName, "SMITH, JOHN");
}

TEST_F(DoorSysFile, WildcatNodeDirectoryFollowsTheDirectoryName) {
    std::filesystem::create_directories(dir.path + "/NODE2");
    dir.Write("NODE2/DOOR.SYS", Lines(DoorSys()));
    Session.BbsType = "WILDCAT";
    Session.MultiNodeFlag = "Y";
    Session.DropFileDir = "NODE";
    setenv("WCNODEID", "2", 1);
    ReadDropFile();
    EXPECT_EQ(Session.WildcatNode, "2");
    EXPECT_EQ(Session.DropFilePath, "NODE2\\DOOR.SYS");
    EXPECT_EQ(Session.CallerName, "SMITH, JOHN");
}

TEST_F(DoorSysFile, NineteenLinesIsInputPastEnd) {
    dir.Write("DOOR.SYS", Lines(DoorSys(19)));
    EXPECT_ENDS_SHOWING(ReadDropFile(), "An ERROR Occurred -- 62\\]\n\\[ online  3\\]");
}

TEST_F(DoorSysFile, ASecurityLevelBeyondThirtyTwoBitsIsOverflow) {
    auto lines = DoorSys();
    lines[14] = "99999999999";
    dir.Write("DOOR.SYS", Lines(lines));
    EXPECT_ENDS_SHOWING(ReadDropFile(), "An ERROR Occurred -- 6\\]\n\\[ online  3\\]");
}

// --------------------------------------------------------- the catalogue

std::string Field(const std::string& text, size_t width, bool right = false) {
    std::string t = text.substr(0, width);
    std::string pad(width - t.size(), ' ');
    return right ? pad + t : t + pad;
}

std::string Record(const std::string& code, const std::string& level = "0", const std::string& ask = "5",
                   const std::string& title = "A Door") {
    return Field(code, 6) + "K" + Field(title, 40) + Field("spare", 40) + Field(" INFO.TXT ", 40) +
           Field("ICONS.LST", 40) + Field("ALL.ZIP", 40) + Field("C:\\ICONS", 40) + Field(level, 10, true) +
           Field(ask, 3, true);
}

TEST(DoorRecordFromBytes, CutsTheFixedFields) {
    std::string bytes = Record("ABCDE", "50", "12", "Title");
    ASSERT_EQ(bytes.size(), 260u);
    DoorRecord door = DoorRecordFromBytes(bytes);
    EXPECT_EQ(door.code, "ABCDE ");
    EXPECT_EQ(door.hotKey, "K");
    EXPECT_EQ(door.title, Field("Title", 40));
    EXPECT_EQ(door.spare, Field("spare", 40));
    EXPECT_EQ(door.infoFile, Field(" INFO.TXT ", 40));
    EXPECT_EQ(door.iconDir, Field("C:\\ICONS", 40));
    EXPECT_EQ(door.securityLevel, "        50");
    EXPECT_EQ(door.askLimit, " 12");
    // A short buffer reads as blank padded, never past its end.
    DoorRecord shortOne = DoorRecordFromBytes("XY");
    EXPECT_EQ(shortOne.code, "XY    ");
    EXPECT_EQ(shortOne.askLimit, "   ");
}

TEST(TakeChosenDoor, TrimsTextsAndReadsNumbers) {
    struct Case {
        std::string level, ask;
        int32_t wantLevel;
        int16_t wantAsk;
    };
    const std::vector<Case> cases = {
        {"50", "5", 50, 5}, {"", "", 0, 0}, {"ABC", "XYZ", 0, 0}, {"2.5", "1.5", 2, 2},
        {"-10", "-1", -10, -1}, {"1E3", "7  ", 1000, 7},
    };
    for (const auto& c : cases) {
        Session = SessionFacts{};
        std::string bytes = Record("DOOR1", "0", "0");
        bytes.replace(247, 10, Field(c.level, 10));
        bytes.replace(257, 3, Field(c.ask, 3));
        DoorRecord door = DoorRecordFromBytes(bytes);
        EXPECT_EQ(TakeChosenDoor(door, LocCatalogue), c.wantLevel) << c.level;
        TakeAskLimit(door, LocCatalogue);
        EXPECT_EQ(Session.AskLimit, c.wantAsk) << c.ask;
        EXPECT_EQ(Session.ChosenDoorCode, "DOOR1");
        EXPECT_EQ(Session.DoorInfotxt, "INFO.TXT");
        EXPECT_EQ(Session.IconListFile, "ICONS.LST");
        EXPECT_EQ(Session.IconArchive, "ALL.ZIP");
        EXPECT_EQ(Session.IconDir, "C:\\ICONS");
    }
}

TEST(TakeChosenDoorDeathTest, AnAskLimitBeyondSixteenBitsIsOverflow) {
    std::string bytes = Record("DOOR1");
    bytes.replace(257, 3, "1E9");
    EXPECT_ENDS_SHOWING(TakeAskLimit(DoorRecordFromBytes(bytes), LocCatalogue),
                        "An ERROR Occurred -- 6\\]\n\\[ online  4\\]");
}

class DoorCatalogue : public ConfigFile {
protected:
    void SetUp() override {
        ConfigFile::SetUp();
        Session.CallerName = "JOHN CALLER";
        Session.CallerSecurity = 50;
    }
};

TEST_F(DoorCatalogue, FirstMatchWinsAndAPartialRecordIsIgnored) {
    std::string catalogue = Record("AAA") + Record("BBB", "0", "3") + Record("CCC") + Record("BBB", "0", "9");
    dir.Write("TALVIXX.DAT", catalogue + std::string(80, 'Z'));
    Session.DoorCode = "BBB";
    LookUpDoor();
    EXPECT_EQ(Session.DoorCount, 4);
    EXPECT_EQ(Session.ChosenDoorCode, "BBB");
    EXPECT_EQ(Session.AskLimit, 3);
}

TEST_F(DoorCatalogue, BlankCodeMatchesAnEmptyDoorCode) {
    dir.Write("TALVIXX.DAT", Record("AAA") + Record("", "0", "4"));
    Session.DoorCode = "";
    LookUpDoor();
    EXPECT_EQ(Session.ChosenDoorCode, "");
    EXPECT_EQ(Session.AskLimit, 4);
}

TEST_F(DoorCatalogue, EqualSecurityMayUseTheDoor) {
    dir.Write("TALVIXX.DAT", Record("ABCDE", "50"));
    Session.DoorCode = "ABCDE";
    LookUpDoor();
    EXPECT_EQ(Session.ChosenDoorCode, "ABCDE");
}

// A refused door's ask limit is never read: one beyond 16 bits still gives
// the security message, not an error.
TEST_F(DoorCatalogue, LowerSecurityIsTurnedAway) {
    for (const char* askLimit : {"5", "9E9"}) {
        SCOPED_TRACE(askLimit);
        dir.Write("TALVIXX.DAT", Record("ABCDE", "51", askLimit));
        Session.DoorCode = "ABCDE";
        EXPECT_ENDS_SHOWING(LookUpDoor(),
                            "\\[ JOHN CALLER does not have High enough security level for icons.\\]");
    }
}

TEST_F(DoorCatalogue, LowerCaseCodeNeverMatches) {
    dir.Write("TALVIXX.DAT", Record("abcde"));
    Session.DoorCode = "ABCDE";
    EXPECT_ENDS_SHOWING(LookUpDoor(), "\\[ Sorry but ABCDE was not found to be setup in the TSETUP...\\?..error\\]");
}

TEST_F(DoorCatalogue, AMissingCatalogueIsCreatedEmpty) {
    Session.DoorCode = "ABCDE";
    EXPECT_ENDS_SHOWING(LookUpDoor(), "Sorry but ABCDE was not found");
    ASSERT_TRUE(dir.Has("TALVIXX.DAT"));
    EXPECT_EQ(std::filesystem::file_size(dir.path + "/TALVIXX.DAT"), 0u);
}

// ------------------------------------------------ what the readers found
// Each reader's result for its input: the halt or error the door would end
// with, and what it read.  Nothing here ends the process.

TEST(ConfigReader, FindsTheFileAndTheItems) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string nodeOrPath, wildcatNodeId;
        std::string haltCode;
        int errorNumber;
        std::string fileName, nodeOrPathAfter, configFileNameAfter, bbsType, dropFileType;
        int itemsSupplied, filesRead;
    } cases[] = {
        {"default file", {{"TALVIRE1.CFG", Lines(ConfigLines("ONE"))}}, "", "", "", 0,
         "TALVIRE1.CFG", "", "TALVIRE1.CFG", "ONE", "DOORSYS", 13, 1},
        {"node number", {{"TALVIRE1.CFG", Lines(ConfigLines("ONE"))}, {"TALVIRE3.CFG", Lines(ConfigLines("THREE"))}},
         "3", "", "", 0, "TALVIRE3.CFG", "3", "TALVIRE3.CFG", "THREE", "DOORSYS", 13, 1},
        {"two characters are a node", {{"TALVIRE12.CFG", Lines(ConfigLines("TWELVE"))}},
         "12", "", "", 0, "TALVIRE12.CFG", "12", "TALVIRE12.CFG", "TWELVE", "DOORSYS", 13, 1},
        {"node's file missing", {{"TALVIRE1.CFG", Lines(ConfigLines("ONE"))}}, "3", "", "XC003", 0,
         "TALVIRE3.CFG", "3", "TALVIRE3.CFG", "", "", 0, 0},
        {"three characters are a path", {{"ABC", Lines(ConfigLines("PATH"))}}, "ABC", "", "", 0,
         "ABC", "ABC", "TALVIRE1.CFG", "PATH", "DOORSYS", 13, 1},
        {"path missing", {{"TALVIRE1.CFG", Lines(ConfigLines("ONE"))}}, "ABC", "", "XC001", 0,
         "ABC", "ABC", "TALVIRE1.CFG", "", "", 0, 0},
        {"default file missing", {}, "", "", "XC005", 0, "TALVIRE1.CFG", "", "TALVIRE1.CFG", "", "", 0, 0},
        {"a short file", {{"TALVIRE1.CFG", "ONE\r\n0"}}, "", "", "", 0,
         "TALVIRE1.CFG", "", "TALVIRE1.CFG", "ONE", "", 2, 1},
        {"Wildcat node's file over the shared one",
         {{"TALVIRE1.CFG", Lines(ConfigLines("WILDCAT", "Y"))}, {"TALVIRE2.CFG", "WILDCAT\r\n5\r\n2E8"}},
         "", "2", "", 0, "TALVIRE2.CFG", "2", "TALVIRE2.CFG", "WILDCAT", "DOORSYS", 13, 2},
        {"Wildcat without a node number", {{"TALVIRE1.CFG", Lines(ConfigLines("WILDCAT", "Y"))}}, "", "",
         "XC003", 0, "TALVIRE.CFG", "", "TALVIRE.CFG", "WILDCAT", "DOORSYS", 13, 1},
        {"Wildcat in another case", {{"TALVIRE1.CFG", Lines(ConfigLines("Wildcat", "Y"))}}, "", "2", "", 0,
         "TALVIRE1.CFG", "", "TALVIRE1.CFG", "Wildcat", "DOORSYS", 13, 1},
        // There, so no halt, but its read fails (EIO).
        {"unreadable", {}, "/proc/self/mem", "", "", 57, "/proc/self/mem", "/proc/self/mem", "TALVIRE1.CFG", "", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDirectory dir;
        for (const auto& [name, text] : c.files) dir.Write(name, text);
        ConfigReading reading = ReadConfigurationFiles(c.nodeOrPath, DefaultConfigFileName, c.wildcatNodeId);
        EXPECT_EQ(reading.fault.haltCode, c.haltCode);
        EXPECT_EQ(reading.fault.errorNumber, c.errorNumber);
        EXPECT_EQ(reading.fault.location, c.errorNumber ? LocConfiguration : LocUnknown);
        EXPECT_EQ(reading.fileName, c.fileName);
        EXPECT_EQ(reading.nodeOrPath, c.nodeOrPathAfter);
        EXPECT_EQ(reading.configFileName, c.configFileNameAfter);
        EXPECT_EQ(reading.items[ConfigBbsType], c.bbsType);
        EXPECT_EQ(reading.items[ConfigDropFileType], c.dropFileType);
        EXPECT_EQ(reading.itemsSupplied, c.itemsSupplied);
        EXPECT_EQ(reading.filesRead, c.filesRead);
    }
}

TEST(DropFileReader, TwentyLinesAndTheirNumbers) {
    // DOOR.SYS with some of its lines changed.
    auto changed = [](const std::vector<std::pair<int, std::string>>& changes) {
        std::vector<std::string> lines = DoorSys();
        for (const auto& [line, text] : changes) lines[line - 1] = text;
        return Lines(lines);
    };
    const struct {
        const char* name;
        std::string text;
        int errorNumber, faultLine, lineCount;
        std::string callerName;
        int32_t minutesLeft, callerSecurity;
    } cases[] = {
        {"whole", Lines(DoorSys()), 0, 0, 20, "SMITH, JOHN", 45, 100},
        {"longer, with LF ends", Lines(DoorSys(22), "\n"), 0, 0, 20, "SMITH, JOHN", 45, 100},
        {"nineteen lines", Lines(DoorSys(19)), 62, 0, 19, "", 0, 0},
        {"empty", "", 62, 0, 0, "", 0, 0},
        {"letters and nothing read as 0", changed({{15, "LEVEL"}, {19, ""}}), 0, 0, 20, "SMITH, JOHN", 0, 0},
        {"security beyond 32 bits", changed({{15, "99999999999"}}), 6, 15, 20, "SMITH, JOHN", 0, 0},
        {"minutes beyond 32 bits", changed({{19, "-3E9"}}), 6, 19, 20, "SMITH, JOHN", 0, 0},
        {"both beyond: the minutes are read first", changed({{15, "9E99"}, {19, "9E99"}}), 6, 19, 20,
         "SMITH, JOHN", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DropFileReading drop = DoorSysFromText(c.text);
        EXPECT_TRUE(drop.textRead);
        EXPECT_EQ(drop.fault.errorNumber, c.errorNumber);
        EXPECT_EQ(drop.fault.location, c.errorNumber ? LocDropFile : LocUnknown);
        EXPECT_EQ(drop.faultLine, c.faultLine);
        EXPECT_EQ(drop.lineCount, c.lineCount);
        EXPECT_EQ(drop.callerName, c.callerName);
        EXPECT_EQ(drop.minutesLeft, c.minutesLeft);
        EXPECT_EQ(drop.callerSecurity, c.callerSecurity);
        if (c.lineCount > 0) {
            EXPECT_EQ(drop.lines[1], "COM2:");
        }
    }
}

TEST(DropFileReader, AMissingFileHaltsAndAnUnreadableOneIsAnError) {
    WorkDirectory dir;
    dir.Write("DOOR.SYS", Lines(DoorSys()));
    DropFileReading read = ReadDoorSysFile(".\\DOOR.SYS");
    EXPECT_FALSE(read.fault.EndsDoor());
    EXPECT_EQ(read.connectSpeedText, "2400");
    EXPECT_EQ(ReadDoorSysFile("NODE2\\DOOR.SYS").fault.haltCode, "XD002");
    DropFileReading unreadable = ReadDoorSysFile("/proc/self/mem");
    EXPECT_FALSE(unreadable.textRead);
    EXPECT_EQ(unreadable.fault.errorNumber, 57);
    EXPECT_EQ(unreadable.fault.location, LocDropFile);
}

TEST(CatalogueReader, WholeRecordsAndTheFirstWithTheCode) {
    std::string tooMany;
    for (int r = 0; r < 32768; r++) tooMany += Record("X");
    const struct {
        const char* name;
        std::string bytes, code;
        size_t doors, partialBytes;
        int32_t found;
        int errorNumber;
    } cases[] = {
        {"empty", "", "ABCDE", 0, 0, 0, 0},
        {"two doors and 80 bytes", Record("AAA") + Record("BBB") + std::string(80, 'Z'), "BBB", 2, 80, 2, 0},
        {"the first of two", Record("AAA") + Record("BBB", "0", "3") + Record("CCC") + Record("BBB"), "BBB", 4, 0, 2, 0},
        {"a blank after the code", Record("ABCDE"), "ABCDE", 1, 0, 1, 0},
        {"a blank code for no code", Record("AAA") + Record(""), "", 2, 0, 2, 0},
        {"lower case never matches", Record("abcde"), "ABCDE", 1, 0, 0, 0},
        {"more than DoorCount holds", tooMany, "X", 32768, 0, 1, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogueReading catalogue = CatalogueFromBytes(c.bytes);
        EXPECT_EQ(catalogue.doors.size(), c.doors);
        EXPECT_EQ(catalogue.partialBytes, c.partialBytes);
        EXPECT_EQ(catalogue.errorNumber, c.errorNumber);
        EXPECT_EQ(FirstDoorWithCode(catalogue, c.code), c.found);
    }
}

TEST(CatalogueReader, DoorNumbersAndTheirOverflows) {
    const struct {
        std::string level, ask;
        int32_t wantLevel;
        int16_t wantAsk;
        int levelError, askError;
    } cases[] = {
        {"50", "5", 50, 5, 0, 0},
        {"", "", 0, 0, 0, 0},
        {"9999999999", "5", 0, 5, 6, 0},
        {"2147483647", "1E9", 2147483647, 0, 0, 6},
        {"2.5", "1.5", 2, 2, 0, 0},
    };
    for (const auto& c : cases) {
        std::string bytes = Record("DOOR1");
        bytes.replace(247, 10, Field(c.level, 10));
        bytes.replace(257, 3, Field(c.ask, 3));
        DoorNumbers numbers = ReadDoorNumbers(DoorRecordFromBytes(bytes));
        EXPECT_EQ(numbers.securityLevel, c.wantLevel) << c.level;
        EXPECT_EQ(numbers.askLimit, c.wantAsk) << c.ask;
        EXPECT_EQ(numbers.securityLevelError, c.levelError) << c.level;
        EXPECT_EQ(numbers.askLimitError, c.askError) << c.ask;
    }
}

}  // namespace
