// The door selection menu in catalogue mode ("1 DOOR"), end to end: the real
// door against the simulated caller, with the sysop's console on a terminal.
#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"

namespace {

const std::string LE = "\n\r";  // the door's line end: LF then CR

// The title scene up to (not including) the credits line, as on the wire.
const std::vector<std::string> TitleLines = {
    "!|1K|*|1B00000200LC030F000F080700000F07000000|w0010271610|Y00000100",
    "!|1U0E06H78M0000<><>|w0016271610|1B00000200M802000F080F0100000F07000000",
    "!|1U0N0WGW820000<><>|Y01000300|1B000002008000000F080F0700000F07000000",
    "!|1U0U0C3Q0M0000<>Talvire<>|Y00000100",
    "!|1U740GGS0K0000<>Multiple BBS Door Icon Scanner Utility<>",
    "!|1B000002008000010F080F0700000F07000000|1U5E0F7A0N0000<>Talvire -<>|c0F",
    "!|@1213This program will scan your hard drive for icons needed to use the",
    "!|@121DRIP door program you wish to enter.  If you are missing any of the",
    "!|@121Nicons, then Talvire will give you a choice on how you want those",
    "!|@121Xicons sent to you... 1 at a time and put in your \\\\rip\\\\icons directory,",
    "!|@1227or ZIP up the ones you are missing and send that file to you, or",
    "!|@122Hjust send all the icons for the door program in a ZIP.",
    "!|@1231Select the door program you wish Talvire to scan icons for, or Quit:",
    "!|1B00000201EU02000F080F0700020407000000|1UDW87GM8I2900<>Quit<>Q",
    "!|1B000002008000000F080F0700000407000000",
};
const std::string TitleStart = LE + TitleLines[0] + LE;
const std::string CreditsStart = "!|1U0H89AT8H0000<>";
const std::string ButtonStyle = "!|1B7I0E0201FA02000F0F08070002040700007I" + LE;
const std::string MoreButton =
    "!|1B00000201EQ02000F0F080700020407000000|1UAN87DJ8I1700<>+ More<>+" + LE;
const std::string PageBar = "!|S0101|B0Q3BGR7Z" + LE;
const std::string ScannerSceneEnd = "!|B3F7REM7U|BEF7HEN7T|#|#|#" + LE;
const std::string ClosingSceneEnd = "<>RIP graphics bought to you by:<>|#|#|#" + LE;

// The y fields of the seven button rows (y 125, 149, ... 269).
const std::vector<std::string> RowYField = {"3H", "45", "4T", "5H", "65", "6T", "7H"};

std::string Mega(int n) {
    const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return {digits[n / 36], digits[n % 36]};
}

// The button of the door at record `number` (counted from 1) of its page.
std::string Button(int number, const std::string& key, const std::string& title) {
    int slot = (number - 1) % 14;
    return std::string(slot % 2 == 0 ? "!|1U0Z" : "!|1U91") + RowYField[slot / 2] + "0000" +
           Mega(static_cast<unsigned char>(key[0])) + "00<>" + key + title + "<>" + key + LE;
}

std::string Padded(const std::string& text, size_t width) {
    return text + std::string(width - text.size(), ' ');
}

struct MenuDoor {
    std::string hotKey;
    std::string title;
    std::string level = "0";
    std::vector<std::string> info;  // lines of its information file
    std::string askLimit = "5";
};

MenuDoor Door(const std::string& hotKey, const std::string& title, const std::string& level = "0",
              std::vector<std::string> info = {}) {
    return {hotKey, title, level, std::move(info)};
}

class DoorMenu : public ::testing::Test {
protected:
    std::string dir, disk;

    void SetUp() override {
        dir = MakeTempDir("door_menu");
        disk = dir + "/disk";
        std::filesystem::create_directory(disk);
        ConfigLines config;
        config.protocolDriver = ZmodemDriverBinary();
        WriteFile(dir + "/TALVIRE1.CFG", ConfigText(config));
        DropFileLines drop;
        drop.security = "100";
        WriteFile(dir + "/DOOR.SYS", DoorSysText(drop));
    }
    void TearDown() override { RemoveTree(dir); }

