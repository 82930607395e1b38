// The caller's port: DOOR.SYS line 1 names a standard COM port; the
// configuration can instead give a UART by its IRQ and base address.
#include <string>

#include "callerlink.h"
#include "calllog.h"
#include "faults.h"
#include "platform.h"
#include "session.h"
#include "startup.h"
#include "toolbox.h"

[[noreturn]] static void HaltNonStandardPort() {
    SoundEffect(7);
    ConsoleColour(12, 0);
    ConsolePrintLine("");
    ConsolePrintLine(" If you are using a ComPort other than COM1 or COM2");
    ConsolePrintLine(" then you must specify the IRQ and Port Address in the");
    ConsolePrintLine(" QORSETUP program (QOR.CFG file)!");
    HaltWithCode(CodeNonStandardPort);
}

// "COM2:" gives "2", "COM2" gives "2", "COM10:" gives "0".
std::string GetPort(const std::string& portLine) {
    if (portLine.empty()) {
        ConsolePrintLine(std::string(" NO port specified in ") + " ... error");
        LogEnd("stop no-port");
        EndProgram();
    }
    size_t colon = portLine.find(':');
    if (colon == std::string::npos) return portLine.substr(portLine.size() - 1);
    if (colon == 0) RaiseError(ErrIllegalFunctionCall, LocPort);
    return portLine.substr(colon - 1, 1);
}

// Upper-case hexadecimal only: anything else counts as 0.
int16_t HexDigitValue(const std::string& digit) {
    if (digit.size() != 1) return 0;
    char c = digit[0];
    if (c >= '0' && c <= '9') return (int16_t)(c - '0');
    if (c >= 'A' && c <= 'F') return (int16_t)(c - 55);
    return 0;
}

// Character n (from 1) of the text as a one-character text, "" past its end.
static std::string CharacterAt(const std::string& text, size_t n) {
    return n <= text.size() ? text.substr(n - 1, 1) : "";
}

static int16_t ConfiguredBaseAddress() {
    const std::string& hex = Session.BaseAddressText;
    return (int16_t)(256 * HexDigitValue(CharacterAt(hex, 1)) + 16 * HexDigitValue(CharacterAt(hex, 2)) +
                     HexDigitValue(CharacterAt(hex, 3)));
}

void OpenCallerPort() {
    Session.PortText = GetPort(Session.DropLines[1]);
    Session.PortNumber = NumberToInt16(ReadNumber(Session.PortText), LocPort);

    if (Session.IrqSetting != "0") {
        // A configured UART: the port named in DOOR.SYS is not opened.
        Session.PortIrq = NumberToInt16(ReadNumber(Session.IrqSetting), LocPort);
        Session.PortNumber = ConfiguredBaseAddress();
    } else if (Session.PortNumber == 1) {
        Session.PortIrq = 4;
    } else if (Session.PortNumber == 2) {
        Session.PortIrq = 3;
    } else if (Session.PortNumber > 2) {
        HaltNonStandardPort();
    }

    int32_t speed = NumberToInt32(ReadNumber(Session.PortSpeed), LocPort);
    // The kit may fill in a standard IRQ through the reference; PortIrq
    // keeps what the door passed.
    int16_t irq = Session.PortIrq;
    Session.PortOpened = true;
    OpenPort(Session.PortNumber, irq, 8, 0, speed, 3, 0);
}
