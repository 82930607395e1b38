// What a sysop installs: `cmake --install` into a prefix, and the Debian
// package built by cpack, unpacked into a root of its own.  Every program
// installed answers --version from there.
#include <gtest/gtest.h>

#include <sstream>

#include "commands.h"
#include "harness.h"

namespace {

std::vector<std::string> Programs() {
    std::istringstream words(TALVIRE_PROGRAMS);
    std::vector<std::string> names;
    for (std::string name; words >> name;) names.push_back(name);
    return names;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

void ExpectEachVersionAnswers(const std::string& bin) {
    for (const std::string& name : Programs()) {
        CommandResult r = RunShell(Quoted(bin + "/" + name) + " --version", "/");
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.output;
        EXPECT_EQ(r.output, name + " 3.02\n");
    }
}

TEST(Install, PutsEveryProgramAndTheGuideUnderThePrefix) {
    EXPECT_GE(Programs().size(), 2u);
    TempDir prefixDir("install");
    const std::string& prefix = prefixDir.path;
    CommandResult r = RunShell("cmake --install " + Quoted(BuildDir()) + " --prefix " + Quoted(prefix), "/");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ExpectEachVersionAnswers(prefix + "/bin");
    EXPECT_TRUE(PathExists(prefix + "/share/doc/talvire/README.md"));
    EXPECT_TRUE(PathExists(prefix + "/share/doc/talvire/sysop-guide.md"));
}

TEST(Package, HoldsThePrograms_DeclaresItsDependencies_AndRunsFromItsFiles) {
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

    CommandResult files = RunShell("dpkg-deb -c " + Quoted(deb), "/");
    ASSERT_EQ(files.exitCode, 0) << files.output;
    for (const std::string& name : Programs())
        EXPECT_NE(files.output.find(" ./usr/bin/" + name + "\n"), std::string::npos) << files.output;
    for (const char* doc : {"README.md", "sysop-guide.md"})
        EXPECT_NE(files.output.find(" ./usr/share/doc/talvire/" + std::string(doc) + "\n"), std::string::npos)
            << files.output;

    CommandResult depends = RunShell("dpkg-deb -f " + Quoted(deb) + " Package Version Depends", "/");
    EXPECT_EQ(depends.exitCode, 0) << depends.output;
    EXPECT_NE(depends.output.find("Package: talvire\n"), std::string::npos) << depends.output;
    EXPECT_NE(depends.output.find("Version: 3.02\n"), std::string::npos) << depends.output;
    EXPECT_NE(depends.output.find("Depends: lrzsz, p7zip-full | 7zip"), std::string::npos) << depends.output;

    // apt would take it: its dependencies resolve (a simulation, nothing is installed).
    CommandResult apt = RunShell("apt-get install -s " + Quoted(deb), "/");
    EXPECT_EQ(apt.exitCode, 0) << apt.output;
    EXPECT_NE(apt.output.find("Inst talvire"), std::string::npos) << apt.output;

    std::string root = out + "/root";
    CommandResult unpacked = RunShell("dpkg-deb -x " + Quoted(deb) + " " + Quoted(root), "/");
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
    ExpectEachVersionAnswers(root + "/usr/bin");
}

}  // namespace