    // Door n (from 1) has code DOORn, info file INFOn.TXT and a list of two
    // icons that the caller's disk already holds with the listed size and date.
    DoorEntry Entry(int n, const MenuDoor& door) {
        std::string tag = std::to_string(n);
        DoorEntry e;
        e.code = "DOOR" + tag;
        e.hotKey = door.hotKey;
        e.title = door.title;
        e.infoFile = "INFO" + tag + ".TXT";
        e.iconListFile = "ICONS" + tag + ".LST";
        e.iconArchive = "ICONS" + tag + ".ZIP";
        e.iconDir = "ICONS";
        e.securityLevel = door.level;
        e.askLimit = door.askLimit;
        return e;
    }

    void WriteCatalogue(const std::vector<MenuDoor>& doors, bool withFiles = false) {
        std::string bytes;
        for (size_t i = 0; i < doors.size(); i++) {
            int n = static_cast<int>(i) + 1;
            bytes += DoorRecordBytes(Entry(n, doors[i]));
            if (withFiles) WriteDoorFiles(n, doors[i]);
        }
        WriteFile(dir + "/TALVIXX.DAT", bytes);
    }

    void WriteDoorFiles(int n, const MenuDoor& door) {
        std::string tag = std::to_string(n);
        if (!door.info.empty()) WriteFile(dir + "/INFO" + tag + ".TXT", JoinLines(door.info));
        std::string list;
        for (int k = 1; k <= 2; k++) {
            IconEntry icon;
            icon.name = "D" + tag + "ICON" + std::to_string(k) + ".ICN";
            icon.size = 10 * k;
            icon.date = "01-31-94";
            list += IconRecordBytes(icon);
            std::string onDisk = disk + "/" + icon.name;
            WriteFile(onDisk, std::string(icon.size, 'x'));
            SetFileDate(onDisk, "01-31-94");
        }
        WriteFile(dir + "/ICONS" + tag + ".LST", list);
        WriteFile(dir + "/ICONS" + tag + ".ZIP", "PK\x05\x06" + std::string(18, '\0'));
    }

