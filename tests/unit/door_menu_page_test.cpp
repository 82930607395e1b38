// Listing one page of the door selection menu from the catalogue: which
// records it reads, the hot keys it keeps and the console entries it writes.
// The caller's link is closed here; the buttons on the wire are checked end
// to end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "menus.h"
#include "platform.h"
#include "session.h"
#include "startup.h"

namespace {

std::string Field(const std::string& text, size_t width) {
    return (text + std::string(width, ' ')).substr(0, width);
}

std::string RecordBytes(const std::string& hotKey, const std::string& title, int level) {
    std::string levelText = std::to_string(level);
    std::string bytes = Field("G" + hotKey, 6) + hotKey + Field(title, 40) + Field("", 40) +
                        Field("INFO.TXT", 40) + Field("ICONS.LST", 40) + Field("ICONS.ZIP", 40) +
                        Field("ICONS", 40) + std::string(10 - levelText.size(), ' ') + levelText +
                        "  5";
    return bytes;
}

long long BytesReadSoFar() {
    std::ifstream in("/proc/self/io");
    std::string name;
    long long value;
    while (in >> name >> value)
        if (name == "rchar:") return value;
    return -1;
}

std::string ConsoleText(int row, int column, int length) {
    std::string text;
    for (int c = column; c < column + length; c++) text += ConsoleCellAt(row, c).character;
    return text;
}

class DoorMenuPageTest : public ::testing::Test {
protected:
    std::filesystem::path home, dir;
    const std::string keys = "ABCDEFGHIJKLMNOPRSTUVWXYZ0123456789";

    void SetUp() override {
        home = std::filesystem::current_path();
        char pattern[] = "/tmp/door_menu_page.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::filesystem::current_path(dir);
        Session = SessionFacts{};
        Session.CallerSecurity = 100;
        Session.LineEnd = "\n\r";
        ConsoleColour(7, 0);
        ConsoleClear();
    }
    void TearDown() override {
        std::filesystem::current_path(home);
        std::filesystem::remove_all(dir);
    }

    // Door n has hot key keys[n % size]; every third door is above level 100,
    // the others at it exactly.
    void WriteCatalogue(int doors, const std::string& tail = "") {
        std::ofstream out(dir / "TALVIXX.DAT", std::ios::binary);
        for (int n = 1; n <= doors; n++)
            out << RecordBytes(KeyOf(n), "Title " + std::to_string(n), n % 3 == 0 ? 101 : 100);
        out << tail;
    }
    std::string KeyOf(int n) const { return keys.substr(n % keys.size(), 1); }
};

TEST_F(DoorMenuPageTest, FullPageKeepsItsKeysAndListsBothColumns) {
    WriteCatalogue(30);
    DoorMenuPage page;
    page.first = 15;
    page.last = 28;
    ListDoorPage(page);

    EXPECT_EQ(Session.DoorCount, 30);
    for (int i = 0; i < DoorsPerMenuPage; i++) EXPECT_EQ(page.DoorHotKeys[i], KeyOf(15 + i)) << i;
    EXPECT_EQ(page.row, 16);
    EXPECT_EQ(page.y, 269);

    // Door 15 on the left of row 10 (level 101: closed, red); door 16 on the
    // right of it (level 100: open), covering the left title from column 37.
    EXPECT_EQ(ConsoleText(10, 5, 11), "[" + KeyOf(15) + "]Title 15");
    EXPECT_EQ(ConsoleCellAt(10, 6).foreground, 4);
    EXPECT_EQ(ConsoleText(10, 37, 11), "[" + KeyOf(16) + "]Title 16");
    EXPECT_EQ(ConsoleCellAt(10, 38).foreground, 13);
    EXPECT_EQ(ConsoleCellAt(10, 37).foreground, 7);
    EXPECT_EQ(ConsoleCellAt(10, 40).foreground, 15);
    EXPECT_EQ(ConsoleText(20, 1, 13), " [+] for More");
}

TEST_F(DoorMenuPageTest, PartPageKeepsOnlyTheDoorsItShows) {
    WriteCatalogue(30, std::string(259, 'x'));  // a partial record is never read
    DoorMenuPage page;
    page.first = 29;
    page.last = 42;
    page.DoorHotKeys[5] = "Q";  // left from an earlier page
    ListDoorPage(page);

    EXPECT_EQ(Session.DoorCount, 30);
    EXPECT_EQ(page.DoorHotKeys[0], KeyOf(29));
    EXPECT_EQ(page.DoorHotKeys[1], KeyOf(30));
    for (int i = 2; i < DoorsPerMenuPage; i++) EXPECT_EQ(page.DoorHotKeys[i], "") << i;
    EXPECT_EQ(page.row, 10);
    EXPECT_EQ(page.y, 125);
    EXPECT_EQ(ConsoleText(20, 1, 13), std::string(13, ' '));  // no "+ More"
}

TEST_F(DoorMenuPageTest, ReadsOnlyTheRecordsOfThePage) {
    WriteCatalogue(10000);
    for (int32_t first : {1, 9997}) {
        DoorMenuPage page;
        page.first = first;
        page.last = first + DoorsPerMenuPage - 1;
        long long before = BytesReadSoFar();
        ListDoorPage(page);
        long long read = BytesReadSoFar() - before;
        EXPECT_EQ(Session.DoorCount, 10000);
        EXPECT_GE(read, 0);
        // Fourteen records are 3640 bytes; the whole file is 2 600 000.
        EXPECT_LE(read, DoorsPerMenuPage * DoorRecordLength + 1024) << "page from " << first;
    }
}

TEST_F(DoorMenuPageTest, MissingCatalogueIsCreatedEmpty) {
    DoorMenuPage page;
    Session.DoorCount = 7;
    ListDoorPage(page);
    EXPECT_EQ(Session.DoorCount, 0);
    ASSERT_TRUE(std::filesystem::exists(dir / "TALVIXX.DAT"));
    EXPECT_EQ(std::filesystem::file_size(dir / "TALVIXX.DAT"), 0u);
    for (const auto& key : page.DoorHotKeys) EXPECT_EQ(key, "");
    EXPECT_EQ(page.row, 9);
    EXPECT_EQ(ConsoleText(10, 1, 10), std::string(10, ' '));
}

}  // namespace
