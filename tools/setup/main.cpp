// talvire-setup: the command line, the help texts and the dispatch.
//
//   talvire-setup [--catalogue FILE] doors list|show|add|set|remove|export|import ...
//   talvire-setup icons make LIST DIR | icons list LIST
//   talvire-setup check [NODE | CONFIG-FILE] [DOOR | DOORCODE]
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "setup.h"
#include "talvire.h"

const char* const ProgramHelp =
    "Usage: talvire-setup [--catalogue FILE] COMMAND ...\n"
    "Keeps the door catalogue and the icon lists of the Talvire door, and checks a node.\n"
    "\n"
    "  doors list                      one line per door: number, code, hot key,\n"
    "                                  security level, ask limit, title\n"
    "  doors show CODE                 every field of that door\n"
    "  doors add CODE --key K --title T --info FILE --icons FILE --archive FILE\n"
    "            --icon-dir DIR [--security N] [--ask-limit N]\n"
    "  doors set CODE [options of add] change the named fields\n"
    "  doors remove CODE\n"
    "  doors export                    the catalogue as tab-separated text\n"
    "  doors import FILE               replace the catalogue with such text (- for stdin)\n"
    "  icons make LIST DIR             an icon list of the files in DIR\n"
    "  icons list LIST                 name, size and date of each icon\n"
    "  check [NODE | CONFIG-FILE] [DOORCODE]\n"
    "                                  what would go wrong for a caller on this node\n"
    "\n"
    "The catalogue is TALVIXX.DAT in the current directory, where the door looks,\n"
    "unless --catalogue names another.  Every change is written to a new file that\n"
    "replaces the old one whole.  'talvire-setup COMMAND --help' tells more.\n"
    "\n"
    "Exit codes: 0 done, 1 refused or problems found, 2 usage error.\n";

const char* const CheckHelp =
    "Usage: talvire-setup check [NODE | CONFIG-FILE] [DOOR | DOORCODE]\n"
    "Run in the node's directory with the door's environment, as the user the BBS\n"
    "runs the door as, and with the words the BBS gives the door.  Reads the\n"
    "configuration, DOOR.SYS, the caller's line, the call log, the catalogue, the\n"
    "icon lists, the icon archives and the files they name, changes nothing, and\n"
    "prints one line per problem: where it is (file and line, record or setting),\n"
    "what goes wrong and what to do.  A DOORCODE is looked up as the door looks it\n"
    "up, and must be open to the caller of DOOR.SYS.  Lines beginning with 'note:'\n"
    "harm no caller by themselves: settings today's callers need, a DOOR.SYS the\n"
    "BBS has not written yet, a check run as root.  The last line counts what was\n"
    "found ('no problems found' when nothing is wrong).\n"
    "Exit code 0 when no problem is found (notes or not), 1 otherwise.\n";

static const char* const DoorsAddHelp =
    "Usage: talvire-setup doors add CODE --key K --title T --info FILE --icons FILE\n"
    "                               --archive FILE --icon-dir DIR [--security N] [--ask-limit N]\n"
    "Appends a door to the catalogue.  CODE is what the BBS passes on the door's\n"
    "command line (at most 6 characters); K the hot key in the door menu (one\n"
    "character); T the title (at most 40, 32 fit the caller's button); --info the\n"
    "door's information text, --icons its icon list, --archive the archive of all\n"
    "its icons (.ZIP), --icon-dir the directory of its icon files (each at most 40\n"
    "characters, as the door reads them: relative to the node's directory, \\ or /\n"
    "between names).  --security is the lowest caller level that may use the door\n"
    "(default 0, at most 10 digits), --ask-limit the most missing icons sent without\n"
    "asking the caller (default 10, at most 3 digits), both whole numbers of 0 or\n"
    "more.  A value that does not fit, a control character, or a code already in\n"
    "the catalogue is refused and the catalogue is unchanged.  A file or directory\n"
    "it names that is not there (looked for from the catalogue's directory, as the\n"
    "door looks) is warned about, with what a caller would meet; the door is added.\n";