    DoorRunPtr Start() {
        DoorOptions options;
        options.dir = dir;
        options.args = {"1", "DOOR"};
        CallerProfile caller;
        caller.diskDir = disk;
        return StartDoor(options, caller);
    }
};

// The door throws away keys typed before it asks for one.
void Press(DoorRun& run, const std::string& key) {
    AwaitKeyWait(run);
    SendToDoor(run, key);
}

// Waits for the menu's title scene (from offset `from`) and its credits
// line; returns the offset of the title scene's first line end.
long WaitForTitle(DoorRun& run, long from) {
    long end = WaitForLine(run, TitleStart, 30, from);
    EXPECT_GE(end, 0) << "no door selection menu";
    if (end < 0) return -1;
    EXPECT_GE(WaitForLine(run, CreditsStart, 10, end), 0);
    return end - static_cast<long>(TitleStart.size());
}

// The listing after the credits line: the bytes from the button style on.
std::string ListingAfterCredits(const std::string& line, long titleAt) {
    size_t credits = line.find(CreditsStart, titleAt);
    size_t style = line.find(LE, credits) + LE.size();
    return line.substr(style);
}

void ExpectQuitEndsAtOnce(DoorRun& run) {
    AwaitKeyWait(run);
    std::string before = LineReceived(run);
    SendToDoor(run, "Q");
    int code = -1;
    ASSERT_TRUE(WaitForExit(run, 10, &code));
    EXPECT_EQ(code, 0);
    // Nothing more reaches the caller: no end-of-session screen reset.
    EXPECT_EQ(LineReceived(run), before);
}

// ------------------------------------------------------------------ tests

TEST_F(DoorMenu, ExactBytesOfTitleSceneAndFullPage) {
    std::vector<MenuDoor> doors;
    std::string keys = "ABCDEFGHIJKLMNO";  // 15 doors, no Q among them
    for (char k : keys) doors.push_back(Door(std::string(1, k), "Door " + std::string(1, k)));
    doors[2].title = " Leading Blank";  // kept in the label; trailing blanks go
    WriteCatalogue(doors);
    auto run = Start();

    long titleAt = WaitForTitle(*run, 0);
    ASSERT_GE(titleAt, 0);
    ASSERT_GE(WaitForLine(*run, MoreButton, 10, titleAt), 0);
    ASSERT_TRUE(WaitForConsole(*run, " [+] for More", 10));
    std::string line = LineReceived(*run);

    // The title scene: preceded by a line end, every line ended by one.
    std::string scene = LE;
    for (const auto& l : TitleLines) scene += l + LE;
    EXPECT_EQ(line.substr(titleAt, scene.size()), scene);
    size_t creditsAt = titleAt + scene.size();
    ASSERT_EQ(line.compare(creditsAt, CreditsStart.size(), CreditsStart), 0);
    size_t creditsEnd = line.find(LE, creditsAt);
    std::string credits = line.substr(creditsAt + CreditsStart.size(),
                                      creditsEnd - creditsAt - CreditsStart.size());
    ASSERT_GE(credits.size(), 2u);
    EXPECT_EQ(credits.substr(credits.size() - 2), "<>");
    credits.resize(credits.size() - 2);
    EXPECT_NE(credits.find("Talvire"), std::string::npos) << credits;
    EXPECT_NE(credits.find("3.02"), std::string::npos) << credits;
    EXPECT_EQ(credits.find_first_of("|!\\<>"), std::string::npos) << credits;
    EXPECT_LE(credits.size(), 46u) << "wider than the label";

    // Page 1: the button style, fourteen buttons in two columns, "+ More".
    std::string expected = ButtonStyle;
    for (int n = 1; n <= 14; n++) expected += Button(n, doors[n - 1].hotKey, doors[n - 1].title);
    expected += MoreButton;
    EXPECT_EQ(line.substr(creditsEnd + LE.size()), expected);
    // Spelled out for the first row and the last: A and B at y 125, M and N at 269.
    EXPECT_NE(line.find("!|1U0Z3H00001T00<>ADoor A<>A" + LE), std::string::npos);
    EXPECT_NE(line.find("!|1U913H00001U00<>BDoor B<>B" + LE), std::string::npos);
    EXPECT_NE(line.find("!|1U0Z7H00002500<>MDoor M<>M" + LE), std::string::npos);
    EXPECT_NE(line.find("!|1U917H00002600<>NDoor N<>N" + LE), std::string::npos);
    EXPECT_NE(line.find("<>C Leading Blank<>C" + LE), std::string::npos);

    // The sysop's console.
    ConsoleScreen s = Screen(*run);
    EXPECT_EQ(s.Row(1), "Talvire <> Multiple BBS Door Icon Scanner Utility");
    EXPECT_EQ(s.foreground[0][0], 11);
    EXPECT_EQ(s.Row(2), std::string(65, '-'));
    EXPECT_EQ(s.foreground[1][0], 9);
    EXPECT_EQ(s.Row(6), "icons sent to you... 1 at a time and put in your \\rip\\icons directory,");
    EXPECT_EQ(s.Row(9), "");
    std::string prompt = "Select the door program you wish Talvire to scan icons for, or ";
    EXPECT_EQ(s.Row(19), prompt + "Quit:");
    EXPECT_EQ(s.foreground[18][prompt.size()], 15);      // the Q
    EXPECT_EQ(s.foreground[18][prompt.size() + 1], 7);   // "uit:"
    for (int n = 1; n <= 14; n++) {
        int row = 10 + (n - 1) / 2;
        int column = n % 2 == 1 ? 5 : 37;
        EXPECT_EQ(s.Text(row, column, 3), "[" + doors[n - 1].hotKey + "]") << n;
        EXPECT_EQ(s.foreground[row - 1][column], 13) << n;      // open: light magenta
        EXPECT_EQ(s.foreground[row - 1][column - 1], 7) << n;
        EXPECT_EQ(s.foreground[row - 1][column + 1], 7) << n;
        EXPECT_EQ(s.foreground[row - 1][column + 2], 15) << n;  // the title
        EXPECT_EQ(s.background[row - 1][column], 0) << n;
    }
    // The right-hand entry covers the left title from column 37 on; the whole
    // 40-character title field is written.
    EXPECT_EQ(s.Text(11, 5, 32), "[C] Leading Blank" + std::string(15, ' '));
    EXPECT_EQ(s.Text(10, 40, 40), Padded("Door B", 40));
    EXPECT_EQ(s.Row(17), "");
    EXPECT_EQ(s.Row(20), " [+] for More");

    ExpectQuitEndsAtOnce(*run);
}

// Exactly 14 doors: "+ More" on the full page, then an empty page without
// it, then page 1 again.  Fifteen: page 2 holds door 15, then page 1.
struct PagingCase {
    int doors;
    std::vector<int> secondPage;  // record numbers listed on page 2
};
void PrintTo(const PagingCase& c, std::ostream* os) { *os << c.doors << " doors"; }
class DoorMenuPaging : public DoorMenu, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(DoorMenuPaging, PagesOnAndBackToPageOne) {
    const PagingCase& c = GetParam();
    std::vector<MenuDoor> doors;
    std::string keys = "ABCDEFGHIJKLMNOP";
    for (int n = 0; n < c.doors; n++) doors.push_back(Door(keys.substr(n, 1), "Game " + keys.substr(n, 1)));
    WriteCatalogue(doors);
    auto run = Start();

