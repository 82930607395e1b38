// Every unexpected fault ends in ErrorHandler: its two console lines, the
// port put back, exit code 0.  A fatal signal takes the handler's road in
// signal-safe calls and ends at once, so what the console showed is seen
// in the lines also written to standard error, which both roads write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <termios.h>

#include "platform.h"
#include "session.h"
#include "startup.h"
#include "startup_support.h"
#include "talvire.h"

namespace {

const char* FaultLines(const char* number, const char* location) {
    static std::string pattern;
    pattern = std::string("talvire: An ERROR Occurred -- ") + number + "\ntalvire: online  " + location + "\n";
    return pattern.c_str();
}

template <class E>
[[noreturn]] void Throw(const E& e) {
    throw e;
}
// An exception that leaves a noexcept routine reaches std::terminate.
template <class E>
void ThrowPastNoexcept(const E& e) noexcept {
    Throw(e);
}

#pragma GCC diagnostic ignored "-Winfinite-recursion"
int Recurse(int depth) {
    volatile char ballast[512];
    ballast[0] = (char)depth;
    return Recurse(depth + 1) + ballast[0];
}

// The machine's own faults, made on purpose: the undefined-behaviour
// sanitizer would report them before the processor does.
__attribute__((no_sanitize("undefined"))) void StoreThroughNull() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}
__attribute__((no_sanitize("undefined"))) void DivideByZero() {
    volatile int seven = 7;
    volatile int zero = 0;
    volatile int quotient = seven / zero;
    (void)quotient;
}

TEST(ErrorHandlerDeathTest, FaultsOfTheMachineAreInternalErrors) {
    EXPECT_ENDS_SHOWING(raise(SIGSEGV), FaultLines("51", "0"));
    EXPECT_ENDS_SHOWING(raise(SIGBUS), FaultLines("51", "0"));
    EXPECT_ENDS_SHOWING(raise(SIGILL), FaultLines("51", "0"));
    EXPECT_ENDS_SHOWING(std::abort(), FaultLines("51", "0"));
    EXPECT_ENDS_SHOWING(StoreThroughNull(), FaultLines("51", "0"));
    EXPECT_ENDS_SHOWING(Recurse(0), FaultLines("51", "0"));  // a stack overflow
}

TEST(ErrorHandlerDeathTest, ArithmeticFaults) {
    EXPECT_ENDS_SHOWING(DivideByZero(), FaultLines("11", "0"));
}

TEST(ErrorHandlerDeathTest, EscapedExceptionsAndMemory) {
    EXPECT_ENDS_SHOWING(ThrowPastNoexcept(std::runtime_error("lost")), FaultLines("51", "0"));
    EXPECT_ENDS_SHOWING(ThrowPastNoexcept(std::bad_alloc()), FaultLines("7", "0"));
#ifndef TALVIRE_SANITIZE
    // AddressSanitizer's allocator ends the process itself on a request this
    // large (a throwing new never returns null there), so the door's
    // out-of-memory route can only be seen without it.
    EXPECT_ENDS_SHOWING(
        {
            void* block = ::operator new(size_t(1) << 62);
            ::operator delete(block);
        },
        FaultLines("7", "0"));
#endif
}

TEST(ErrorHandlerDeathTest, CalledDirectlyItPrintsNumberAndLocation) {
    EXPECT_ENDS_SHOWING(ErrorHandler(53, LocScan), FaultLines("53", "12"));
}

TEST(ErrorHandlerDeathTest, AFaultOnTheWayOutEndsSilently) {
    EXPECT_EXIT(
        {
            InstallErrorHandler();
            ShowConsoleOnExit();
            MarkProgramEnding();
            raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("ERROR")));
}

TEST(ErrorHandlerDeathTest, AFaultAfterThePortIsOpenPutsThePortBack) {
    PseudoLine line;
    setenv("TALVIRE_COM1", line.slaveName.c_str(), 1);
    termios before{};
    ASSERT_EQ(tcgetattr(line.slave, &before), 0);
    EXPECT_ENDS_SHOWING(
        {
            Session.DropLines[1] = "COM1:";
            Session.IrqSetting = "0";
            OpenCallerPort();
            termios during{};
            if (tcgetattr(line.slave, &during) != 0 || (during.c_lflag & ICANON)) std::_Exit(3);
            raise(SIGSEGV);
        },
        FaultLines("51", "0"));
    termios after{};
    ASSERT_EQ(tcgetattr(line.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

}  // namespace