static const char* const DoorsSetHelp =
    "Usage: talvire-setup doors set CODE [--key K] [--title T] [--info FILE] [--icons FILE]\n"
    "                               [--archive FILE] [--icon-dir DIR] [--security N] [--ask-limit N]\n"
    "Changes the named fields of the first door with that code; every other byte\n"
    "of the catalogue stays as it is.  The fields' rules are those of 'doors add'.\n";

static const char* const DoorsListHelp =
    "Usage: talvire-setup doors list\n"
    "One line per door record: number, code, hot key, security level, ask limit, title.\n";

static const char* const DoorsShowHelp =
    "Usage: talvire-setup doors show CODE\n"
    "Every field of the first door with that code, one per line.\n";

static const char* const DoorsRemoveHelp =
    "Usage: talvire-setup doors remove CODE\n"
    "Removes the first door with that code; the other records keep every byte.\n";

static const char* const DoorsExportHelp =
    "Usage: talvire-setup doors export > doors.tsv\n"
    "The whole catalogue as UTF-8 text: a header line naming the ten fields, then\n"
    "one line per door, fields separated by tabs, text fields without their trailing\n"
    "blanks (the hot key is always its one character) and numbers without their\n"
    "leading ones.  Every byte shows as its code\n"
    "page 437 character (byte 0 as \xe2\x90\x80), so 'doors import' takes it back byte\n"
    "for byte, and the catalogue can live in version control and in scripts.\n";

static const char* const DoorsImportHelp =
    "Usage: talvire-setup doors import FILE\n"
    "Replaces the catalogue with the doors of FILE (- for standard input), text in\n"
    "the form 'doors export' writes.  A value that 'doors add' would refuse, or a\n"
    "code given twice, is refused with its line, and the catalogue is unchanged;\n"
    "what 'doors add' warns about in the values is warned about, with its line\n"
    "(files that are not there are left to 'check').\n";

static const char* const IconsMakeHelp =
    "Usage: talvire-setup icons make LIST DIR\n"
    "Writes the icon list LIST from the files in DIR (names beginning with '.' and\n"
    "anything but plain files left out): one record per file in name order, the\n"
    "name in upper case (at most 12 characters), its size, and its date MM-DD-YY\n"
    "from the file's local time.  A directory of more than 32767 icons is refused:\n"
    "a scan asks for the first 32767 of a list only.  Run it again whenever the\n"
    "icons change.\n";

static const char* const IconsListHelp =
    "Usage: talvire-setup icons list LIST\n"
    "Name, size and date of each icon record in LIST.\n";

const char* DoorsHelp(const std::string& action) {
    if (action == "list") return DoorsListHelp;
    if (action == "show") return DoorsShowHelp;
    if (action == "add") return DoorsAddHelp;
    if (action == "set") return DoorsSetHelp;
    if (action == "remove") return DoorsRemoveHelp;
    if (action == "export") return DoorsExportHelp;
    if (action == "import") return DoorsImportHelp;
    return ProgramHelp;
}

const char* IconsHelp(const std::string& action) {
    if (action == "make") return IconsMakeHelp;
    if (action == "list") return IconsListHelp;
    return ProgramHelp;
}

void Complain(const std::string& message) { std::fprintf(stderr, "talvire-setup: %s\n", message.c_str()); }