    long titleAt = WaitForTitle(*run, 0);
    ASSERT_GE(titleAt, 0);
    long pageOneEnd = WaitForLine(*run, MoreButton, 10, titleAt);
    ASSERT_GE(pageOneEnd, 0);
    ASSERT_TRUE(WaitForConsole(*run, " [+] for More", 10));

    Press(*run, "+");
    long barEnd = WaitForLine(*run, ButtonStyle + PageBar, 10, pageOneEnd);
    ASSERT_GE(barEnd, 0);
    std::string expected;
    for (int n : c.secondPage) expected += Button(n, doors[n - 1].hotKey, doors[n - 1].title);
    if (!expected.empty()) {
        ASSERT_GE(WaitForLine(*run, expected, 10, barEnd), 0);
    }
    AwaitKeyWait(*run);
    std::string line = LineReceived(*run);
    // No title scene again, no "+ More" on the last page.
    EXPECT_EQ(line.substr(pageOneEnd), ButtonStyle + PageBar + expected);

    ConsoleScreen s = Screen(*run);
    EXPECT_EQ(s.Row(1), "Talvire <> Multiple BBS Door Icon Scanner Utility");
    for (int row = 10; row <= 17; row++) {
        bool listed = row == 10 && !c.secondPage.empty();
        if (!listed) {
            EXPECT_EQ(s.Row(row), "") << row;
        }
    }
    if (!c.secondPage.empty()) {
        EXPECT_EQ(s.Text(10, 5, 3), "[" + doors[14].hotKey + "]");
        EXPECT_EQ(s.foreground[9][5], 13);
    }
    EXPECT_EQ(s.Row(20), " [+] for More");  // paging leaves it

    Press(*run, "+");
    std::string pageOne = ButtonStyle + PageBar;
    for (int n = 1; n <= 14; n++) pageOne += Button(n, doors[n - 1].hotKey, doors[n - 1].title);
    pageOne += MoreButton;
    long back = WaitForLine(*run, pageOne, 10, static_cast<long>(line.size()));
    ASSERT_GE(back, 0);
    EXPECT_EQ(LineReceived(*run).substr(line.size()), pageOne);
    ASSERT_TRUE(WaitForConsole(*run, "[N]Game N", 10));
    EXPECT_EQ(Screen(*run).Text(16, 37, 9), "[N]Game N");

