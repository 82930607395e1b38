// The demo's call on a modem line's speed (talvire-simcaller demo --bps N)
// and over a long round trip (--rtt MS): the whole call, ZMODEM included,
// still works when every byte takes the time that line gives it.  (The
// pacing itself is tested with the simulated caller and the protocol
// driver.)
#include <gtest/gtest.h>

#include "commands.h"
#include "harness.h"

namespace {

void ExpectDemoPasses(const std::string& lineOptions) {
    CommandResult r = RunShell(BuildDir() + "/talvire-simcaller demo --door " + BuildDir() + "/talvire --driver " +
                                   BuildDir() + "/talvire-zmodem " + lineOptions,
                               SourceDir());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("--- Demo passed:"), std::string::npos) << r.output;
}

TEST(LineSpeed, DemoCallWorksAtAModemLineSpeed) { ExpectDemoPasses("--bps 33600"); }

TEST(LineSpeed, DemoCallWorksOverALongRoundTrip) { ExpectDemoPasses("--bps 33600 --rtt 300"); }

}  // namespace

namespace {

// The benchmark of a call at each line speed, as docs/performance.md shows
// it (figures only; nothing here judges them), also with the driver's
// escaping turned off.
TEST(LineSpeed, CallBenchmarkRunsTheRowsNamed) {
    CommandResult r = RunShell(BuildDir() + "/bench_call_bench --icons 20 115200a 14400c", SourceDir());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("a call to a door of 20 icons"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("ZMODEM escaping control characters"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("  115200  a returning, has all "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("   14400  c first-time, ZIP, quick "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("failed"), std::string::npos) << r.output;
    r = RunShell("TALVIRE_ZMODEM_ESCAPE=N " + BuildDir() + "/bench_call_bench --icons 20 115200c", SourceDir());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("ZMODEM not escaping control characters"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("  115200  c first-time, ZIP, quick "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("failed"), std::string::npos) << r.output;
}

// The benchmark of a scan far away, its rows named as docs/performance.md
// shows them (figures only).
TEST(LineSpeed, FarScanBenchmarkRunsTheRowsNamed) {
    CommandResult r = RunShell(BuildDir() + "/bench_far_bench 100a-50ms-quick-tcp 20a-100ms-33600-plain-pair", SourceDir());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("| 100 | returning | 50 ms | unpaced | quick | TCP |"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("| 20 | returning | 100 ms | 33600 | one at a time | socket pair |"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("failed"), std::string::npos) << r.output;
}

}  // namespace
