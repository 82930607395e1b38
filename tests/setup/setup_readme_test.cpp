// The README's set-up example, run as written in a node made for it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "harness.h"
#include "setup_run.h"

namespace {

// The indented lines between the README's example markers.
std::string ReadmeExample() {
    std::string readme = ReadFile(std::string(TALVIRE_SOURCE_DIR) + "/README.md");
    size_t start = readme.find("<!-- setup-example -->\n");
    size_t end = readme.find("<!-- /setup-example -->");
    if (start == std::string::npos || end == std::string::npos) return "";
    std::string script;
    std::string block = readme.substr(start, end - start);
    for (size_t at = block.find('\n') + 1; at < block.size();) {
        size_t next = block.find('\n', at);
        std::string line = block.substr(at, next - at);
        script += (line.compare(0, 4, "    ") == 0 ? line.substr(4) : line) + "\n";
        at = next + 1;
    }
    return script;
}

// In an empty directory, with the tools on PATH: the example makes all it
// needs, and the check finds nothing wrong.
TEST(SetupReadme, TheExampleWorksAsWrittenInAnEmptyDirectory) {
    std::string script = ReadmeExample();
    ASSERT_NE(script.find("talvire-setup doors add DRAGON"), std::string::npos) << script;
    TempDir temp("setup-readme");
    const std::string node = temp.path + "/node";  // empty; the script and its output lie beside it
    mkdir(node.c_str(), 0777);
    WriteFile(temp.path + "/example.sh", script);

    std::string tools = SetupBinary().substr(0, SetupBinary().rfind('/'));
    std::string command = "cd '" + node + "' && PATH='" + tools + "':\"$PATH\" sh -e ../example.sh > ../out.txt 2>&1";
    int status = std::system(command.c_str());
    std::string out = ReadFile(temp.path + "/out.txt");
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(ReadFile(node + "/TALVIXX.DAT").size(), 260u);
    EXPECT_NE(out.find("  1  DRAGON  D          10   10  Dragon's Lair\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("warning:"), std::string::npos) << out;
    EXPECT_NE(out.find("\nno problems found"), std::string::npos) << out;
}

}  // namespace