    ExpectQuitEndsAtOnce(*run);
}

INSTANTIATE_TEST_SUITE_P(Catalogues, DoorMenuPaging,
                         ::testing::Values(PagingCase{14, {}}, PagingCase{15, {15}}),
                         [](const auto& info) { return std::to_string(info.param.doors) + "Doors"; });

// A door above the caller's level has no button and a red hot key on the
// console; its key draws the menu anew from page 1.  A level equal to the
// caller's opens the door.  A closed door's ask limit is never read: one
// beyond 16 bits ("9E9") does not end the program when its key is pressed.
TEST_F(DoorMenu, DoorAboveCallersLevel) {
    MenuDoor closed = Door("B", "Closed Door", "101");
    closed.askLimit = "9E9";
    WriteCatalogue({Door("A", "Open Door", "10"), closed, Door("C", "Equal Door", "100", {"Equal info"})}, true);
    auto run = Start();
    long titleAt = WaitForTitle(*run, 0);
    ASSERT_GE(titleAt, 0);
    std::string listing = ButtonStyle + Button(1, "A", "Open Door") + Button(3, "C", "Equal Door");
    long end = WaitForLine(*run, listing, 10, titleAt);
    ASSERT_GE(end, 0);
    ASSERT_TRUE(WaitForConsole(*run, "[C]Equal Door", 10));
    EXPECT_EQ(ListingAfterCredits(LineReceived(*run), titleAt), listing);

    ConsoleScreen s = Screen(*run);
    EXPECT_EQ(s.Text(10, 37, 14), "[B]Closed Door");
    EXPECT_EQ(s.foreground[9][37], 4);   // closed: red
    EXPECT_EQ(s.foreground[9][5], 13);   // door A
    EXPECT_EQ(s.foreground[10][5], 13);  // door C, at the level exactly
    EXPECT_EQ(s.Row(20), "");            // a part page: no " [+] for More"

    Press(*run, "b");
    long again = WaitForTitle(*run, end);
    ASSERT_GE(again, 0);
    long end2 = WaitForLine(*run, listing, 10, again);
    ASSERT_GE(end2, 0);
    ASSERT_TRUE(WaitForConsole(*run, "[C]Equal Door", 10));

    Press(*run, "C");
    ASSERT_GE(WaitForLine(*run, ScannerSceneEnd, 15, end2), 0);
    EXPECT_EQ(LineReceived(*run).find(TitleStart, end2), std::string::npos);
    Press(*run, "Q");  // back to the door list
    long third = WaitForTitle(*run, end2);
    ASSERT_GE(third, 0);
    ASSERT_GE(WaitForLine(*run, listing, 10, third), 0);
    ASSERT_TRUE(WaitForConsole(*run, "[C]Equal Door", 10));
    ExpectQuitEndsAtOnce(*run);
}

// Two doors with one hot key on a page: the lower record number is chosen.
TEST_F(DoorMenu, SameHotKeyChoosesLowerRecord) {
    WriteCatalogue({Door("Z", "Other", "0", {"Third door"}),
                    Door("X", "First X", "0", {"First X info"}),
                    Door("X", "Second X", "0", {"Second X info"})},
                   true);
    auto run = Start();
    long titleAt = WaitForTitle(*run, 0);
    ASSERT_GE(titleAt, 0);
    long end = WaitForLine(*run, Button(3, "X", "Second X"), 10, titleAt);
    ASSERT_GE(end, 0);
    ASSERT_TRUE(WaitForConsole(*run, "[X]Second X", 10));

    Press(*run, "x");
    ASSERT_GE(WaitForLine(*run, ScannerSceneEnd, 15, end), 0);
    Press(*run, "S");
    long panel = WaitForLine(*run, "!|1U0O74H27E0000<>", 20, end);
    ASSERT_GE(panel, 0);
    ASSERT_GE(WaitForLine(*run, "!|1F030000D2ICON1.ICN", 20, panel), 0);
    std::string line = LineReceived(*run);
    EXPECT_EQ(line.compare(panel, 14, "First X info<>"), 0) << line.substr(panel, 40);
    EXPECT_EQ(line.find("D3ICON1.ICN"), std::string::npos);
}

// A hot key of a door on another page chooses nothing: the menu is drawn
// anew from page 1.  On its own page the same key chooses the door.
TEST_F(DoorMenu, HotKeyOfAnotherPage) {
    std::vector<MenuDoor> doors;
    std::string keys = "ABCDEFGHIJKLMNZ";
    for (char k : keys) doors.push_back(Door(std::string(1, k), "Door " + std::string(1, k)));
    doors[14].info = {"Page two door"};
    WriteCatalogue(doors, true);
    auto run = Start();
    long titleAt = WaitForTitle(*run, 0);
    ASSERT_GE(titleAt, 0);
    long end = WaitForLine(*run, MoreButton, 10, titleAt);
    ASSERT_GE(end, 0);
    ASSERT_TRUE(WaitForConsole(*run, " [+] for More", 10));

    Press(*run, "Z");  // door 15, on page 2
    long again = WaitForTitle(*run, end);
    ASSERT_GE(again, 0);
    end = WaitForLine(*run, MoreButton, 10, again);
    ASSERT_GE(end, 0);

    Press(*run, "+");
    end = WaitForLine(*run, PageBar + Button(15, "Z", "Door Z"), 10, end);
    ASSERT_GE(end, 0);
    Press(*run, "A");  // door 1, on page 1
    again = WaitForTitle(*run, end);
    ASSERT_GE(again, 0);
    std::string pageOne = ButtonStyle;
    for (int n = 1; n <= 14; n++) pageOne += Button(n, doors[n - 1].hotKey, doors[n - 1].title);
    pageOne += MoreButton;
    end = WaitForLine(*run, pageOne, 10, again);
    ASSERT_GE(end, 0);
    ASSERT_TRUE(WaitForConsole(*run, "[N]Door N", 10));

    Press(*run, "+");
    end = WaitForLine(*run, PageBar + Button(15, "Z", "Door Z"), 10, end);
    ASSERT_GE(end, 0);
    Press(*run, "Z");
    ASSERT_GE(WaitForLine(*run, ScannerSceneEnd, 15, end), 0);
    Press(*run, "S");
    long panel = WaitForLine(*run, "!|1U0O74H27E0000<>Page two door<>", 20, end);
    EXPECT_GE(panel, 0);
}

// A whole visit: a door chosen by hot key (typed in lower case) is scanned,
// the caller comes back to the list and chooses a second door, whose
// information panel keeps the first door's last two lines; then Quit.
TEST_F(DoorMenu, ScanTwoDoorsInOneVisitThenQuit) {
    WriteCatalogue({Door("F", "Four Lines", "0", {"F one", "F two", "F three", "F four"}),
                    Door("T", "Two Lines", "0", {"T one", "T two"})},
                   true);
    auto run = Start();
    long titleAt = WaitForTitle(*run, 0);
    ASSERT_GE(titleAt, 0);
    long end = WaitForLine(*run, Button(2, "T", "Two Lines"), 10, titleAt);
    ASSERT_GE(end, 0);
    ASSERT_TRUE(WaitForConsole(*run, "[T]Two Lines", 10));

    Press(*run, "f");
    ASSERT_GE(WaitForLine(*run, ScannerSceneEnd, 15, end), 0);
    Press(*run, "S");
    long query = WaitForLine(*run, "!|1F030000D1ICON2.ICN", 20, end);
    ASSERT_GE(query, 0);
    long closing = WaitForLine(*run, ClosingSceneEnd, 20, query);
    ASSERT_GE(closing, 0);
    std::string line = LineReceived(*run);
    EXPECT_NE(line.find("<>You have all the Icons needed for this Door at this time.<>", query),
              std::string::npos);
    std::string panel =
        "!|1U0O74H27E0000<>F one<>" + LE + "!|1U0O7GH27Q0000<>F two<>" + LE +
        "!|1U0O7SH2820000<>F three<>" + LE + "!|1U0O84H28E0000<>F four<>" + LE;
    EXPECT_NE(line.find(panel, end), std::string::npos);

    Press(*run, "\r");  // Continue: back to the door list
    long second = WaitForTitle(*run, closing);
    ASSERT_GE(second, 0);
    end = WaitForLine(*run, Button(2, "T", "Two Lines"), 10, second);
    ASSERT_GE(end, 0);
    ASSERT_TRUE(WaitForConsole(*run, "[T]Two Lines", 10));

    Press(*run, "T");
    ASSERT_GE(WaitForLine(*run, ScannerSceneEnd, 15, end), 0);
    Press(*run, "S");
    query = WaitForLine(*run, "!|1F030000D2ICON2.ICN", 20, end);
    ASSERT_GE(query, 0);
    closing = WaitForLine(*run, ClosingSceneEnd, 20, query);
    ASSERT_GE(closing, 0);
    panel = "!|1U0O74H27E0000<>T one<>" + LE + "!|1U0O7GH27Q0000<>T two<>" + LE +
            "!|1U0O7SH2820000<>F three<>" + LE + "!|1U0O84H28E0000<>F four<>" + LE;
    EXPECT_NE(LineReceived(*run).find(panel, end), std::string::npos);

    Press(*run, "\r");
    long third = WaitForTitle(*run, closing);
    ASSERT_GE(third, 0);
    ASSERT_GE(WaitForLine(*run, Button(2, "T", "Two Lines"), 10, third), 0);
    ASSERT_TRUE(WaitForConsole(*run, "[T]Two Lines", 10));
    ExpectQuitEndsAtOnce(*run);
}

// D at the scanner menu downloads all icons, and after the decompress
// screen the session ends instead of going back to the list.
TEST_F(DoorMenu, DownloadAllEndsTheSession) {
    WriteCatalogue({Door("D", "Download Door", "0", {"info"})}, true);
    auto run = Start();
    long titleAt = WaitForTitle(*run, 0);
    ASSERT_GE(titleAt, 0);
    long end = WaitForLine(*run, Button(1, "D", "Download Door"), 10, titleAt);
    ASSERT_GE(end, 0);
    ASSERT_TRUE(WaitForConsole(*run, "[D]Download Door", 10));

    Press(*run, "D");
    ASSERT_GE(WaitForLine(*run, ScannerSceneEnd, 15, end), 0);
    Press(*run, "D");
    long closing = WaitForLine(*run, ClosingSceneEnd, 60, end);
    ASSERT_GE(closing, 0);
    EXPECT_NE(LineReceived(*run).find("<>put them in your icons directory.<>", end),
              std::string::npos);
    Press(*run, "\r");
    int code = -1;
    ASSERT_TRUE(WaitForExit(*run, 15, &code));
    EXPECT_EQ(code, 0);
    // EndSession's reset, and no menu.
    ASSERT_GE(WaitForLine(*run, LE + "!|*" + LE, 5, closing), 0);
    EXPECT_EQ(LineReceived(*run).substr(closing), LE + "!|*" + LE);
}

// An empty, short or missing catalogue lists no doors: "+" shows the same
// empty page, any other key draws the menu anew; a missing one is created.
struct EmptyCase {
    const char* name;
    bool present;
    size_t bytes;
};
void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.name; }
class DoorMenuEmpty : public DoorMenu, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(DoorMenuEmpty, ListsNoDoors) {
    const EmptyCase& c = GetParam();
    if (c.present) WriteFile(dir + "/TALVIXX.DAT", std::string(c.bytes, 'A'));
    auto run = Start();
    long titleAt = WaitForTitle(*run, 0);
    ASSERT_GE(titleAt, 0);
    ASSERT_TRUE(WaitForConsole(*run, "Select the door program", 10));
    AwaitKeyWait(*run);
    std::string line = LineReceived(*run);
    EXPECT_EQ(ListingAfterCredits(line, titleAt), ButtonStyle);
    EXPECT_TRUE(PathExists(dir + "/TALVIXX.DAT"));
    EXPECT_EQ(ReadFile(dir + "/TALVIXX.DAT").size(), c.present ? c.bytes : 0u);
    ConsoleScreen s = Screen(*run);
    for (int row = 10; row <= 17; row++) {
        EXPECT_EQ(s.Row(row), "") << row;
    }

