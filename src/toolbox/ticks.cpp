#include "platform.h"
#include "toolbox.h"

// Each pass sleeps until the tick count changes, so the first tick of the
// wait may be a part of one, as with the BIOS count.
void TickDelay(int n) {
    for (int i = 0; i < n; i++) SleepUntilNextTick();
}
