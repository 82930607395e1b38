// `talvire-simcaller call` against a node a sysop builds with the real
// talvire-setup, through the real door, driver, lrzsz and 7-Zip: the caller
// gets exactly the icons it lacked, the node is left as it was, and a node
// the call cannot be played against is refused with the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "commands.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

// Two doors as a sysop adds them: STARS first, closed to callers below
// level 200, with one icon; DRAGON, level 10, with four, of which a caller
// is sent one at a time as many as ASK_LIMIT.
const char* const NodeScript = R"SH(set -e
mkdir -p DRAGON/ICONS STARS/ICONS work node1
printf 'RIP icon of a sword' > DRAGON/ICONS/SWORD.ICN
printf 'RIP icon of a shield, a little larger' > DRAGON/ICONS/SHIELD.ICN
printf 'a knight on horseback, lance down' > DRAGON/ICONS/KNIGHT.ICN
printf 'gold' > DRAGON/ICONS/GOLD.ICN
printf 'a star ship, seen from below' > STARS/ICONS/SHIP.ICN
for door in DRAGON STARS; do
  "$BUILD/talvire-setup" icons make $door/$door.LST $door/ICONS
  (cd $door/ICONS && 7z a -tzip -bd -y ../$door.ZIP *.ICN >/dev/null)
  printf 'A game.\r\n' > $door/$door.TXT
done
"$BUILD/talvire-setup" doors add STARS --key S --title "Star Traders" --info STARS/STARS.TXT \
    --icons STARS/STARS.LST --archive STARS/STARS.ZIP --icon-dir STARS/ICONS --security 200
"$BUILD/talvire-setup" doors add DRAGON --key D --title "Dragon's Lair" --info DRAGON/DRAGON.TXT \
    --icons DRAGON/DRAGON.LST --archive DRAGON/DRAGON.ZIP --icon-dir DRAGON/ICONS --security 10 \
    --ask-limit $ASK_LIMIT
printf '%s\r\n' GENERIC 0 '' 0 N "$PWD/node1" DOORSYS "$PWD/work" "$BUILD/talvire-zmodem" "$(command -v 7z)" \
    'a -tzip -bd -y' N 'My BBS' > TALVIRE1.CFG
)SH";

std::string BbsDoorSys(const std::string& port, const std::string& level) {
    return JoinLines({port, "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "JOHN CALLER", "SOMEWHERE, ST",
                      "555-0100", "555-0101", "SECRET", level, "12", "01/01/94", "2700", "45", "GR"});
}

std::string MakeNode(const std::string& node, int askLimit) {
    CommandResult r = RunShell(NodeScript, node, {{"BUILD", BuildDir()}, {"ASK_LIMIT", std::to_string(askLimit)}});
    return r.exitCode == 0 ? "" : r.output;
}

// Every file under `dir` but the door's work directory, with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string name = fs::relative(entry.path(), dir).string();
        if (entry.is_regular_file() && name.rfind("work/", 0) != 0) files[name] = ReadFile(entry.path().string());
    }
    return files;
}

// The "NAME SIZE" pairs listed under the account line `heading`; an
// archive's size, which 7-Zip decides, as "*".
std::vector<std::string> Listed(const std::string& output, const std::string& heading) {
    std::vector<std::string> files;
    size_t at = output.find("--- " + heading + "\n");
    if (at == std::string::npos) return files;
    std::istringstream lines(output.substr(at + heading.size() + 5));
    for (std::string line; std::getline(lines, line) && line.rfind("    ", 0) == 0;) {
        std::istringstream words(line);
        std::string name, size;
        words >> name >> size;
        bool archive = name.size() > 4 && (name.substr(name.size() - 4) == ".zip" || name.substr(name.size() - 4) == ".ZIP");
        files.push_back(name + " " + (archive ? "*" : size));
    }
    return files;
}

// The archive the caller received, its name as the account gives it.
std::string ReceivedArchive(const std::string& output) {
    for (const std::string& file : Listed(output, "The caller received:"))
        if (file.size() > 2 && file.substr(file.size() - 2) == " *") return file.substr(0, file.size() - 2);
    return "";
}

struct CallCase {
    const char* name;
    int askLimit;
    const char* doorSys;                  // the BBS's DOOR.SYS line 1, "" when it left none
    std::vector<std::string> hasExactly;  // icons the caller has, byte for byte and dated alike
    std::vector<std::string> hasOther;    // icons it has in another size
    const char* words;                    // the call's options
    int exitCode;
    const char* door;                     // the door the caller chose
    std::vector<std::string> received;    // "NAME SIZE", sorted
    std::vector<std::string> inArchive;   // the same for the archive received, if any
    const char* ending;                   // in the account's last line
};

void PrintTo(const CallCase& c, std::ostream* out) { *out << c.name; }

class SimcallerCall : public testing::TestWithParam<CallCase> {};