    SendToDoor(*run, "+");
    long bar = WaitForLine(*run, ButtonStyle + PageBar, 10, static_cast<long>(line.size()));
    ASSERT_GE(bar, 0);
    AwaitKeyWait(*run);
    EXPECT_EQ(LineReceived(*run).substr(line.size()), ButtonStyle + PageBar);

    Press(*run, "A");
    long again = WaitForTitle(*run, bar);
    ASSERT_GE(again, 0);
    ASSERT_GE(WaitForLine(*run, ButtonStyle, 10, again), 0);
    ExpectQuitEndsAtOnce(*run);
}

INSTANTIATE_TEST_SUITE_P(Catalogues, DoorMenuEmpty,
                         ::testing::Values(EmptyCase{"Missing", false, 0}, EmptyCase{"Empty", true, 0},
                                           EmptyCase{"PartRecord", true, 259}),
                         [](const auto& info) { return std::string(info.param.name); });

// The catalogue is read afresh for each page and for the choice, so the
// setup tool may change it while the caller looks at the menu.  A door
// removed meanwhile is not taken: the menu is drawn anew from the file.
TEST_F(DoorMenu, CatalogueChangedWhileCallerWaits) {
    WriteCatalogue({Door("A", "Stays"), Door("B", "Goes Away")});
    auto run = Start();
    long titleAt = WaitForTitle(*run, 0);
    ASSERT_GE(titleAt, 0);
    long end = WaitForLine(*run, Button(2, "B", "Goes Away"), 10, titleAt);
    ASSERT_GE(end, 0);
    ASSERT_TRUE(WaitForConsole(*run, "[B]Goes Away", 10));

    WriteCatalogue({Door("A", "Stays")});
    Press(*run, "B");
    long again = WaitForTitle(*run, end);
    ASSERT_GE(again, 0);
    ASSERT_GE(WaitForLine(*run, Button(1, "A", "Stays"), 10, again), 0);
    ASSERT_TRUE(WaitForConsole(*run, "[A]Stays", 10));
    AwaitKeyWait(*run);
    EXPECT_EQ(ListingAfterCredits(LineReceived(*run), again), ButtonStyle + Button(1, "A", "Stays"));
    EXPECT_EQ(Screen(*run).Row(10), "    [A]Stays");
    ExpectQuitEndsAtOnce(*run);
}

}  // namespace