namespace {

struct Command {
    std::string group, action;  // action empty for check
    const char* help;
    size_t leastWords, mostWords;
    std::set<std::string> options;  // options taking a value, besides --catalogue
};

const std::set<std::string> DoorFieldOptions = {"key", "title", "info", "icons", "archive", "icon-dir",
                                                "security", "ask-limit"};

bool FindCommand(const std::string& group, const std::string& action, Command& command) {
    const std::vector<Command> commands = {
        {"doors", "list", DoorsListHelp, 0, 0, {}},
        {"doors", "show", DoorsShowHelp, 1, 1, {}},
        {"doors", "add", DoorsAddHelp, 1, 1, DoorFieldOptions},
        {"doors", "set", DoorsSetHelp, 1, 1, DoorFieldOptions},
        {"doors", "remove", DoorsRemoveHelp, 1, 1, {}},
        {"doors", "export", DoorsExportHelp, 0, 0, {}},
        {"doors", "import", DoorsImportHelp, 1, 1, {}},
        {"icons", "make", IconsMakeHelp, 2, 2, {}},
        {"icons", "list", IconsListHelp, 1, 1, {}},
    };
    for (const Command& c : commands) {
        if (c.group == group && c.action == action) {
            command = c;
            return true;
        }
    }
    return false;
}

int UsageError(const std::string& message, const char* help) {
    Complain(message);
    std::fputs(help, stderr);
    return ExitUsage;
}

// Splits "--name=value" or "--name value"; false when the value is missing.
bool TakeOption(const std::vector<std::string>& args, size_t& i, std::string& name, std::string& value) {
    std::string word = args[i].substr(2);
    size_t equals = word.find('=');
    if (equals != std::string::npos) {
        name = word.substr(0, equals);
        value = word.substr(equals + 1);
        return true;
    }
    name = word;
    if (i + 1 >= args.size()) return false;
    value = args[++i];
    return true;
}

// The words and options after the command's own words.  --help anywhere
// asks for the command's help.
int ParseRest(const std::vector<std::string>& args, size_t from, const Command& command, Options& options,
              bool& wantsHelp) {
    bool optionsEnded = false;
    for (size_t i = from; i < args.size(); i++) {
        const std::string& word = args[i];
        if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            if (word == "-h" && !optionsEnded) {
                wantsHelp = true;
                continue;
            }
            options.words.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word == "--help") {
            wantsHelp = true;
            continue;
        }
        std::string name, value;
        bool hasValue = TakeOption(args, i, name, value);
        if (name != "catalogue" && !command.options.count(name))
            return UsageError("unknown option --" + name, command.help);
        if (!hasValue) return UsageError("--" + name + " needs a value", command.help);
        if (name == "catalogue")
            options.catalogue = value;
        else if (options.values.count(name))
            return UsageError("--" + name + " is given twice", command.help);
        else
            options.values[name] = value;
    }
    return ExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    Options options;
    size_t i = 0;
    // Options before the command.
    for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; i++) {
        const std::string& word = args[i];
        if (word == "--help" || word == "-h") {
            std::fputs(ProgramHelp, stdout);
            return ExitDone;
        }
        if (word == "--version") {
            std::printf("talvire-setup %s\n", TalvireVersionText);
            return ExitDone;
        }
        std::string name, value;
        if (word.compare(0, 2, "--") == 0 && TakeOption(args, i, name, value) && name == "catalogue") {
            options.catalogue = value;
            continue;
        }
        return UsageError("unknown option " + word, ProgramHelp);
    }
    if (i >= args.size()) return UsageError("no command given", ProgramHelp);

    std::string group = args[i++];
    Command command;
    if (group == "check") {
        command = {"check", "", CheckHelp, 0, 2, {}};
    } else if (group == "doors" || group == "icons") {
        const char* groupHelp = ProgramHelp;
        if (i >= args.size() || args[i] == "--help" || args[i] == "-h") {
            if (i < args.size()) {
                std::fputs(groupHelp, stdout);
                return ExitDone;
            }
            return UsageError("'" + group + "' needs a command", groupHelp);
        }
        std::string action = args[i++];
        if (!FindCommand(group, action, command))
            return UsageError("unknown command '" + group + " " + action + "'", groupHelp);
    } else {
        return UsageError("unknown command '" + group + "'", ProgramHelp);
    }

    bool wantsHelp = false;
    if (int code = ParseRest(args, i, command, options, wantsHelp); code != ExitDone) return code;
    if (wantsHelp) {
        std::fputs(command.help, stdout);
        return ExitDone;
    }
    if (options.words.size() < command.leastWords || options.words.size() > command.mostWords)
        return UsageError(options.words.size() < command.leastWords ? "too few words" : "too many words",
                          command.help);

    if (group == "check") return RunCheck(options);
    if (group == "doors") return RunDoors(command.action, options);
    return RunIcons(command.action, options);
}
