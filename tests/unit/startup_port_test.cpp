#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <termios.h>
#include <vector>

#include "platform.h"
#include "session.h"
#include "startup.h"
#include "startup_support.h"
#include "talvire.h"

namespace {

TEST(GetPort, TakesTheCharacterBeforeTheFirstColon) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"COM1:", "1"}, {"COM2:", "2"}, {"COM0:", "0"}, {"COM2", "2"},  {"COM", "M"},
        {"COM10:", "0"}, {"COM4:19200", "4"}, {"X", "X"}, {"COM1: ", "1"}, {"A:B:", "A"},
    };
    for (const auto& [line, port] : cases) EXPECT_EQ(GetPort(line), port) << line;
}

TEST(GetPortDeathTest, AnEmptyLineStopsWithoutCode) {
    EXPECT_ENDS_SHOWING(GetPort(""), "\\[ NO port specified in  \\.\\.\\. error\\]");
}

TEST(GetPortDeathTest, AColonFirstIsIllegalFunctionCall) {
    EXPECT_ENDS_SHOWING(GetPort(":COM1"), "An ERROR Occurred -- 5\\]\n\\[ online  5\\]");
}

TEST(HexDigitValue, UpperCaseHexOnly) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"0", 0},  {"9", 9},  {"A", 10}, {"F", 15}, {"a", 0}, {"f", 0},
        {"G", 0},  {"", 0},   {" ", 0},  {"-", 0},  {"EE", 0},
    };
    for (const auto& [digit, value] : cases) EXPECT_EQ(HexDigitValue(digit), value) << digit;
}

// Each way OpenCallerPort ends instead of opening, as its reader tells it
// without ending anything, in the order the door meets them.
TEST(ReadPortSettings, TellsHowTheDoorWouldEnd) {
    const struct {
        std::string portLine, irq, address, speed;
        bool noPortLine;
        std::string halt;
        int errorNumber;
    } cases[] = {
        {"", "40000", "", "9999999999", true, "", 0},  // the empty line stops first
        {":COM1", "0", "", "", false, "", 5},
        {"COM1:", "40000", "2E8", "", false, "", 6},   // an IRQ past 16 bits
        {"COM3:", "0", "", "9999999999", false, "XD003", 0},
        {"COM1:", "0", "", "9999999999", false, "", 6},  // a speed past 32 bits
        {"COM3:", "5", "2E8", "2400", false, "", 0},   // a UART: COM3 is not opened
        {"COM0:", "0", "", "", false, "", 0},
    };
    for (const auto& c : cases) {
        PortReading port = ReadPortSettings(c.portLine, c.irq, c.address, c.speed);
        EXPECT_EQ(port.noPortLine, c.noPortLine) << c.portLine;
        EXPECT_EQ(port.fault.haltCode, c.halt) << c.portLine;
        EXPECT_EQ(port.fault.errorNumber, c.errorNumber) << c.portLine << " " << c.irq << " " << c.speed;
    }
    PortReading uart = ReadPortSettings("COM3:", "5", "2E8", "2400");
    EXPECT_TRUE(uart.configuredUart);
    EXPECT_EQ(uart.portNumber, 0x2E8);
    EXPECT_EQ(uart.speed, 2400);
    EXPECT_EQ(ReadPortSettings("COM0:", "0", "", "").portNumber, 0);
}

struct PortCase {
    std::string portLine, irqSetting, baseAddress, portSpeed;
    std::string portText;
    int16_t port, irq;
    int32_t speed;
    bool lineOpened;
};

// Every device a row may open is a pseudo-terminal of the test's own.
class OpenCallerPortTest : public ::testing::Test {
protected:
    PseudoLine line;
    static constexpr const char* LineNames[] = {"TALVIRE_COM1", "TALVIRE_COM2", "TALVIRE_COM3", "TALVIRE_COM4",
                                                "TALVIRE_UART_2E8", "TALVIRE_UART_208", "TALVIRE_UART_3F8"};
    void SetUp() override {
        Session = SessionFacts{};
        for (const char* name : LineNames) setenv(name, line.slaveName.c_str(), 1);
    }
    void TearDown() override {
        ClosePort();
        for (const char* name : LineNames) unsetenv(name);
    }
};

