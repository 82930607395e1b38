// The demo's call on a modem line's speed (talvire-simcaller demo --bps N):
// the whole call, ZMODEM included, still works when every byte takes the
// time that line gives it.  (The pacing itself is tested with the
// simulated caller and the protocol driver.)
#include <gtest/gtest.h>

#include "commands.h"
#include "harness.h"

namespace {

TEST(LineSpeed, DemoCallWorksAtAModemLineSpeed) {
    CommandResult r = RunShell(BuildDir() + "/talvire-simcaller demo --door " + BuildDir() + "/talvire --driver " +
                                   BuildDir() + "/talvire-zmodem --bps 33600",
                               SourceDir());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("--- Demo passed:"), std::string::npos) << r.output;
}

}  // namespace
