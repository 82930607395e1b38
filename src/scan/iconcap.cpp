// The sysop's note when an icon list holds more icons than a scan counts.
#include <cstddef>
#include <string>

#include "platform.h"
#include "scan.h"
#include "toolbox.h"

// Below the status box, which the scan draws over rows 5 to 14.
constexpr int IconCapRow = 16;

void ShowIconCap(size_t listedIcons) {
    if (listedIcons <= static_cast<size_t>(MostIconsScanned)) return;
    ConsoleColour(14, 0);
    ConsoleLocate(IconCapRow, 1);
    ConsolePrintLine(" Only the first " + DecimalText(MostIconsScanned) + " of the " + std::to_string(listedIcons) +
                     " icons listed are scanned!");
    ConsoleColour(7, 0);
}
