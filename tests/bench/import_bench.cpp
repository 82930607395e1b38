// talvire-setup doors import of large catalogues: the real tool reading the
// export text of 2 500, 20 000 and 100 000 doors and writing the catalogue,
// beside the export of the same catalogue; wall time and the tool's peak
// memory, the best of three runs.  Other sizes: give them as arguments.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

namespace {

const char Header[] =
    "code\thotKey\ttitle\tspare\tinfoFile\ticonListFile\ticonArchive\ticonDir\tsecurityLevel\taskLimit\n";

// A code of at most six characters for door n: D and n in base 36.
std::string CodeOf(int n) {
    const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string code;
    for (; n > 0; n /= 36) code.insert(code.begin(), digits[n % 36]);
    return "D" + code;
}

std::string ExportText(int doors) {
    const std::string keys = "ABCDEFGHIJKLMNOPRSTUVWXYZ0123456789";
    std::string text = Header;
    for (int n = 1; n <= doors; n++) {
        std::string code = CodeOf(n), number = std::to_string(n);
        text += code + "\t" + keys[n % keys.size()] + "\tDoor game number " + number + "\t\tINFO\\" + code +
                ".TXT\tICONS\\" + code + ".ICL\tICONS\\" + code + ".ZIP\tICONS\\" + code + "\t" +
                std::to_string(n % 200) + "\t10\n";
    }
    return text;
}

struct ToolCost {
    double seconds = 0;
    long peakKilobytes = 0;
    int status = -1;
};

// One run of the tool in dir, its output thrown away.
ToolCost RunTool(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string binary = TALVIRE_SETUP_BINARY;
    argv.push_back(&binary[0]);
    std::vector<std::string> words = args;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ToolCost cost;
    struct rusage usage {};
    wait4(child, &cost.status, 0, &usage);
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.peakKilobytes = usage.ru_maxrss;
    return cost;
}

ToolCost Best(const std::string& dir, const std::vector<std::string>& args) {
    ToolCost best;
    for (int run = 0; run < 3; run++) {
        ToolCost cost = RunTool(dir, args);
        if (run == 0 || cost.seconds < best.seconds) best = cost;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; i++) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {2500, 20000, 100000};
    std::string dir = MakeTempDir("import_bench");
    for (int doors : sizes) {
        WriteFile(dir + "/doors.tsv", ExportText(doors));
        ToolCost import = Best(dir, {"doors", "import", "doors.tsv"});
        ToolCost exported = Best(dir, {"doors", "export"});
        if (import.status != 0 || exported.status != 0) {
            std::fprintf(stderr, "import_bench: talvire-setup failed on %d doors\n", doors);
            RemoveTree(dir);
            return 1;
        }
        std::printf("%7d doors: import %7.3f s, peak %6.1f MB; export %7.3f s, peak %6.1f MB\n", doors, import.seconds,
                    import.peakKilobytes / 1024.0, exported.seconds, exported.peakKilobytes / 1024.0);
    }
    RemoveTree(dir);
    return 0;
}
