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
    ConsoleBeginReport();
    SoundEffect(7);
    ConsoleColour(12, 0);
    ConsolePrintLine("");
    ConsolePrintLine(" If you are using a ComPort other than COM1 or COM2");
    ConsolePrintLine(" then you must specify the IRQ and Port Address in the");
    ConsolePrintLine(" QORSETUP program (QOR.CFG file)!");
    HaltWithCode(CodeNonStandardPort);
}

[[noreturn]] static void StopNoPort() {
    ConsoleBeginReport();
    ConsolePrintLine(std::string(" NO port specified in ") + " ... error");
    LogEnd("stop no-port");
    EndProgram();
}

// A line named but not to be had: no caller can be reached through it, so
// the door stops, as for a port line that names none, with the reason.
[[noreturn]] static void StopLineNotOpened() {
    ConsoleBeginReport();
    ConsolePrintLine(" " + LastOpenPort().failure);
    LogEnd("stop no-port");
    EndProgram();
}

// The character before the first colon, or the last one; empty with
// ErrIllegalFunctionCall for a colon first, empty alone for an empty line.
static std::string PortCharacter(const std::string& portLine, int& errorNumber) {
    errorNumber = 0;
    if (portLine.empty()) return "";
    size_t colon = portLine.find(':');
    if (colon == std::string::npos) return portLine.substr(portLine.size() - 1);
    if (colon == 0) errorNumber = ErrIllegalFunctionCall;
    return colon == 0 ? "" : portLine.substr(colon - 1, 1);
}

// "COM2:" gives "2", "COM2" gives "2", "COM10:" gives "0".
std::string GetPort(const std::string& portLine) {
    int errorNumber = 0;
    std::string port = PortCharacter(portLine, errorNumber);
    if (portLine.empty()) StopNoPort();
    if (errorNumber != 0) RaiseError(errorNumber, LocPort);
    return port;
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

static int16_t BaseAddress(const std::string& hex) {
    return (int16_t)(256 * HexDigitValue(CharacterAt(hex, 1)) + 16 * HexDigitValue(CharacterAt(hex, 2)) +
                     HexDigitValue(CharacterAt(hex, 3)));
}

PortReading ReadPortSettings(const std::string& portLine, const std::string& irqSetting,
                             const std::string& baseAddressText, const std::string& portSpeed) {
    PortReading port;
    port.fault.location = LocPort;
    port.noPortLine = portLine.empty();
    port.portText = PortCharacter(portLine, port.fault.errorNumber);
    if (port.noPortLine || port.fault.errorNumber != 0) return port;
    port.portNumber = NumberToInt16(ReadNumber(port.portText), LocPort);  // one character: 0 to 9
    port.configuredUart = irqSetting != "0";
    if (port.configuredUart) {
        // A configured UART: the port named in DOOR.SYS is not opened.
        double irq = ReadNumber(irqSetting);
        if (!FitsInt16(irq)) {
            port.fault.errorNumber = ErrOverflow;
            return port;
        }
        port.portIrq = NumberToInt16(irq, LocPort);
        port.portNumber = BaseAddress(baseAddressText);
    } else if (port.portNumber == 1) {
        port.portIrq = 4;
    } else if (port.portNumber == 2) {
        port.portIrq = 3;
    } else if (port.portNumber > 2) {
        port.fault.haltCode = CodeNonStandardPort;
        return port;
    }
    double speed = ReadNumber(portSpeed);
    if (!FitsInt32(speed))
        port.fault.errorNumber = ErrOverflow;
    else
        port.speed = NumberToInt32(speed, LocPort);
    return port;
}

void OpenCallerPort() {
    PortReading port = ReadPortSettings(Session.DropLines[1], Session.IrqSetting, Session.BaseAddressText,
                                        Session.PortSpeed);
    if (port.noPortLine) StopNoPort();
    Session.PortText = port.portText;
    Session.PortNumber = port.portNumber;
    Session.PortIrq = port.portIrq;
    if (!port.fault.haltCode.empty()) HaltNonStandardPort();
    if (port.fault.errorNumber != 0) RaiseError(port.fault.errorNumber, port.fault.location);
    // The kit may fill in a standard IRQ through the reference; PortIrq
    // keeps what the door passed.
    int16_t irq = Session.PortIrq;
    Session.PortOpened = true;
    OpenPort(Session.PortNumber, irq, 8, 0, port.speed, 3, 0);
    if (!LastOpenPort().failure.empty()) StopLineNotOpened();
}
