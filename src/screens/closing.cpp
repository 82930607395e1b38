// The two closing screens of a delivery: "you have them all" and "now
// decompress the archive".  Both show a message, the BBS's name in the
// large font, a credits line and a Continue button, and wait for one key.
// They are for the caller only; the console shows nothing of them.
#include <string>

#include "callerlink.h"
#include "faults.h"
#include "platform.h"
#include "screens.h"
#include "session.h"
#include "version.h"

static void SendLine(const std::string& line) { TransmitText(line + Session.LineEnd); }

static std::string ClosingCreditsText() {
    return std::string("Talvire ") + TalvireVersionText + " RIP Icon Scanner";
}

// Everything but the plate and the two message lines is the same on both.
static void SendClosingScreen(const std::string& plate, const std::string& firstMessage,
                              const std::string& secondMessage) {
    HoldTransmissions();  // the screen in one write
    TransmitText(Session.LineEnd + plate + Session.LineEnd);
    SendLine("!|1BDC0K02008004000F0F080700000F070000DC");
    SendLine("!|1U271Q00000000<>" + firstMessage + "<>");
    SendLine("!|1U292900000000<>" + secondMessage + "<>");
    SendLine("!|1BDC1402008004000F0F080700000F070000DC|Y07000100");
    // No line end after the name: the next line follows its "<>" directly.
    TransmitText("!|1U284300000000<>" + Session.BbsName + "<>");
    SendLine("!|1BDC0F02008004000F0F080700000F070000DC|Y02000400");
    SendLine("!|1U255700000000<>" + ClosingCreditsText() + "<>");
    SendLine("!|Y00000100|1B5K0K0201FA03000F0F080700040F0700005K|1U603000000000<>Continue<>^M");
    SendLine("!|1B5K0C02008003000F0F080700000F0700005K|Y02000400");
    SendLine("!|1U613R00000000<>RIP graphics bought to you by:<>|#|#|#");
    ReleaseTransmissions();
    // Any key goes on, the Continue button's carriage return included.
    GetKey();
}

// Drawn over the scene the caller is looking at, which stays around it.
void ShowAllPresentScreen() {
    SendClosingScreen("!|1K|1BDW46020PWG04000F0F080700000F070000DW|Y00000100|1U1X1K00000000<><>",
                      "You have all the Icons needed for this Door at this time.",
                      "Thanks for using the Talvire.");
}

// Resets the windows first, so the plate stands on a cleared screen.
void ShowDecompressScreen() {
    SendClosingScreen("!|1K|*|1BDW46020PWG04000F0F080700000F070000DW|Y00000100|1U1X1K00000000<><>",
                      "You will need to drop to DOS, decompress your icons, and",
                      "put them in your icons directory.");
}