TEST_P(SimcallerCall, CallerGetsWhatItLackedAndTheNodeStaysAsItWas) {
    const CallCase& c = GetParam();
    TempDir nodeDir("simcall-node"), hasDir("simcall-has");
    const std::string &node = nodeDir.path, &has = hasDir.path;
    ASSERT_EQ(MakeNode(node, c.askLimit), "");
    if (*c.doorSys) WriteFile(node + "/node1/DOOR.SYS", BbsDoorSys(c.doorSys, "100"));
    for (const std::string& icon : c.hasExactly)
        fs::copy_file(node + "/DRAGON/ICONS/" + icon, has + "/" + icon, fs::copy_options::copy_symlinks);
    for (const std::string& icon : c.hasExactly)
        fs::last_write_time(has + "/" + icon, fs::last_write_time(node + "/DRAGON/ICONS/" + icon));
    for (const std::string& icon : c.hasOther) WriteFile(has + "/" + icon, "too short");
    auto nodeBefore = Snapshot(node);
    auto hasBefore = Snapshot(has);

    // From another directory, as a sysop types it, with no log of their own.
    CommandResult r = RunShell("\"" + BuildDir() + "/talvire-simcaller\" call \"" + node + "\" --has \"" + has +
                                   "\" " + c.words,
                               has, {{"TALVIRE_LOG", ""}, {"TALVIRE_COM1", "/dev/null"}});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(std::string(" door \"") + c.door + "\"\n"), std::string::npos) << r.output;
    EXPECT_EQ(Listed(r.output, "The caller received:"), c.received) << r.output;
    std::string archive = ReceivedArchive(r.output);
    EXPECT_EQ(Listed(r.output, archive + " holds:"), c.inArchive) << r.output;
    EXPECT_NE(r.output.find(c.ending), std::string::npos) << r.output;
    // The door's own log went to the call's temporary directory; a DOOR.SYS
    // written for the call is gone, the BBS's is as it was.
    EXPECT_EQ(Snapshot(node), nodeBefore);
    EXPECT_EQ(Snapshot(has), hasBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SimcallerCall,
    testing::Values(
        // The BBS's DOOR.SYS names COM2 and a level that STARS refuses: the
        // caller picks DRAGON and takes the ZIP of the three it lacks.
        CallCase{"BbsDoorSysOnComTwoZipOfTheLackedIcons", 1, "COM2:", {"SWORD.ICN"}, {"SHIELD.ICN"}, "", 0,
                 "DRAGON", {"DRAGON.zip *"}, {"GOLD.ICN 4", "KNIGHT.ICN 33", "SHIELD.ICN 37"},
                 "--- The call ended normally (the door's log: end quit)."},
        // No DOOR.SYS: the call's own opens every door, so the first door,
        // STARS, is picked; its one icon comes on its own.
        CallCase{"WrittenDoorSysOneIconAtATime", 1, "", {}, {}, "", 0, "STARS", {"SHIP.ICN 28"}, {},
                 "--- The call ended normally (the door's log: end quit)."},
        // DRAGON alone, the caller holding all four: nothing to send.
        CallCase{"CallerHasEveryIcon", 1, "", {"GOLD.ICN", "KNIGHT.ICN", "SHIELD.ICN", "SWORD.ICN"}, {},
                 "--door DRAGON", 0, "DRAGON", {}, {}, "--- The call ended normally (the door's log: end normal)."},
        // Given keys: C at the choices sends the three one at a time.
        CallCase{"GivenKeysEachIconOnItsOwn", 1, "COM1:", {"SWORD.ICN"}, {"SHIELD.ICN"}, "--keys 'DSC^MQ'", 0,
                 "DRAGON", {"GOLD.ICN 4", "KNIGHT.ICN 33", "SHIELD.ICN 37"}, {},
                 "--- The call ended normally (the door's log: end quit)."},
        // Keys that run out: the caller hangs up, and that is no ordinary end.
        CallCase{"KeysRunOut", 1, "COM1:", {}, {}, "--keys D", 1, "DRAGON", {}, {},
                 "--- The call did not end normally: the caller's keys ran out at the scanner menu."}),
    [](const testing::TestParamInfo<CallCase>& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    const char* prepare;  // shell commands in a node made whole first; "" for none
    bool noNode;          // the directory named does not exist
    const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class SimcallerCallRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(SimcallerCallRefusal, NamesWhatIsWrongAndChangesNothing) {
    const RefusalCase& c = GetParam();
    TempDir nodeDir("simcall-bad");
    std::string node = c.noNode ? nodeDir.path + "/no such node" : nodeDir.path;
    if (!c.noNode) {
        ASSERT_EQ(MakeNode(node, 1), "");
        ASSERT_EQ(RunShell(c.prepare, node).exitCode, 0);
    }
    auto before = c.noNode ? std::map<std::string, std::string>{} : Snapshot(node);
    CommandResult r = RunShell("\"" + BuildDir() + "/talvire-simcaller\" call \"" + node + "\"", nodeDir.path,
                               {{"TALVIRE_LOG", ""}});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.output.rfind("talvire-simcaller: ", 0), 0u) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Calling node"), std::string::npos) << r.output;
    if (!c.noNode) {
        EXPECT_EQ(Snapshot(node), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, SimcallerCallRefusal,
    testing::Values(RefusalCase{"NoSuchDirectory", "", true, "no such node: no such directory"},
                    RefusalCase{"NoConfiguration", "rm TALVIRE1.CFG", false,
                                "holds no TALVIRE1.CFG (the door would halt with XC003)"},
                    RefusalCase{"NoCatalogue", "rm TALVIXX.DAT", false, "holds no door catalogue TALVIXX.DAT"},
                    RefusalCase{"NoDropFileDirectory", "rmdir node1", false,
                                "/node1, where TALVIRE1.CFG line 6 says the BBS writes DOOR.SYS, does not exist"},
                    RefusalCase{"LocalLogon",
                                "printf '%s\\r\\n' COM0: 0 8 1 0 Y Y Y Y SYSOP HERE 1 2 PW 100 1 01/01/94 60 1 GR "
                                "> node1/DOOR.SYS",
                                false, "line 1 \"COM0:\" is a local logon"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