TEST_F(OpenCallerPortTest, PassesTheResolvedValuesToOpenPort) {
    const std::vector<PortCase> cases = {
        {"COM1:", "0", "", "0", "1", 1, 4, 0, true},
        {"COM2:", "0", "", "38400", "2", 2, 3, 38400, true},
        {"COM0:", "0", "", "0", "0", 0, 0, 0, false},           // a local logon
        {"COM2", "0", "", "", "2", 2, 3, 0, true},              // no colon
        {"COM", "0", "", "", "M", 0, 0, 0, false},              // a letter: port 0
        {"COM10:", "0", "", "", "0", 0, 0, 0, false},
        {"COM1:", "5", "2E8", "19200", "1", 0x2E8, 5, 19200, true},  // configured UART
        {"COM3:", "5", "2E8", "", "3", 0x2E8, 5, 0, true},      // DOOR.SYS port not used
        {"COM1:", "5", "2e8", "", "1", 0x208, 5, 0, true},      // lower case counts as 0
        {"COM1:", "5", "", "", "1", 0, 5, 0, false},            // no address: local
        {"COM1:", "5", "3F8FFF", "", "1", 0x3F8, 5, 0, true},   // past three: ignored
        {"COM1:", "0 ", "001", "", "1", 1, 0, 0, true},         // "0 " is not "0"
        {"COM1:", "4.5", "3F8", " 2400 bps", "1", 0x3F8, 4, 2400, true},  // halves to even
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.portLine + " irq[" + c.irqSetting + "] base[" + c.baseAddress + "]");
        ClosePort();
        Session = SessionFacts{};
        Session.DropLines[1] = c.portLine;
        Session.IrqSetting = c.irqSetting;
        Session.BaseAddressText = c.baseAddress;
        Session.PortSpeed = c.portSpeed;
        OpenCallerPort();
        const OpenPortRecord& r = LastOpenPort();
        EXPECT_TRUE(r.called);
        EXPECT_EQ(Session.PortText, c.portText);
        EXPECT_EQ(Session.PortNumber, c.port);
        EXPECT_EQ(Session.PortIrq, c.irq);
        EXPECT_TRUE(Session.PortOpened);
        EXPECT_EQ(r.port, c.port);
        EXPECT_EQ(r.irq, c.irq);
        EXPECT_EQ(r.speed, c.speed);
        EXPECT_EQ(r.dataBits, 8);
        EXPECT_EQ(r.parity, 0);
        EXPECT_EQ(r.flowControl, 3);
        EXPECT_EQ(r.accessMode, 0);
        EXPECT_EQ(!r.device.empty(), c.lineOpened);
        if (c.lineOpened) {
            EXPECT_EQ(r.device, line.slaveName);
        }
    }
}

TEST_F(OpenCallerPortTest, ClosePortPutsTheLineModesBack) {
    termios before{};
    ASSERT_EQ(tcgetattr(line.slave, &before), 0);
    Session.DropLines[1] = "COM1:";
    Session.IrqSetting = "0";
    OpenCallerPort();
    termios during{};
    ASSERT_EQ(tcgetattr(line.slave, &during), 0);
    EXPECT_EQ(during.c_lflag & ICANON, 0u);  // raw while the door runs
    ClosePort();
    termios after{};
    ASSERT_EQ(tcgetattr(line.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST_F(OpenCallerPortTest, HaltsForComThreeOrFourWithoutIrq) {
    for (const char* portLine : {"COM3:", "COM4:"}) {
        Session.DropLines[1] = portLine;
        Session.IrqSetting = "0";
        EXPECT_ENDS_SHOWING(OpenCallerPort(),
                            "\\[ If you are using a ComPort other than COM1 or COM2\\]\n"
                            "\\[ then you must specify the IRQ and Port Address in the\\]\n"
                            "\\[ QORSETUP program \\(QOR.CFG file\\)!\\]\n"
                            "\\[ Program halted :XD003\\]");
    }
}

TEST_F(OpenCallerPortTest, AnIrqThatDoesNotFitIsOverflow) {
    Session.DropLines[1] = "COM1:";
    Session.IrqSetting = "40000";
    Session.BaseAddressText = "2E8";
    EXPECT_ENDS_SHOWING(OpenCallerPort(), "An ERROR Occurred -- 6\\]\n\\[ online  5\\]");
}

}  // namespace
