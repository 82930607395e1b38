// `check`, the caller's line and the call log: the port the door works out
// from DOOR.SYS line 1 and configuration lines 2 to 4 (by OpenCallerPort's
// own reading), the device the door would open for it, and whether the
// call log can take a line.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calllog.h"
#include "check.h"
#include "faults.h"
#include "platform.h"
#include "setup.h"
#include "startup.h"
#include "toolbox.h"

namespace {

std::string HexText(int16_t address) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned value = static_cast<uint16_t>(address); value != 0 || text.empty(); value /= 16)
        text.insert(text.begin(), digits[value % 16]);
    return text;
}

// The device of a port that is not 0 is one the door talks to a caller on:
// never the sysop's own terminal, nor a name for whatever terminal the door
// happens to run on.
void CheckLineDevice(Findings& found, const ConfigReading& config, int16_t port) {
    std::string setting = PortSettingName(port), device = PortDevice(port);
    if (device.empty()) {
        Problem(found, At(config.fileName, ConfigBaseAddress),
                "no serial port has the UART address " + HexText(port) + " and " + setting +
                    " is not set: the door opens no line, so nothing reaches the caller; set " + setting +
                    " to the port's device");
        return;
    }
    // Ports 1 to 4 have a device by default.
    std::string where = setting + (std::getenv(setting.c_str()) ? "" : " (not set, so " + device + ")");
    std::string shown = "\"" + device + "\"";
    const std::string useFd = "; name the caller's line: fd:0 when the BBS runs the door on the caller's terminal";
    switch (LineDeviceConsole(device)) {
    case LineConsole::ThisTerminal:
        Problem(found, where, shown + " is the terminal this check runs on, the sysop's own: the door "
                              "would talk to it and not to a caller, and keep its console off it" + useFd);
        break;
    case LineConsole::AnyControllingTerminal:
        Problem(found, where, shown + " stands for the controlling terminal of whoever opens it, which "
                              "the door cannot tell from its own console: on the caller's terminal the console's "
                              "screen lands on the caller's line too, and without a terminal there is no line" +
                                  useFd);
        break;
    case LineConsole::MachineConsole:
        Problem(found, where, shown + " is the machine's console, where no caller is: the caller gets "
                              "nothing" + useFd);
        break;
    case LineConsole::NotConsole:
        break;
    }
}

}  // namespace

void CheckPort(Findings& found, const ConfigReading& config, const DropFileReading& drop,
               const std::string& dropPath) {
    const ConfigItemList& items = config.items;
    PortReading port = ReadPortSettings(drop.lines[1], items[ConfigIrqSetting], items[ConfigBaseAddress],
                                        items[ConfigPortSpeed]);
    std::string portLine = At(HostPath(dropPath), 1);
    const std::string& text = drop.lines[1];
    if (port.noPortLine) {
        Problem(found, portLine, "is empty: the door stops with \" NO port specified in  ... error\"; have the BBS "
                                 "write the caller's port there (COM1:)");
    } else if (port.fault.errorNumber == ErrIllegalFunctionCall) {
        Problem(found, portLine, Quoted(text) + " begins with a colon, so no port number stands before it: the door "
                                 "stops with " + ErrorText(port.fault.errorNumber) + "; write the caller's port (COM1:)");
    } else if (!port.fault.haltCode.empty()) {
        Problem(found, portLine, Quoted(text) + " is COM" + port.portText + ", and with line " +
                                     std::to_string(ConfigIrqSetting) + " \"0\" the door knows only COM1 and COM2: it "
                                     "halts with " + port.fault.haltCode + "; give " + ShownText(config.fileName) +
                                     " the port's IRQ on line 2 and its address on line 3");
    } else if (port.fault.errorNumber != 0) {
        ConfigLine line = port.configuredUart && !FitsInt16(ReadNumber(items[ConfigIrqSetting])) ? ConfigIrqSetting
                                                                                                  : ConfigPortSpeed;
        Problem(found, At(config.fileName, line),
                Quoted(items[line]) + " does not fit a signed " + (line == ConfigIrqSetting ? "16" : "32") +
                    "-bit number: the door stops with " + ErrorText(port.fault.errorNumber));
    } else if (port.portNumber == 0 && port.configuredUart) {
        Problem(found, At(config.fileName, ConfigBaseAddress),
                "line 2 is " + Quoted(items[ConfigIrqSetting]) + ", not \"0\", so the port is this line's UART "
                "address, and " + Quoted(items[ConfigBaseAddress]) + " is address 0: the door opens no line, so "
                "nothing reaches the caller; write the address in upper-case hex, or \"0\" on line 2 for COM1 or COM2");
    } else if (port.portNumber == 0) {
        Problem(found, portLine, Quoted(text) + " is a local logon (port 0): the door opens no line, so nothing "
                                 "reaches the caller and it ends with \"Not a RIP caller\" on the console; a BBS "
                                 "writes COM0: only for its own keyboard, and a stand-in DOOR.SYS needs COM1:");
    } else {
        CheckLineDevice(found, config, port.portNumber);
    }
}

void CheckCallLog(Findings& found) {
    if (!CallLogKept()) return;
    std::string name = CallLogName();
    int failure = AppendWouldFail(name);
    if (failure == 0) return;
    std::string what;
    if (failure == ENOENT || failure == ENOTDIR)
        what = "is in a directory that does not exist";
    else if (failure == EISDIR)
        what = "is a directory";
    else if (failure == ENXIO)
        what = "is a FIFO that no program reads";
    else if (failure == EACCES || failure == EPERM || failure == EROFS)
        what = "may not be written by this user (" + std::string(std::strerror(failure)) + ")";
    else
        what = "cannot be opened (" + std::string(std::strerror(failure)) + ")";
    Problem(found, "TALVIRE_LOG", "\"" + name + "\" " + what + ": every line of the call log is lost, though the "
                                  "calls go on; name a file that the door's user may write, in a directory that "
                                  "exists");
}
