// GetKey, CheckCarrier and RemoveTempFiles on a pseudo-terminal line.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "callerlink.h"
#include "platform.h"
#include "session.h"
#include "startup.h"
#include "startup_support.h"
#include "talvire.h"

namespace {

class CallerLink : public ::testing::Test {
protected:
    WorkDirectory dir;
    PseudoLine line;
    void SetUp() override {
        Session = SessionFacts{};
        setenv("TALVIRE_COM1", line.slaveName.c_str(), 1);
        Session.DropLines[1] = "COM1:";
        Session.IrqSetting = "0";
        OpenCallerPort();
        ASSERT_FALSE(LastOpenPort().device.empty());
    }
    void TearDown() override { ClosePort(); }
    void CallerTypesLater(const std::string& bytes, int milliseconds = 150) {
        int master = line.master;
        std::thread([master, bytes, milliseconds] {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            (void)!write(master, bytes.data(), bytes.size());
        }).detach();
    }
};

TEST_F(CallerLink, KeysTypedBeforeTheCallAreDiscardedAndLettersUpperCased) {
    ASSERT_EQ(write(line.master, "xyz", 3), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    CallerTypesLater("s");
    EXPECT_EQ(GetKey(), "S");
    CallerTypesLater(std::string(1, '\0'));
    EXPECT_EQ(GetKey(), std::string(1, '\0'));  // NUL is a key, not nothing
    CallerTypesLater("\xE9");
    EXPECT_EQ(GetKey(), "\xE9");  // not a letter a to z: as it came
    CallerTypesLater("1");
    EXPECT_EQ(GetKey(), "1");
}

TEST_F(CallerLink, CarrierDropEndsTheProgramInOrder) {
    Session.SendListName = "T1.LST";
    Session.ScanCopyName = "T1.TMP";
    dir.Write("T1.LST", "x");
    dir.Write("T1.TMP", "y");
    // The caller hangs up: the master side's last descriptor goes.
    close(line.master);
    line.master = -1;
    EXPECT_ENDS_SHOWING(GetKey(),
        "\\[ {15}Carrier Dropped - Returning to BBS.\\]");
    EXPECT_FALSE(dir.Has("T1.LST"));
    EXPECT_FALSE(dir.Has("T1.TMP"));
}

TEST_F(CallerLink, TheBbsHangingUpWhileTheDoorWaitsTakesTheSameRoad) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int signalNumber : {SIGHUP, SIGTERM}) {
        EXPECT_ENDS_SHOWING(
            {
                std::thread([signalNumber] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    kill(getpid(), signalNumber);
                }).detach();
                GetKey();
            },
            "Carrier Dropped - Returning to BBS.");
    }
}

TEST_F(CallerLink, LocalModeIgnoresTheLineButNotTheHangUp) {
    ClosePort();
    Session.DropLines[1] = "COM0:";
    OpenCallerPort();
    CheckCarrier();  // a closed link has its carrier
    EXPECT_ENDS_SHOWING(
        {
            raise(SIGHUP);
            CheckCarrier();
        },
        "Carrier Dropped - Returning to BBS.");
}

TEST_F(CallerLink, RemoveTempFilesDeletesWhatExists) {
    RemoveTempFiles();  // before any scan: both names empty
    Session.SendListName = "T2.LST";
    Session.ScanCopyName = "T2.TMP";
    dir.Write("T2.TMP", "y");
    RemoveTempFiles();
    EXPECT_FALSE(dir.Has("T2.TMP"));
    dir.Write("T2.LST", "x");
    RemoveTempFiles();
    EXPECT_FALSE(dir.Has("T2.LST"));
}

}  // namespace
