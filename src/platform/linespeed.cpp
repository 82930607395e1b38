// termios2 for the serial kit's speeds (see linespeed.h).  Nothing from
// <termios.h> may be included here.
#include "linespeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace {

constexpr uint32_t SpeedBits = CBAUD | (CBAUD << IBSHIFT);

}  // namespace

LineSpeeds ReadLineSpeeds(int fd) {
    LineSpeeds speeds;
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return speeds;
    speeds.known = true;
    speeds.speedBits = t.c_cflag & SpeedBits;
    speeds.input = t.c_ispeed;
    speeds.output = t.c_ospeed;
    return speeds;
}

uint32_t SetAnyLineSpeed(int fd, uint32_t bitsPerSecond) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    t.c_cflag = (t.c_cflag & ~SpeedBits) | BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = t.c_ospeed = bitsPerSecond;
    if (ioctl(fd, TCSETS2, &t) != 0) return 0;
    return ReadLineSpeeds(fd).output;
}

bool RestoreLineSpeeds(int fd, const LineSpeeds& speeds) {
    termios2 t{};
    if (!speeds.known || ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag = (t.c_cflag & ~SpeedBits) | speeds.speedBits;
    t.c_ispeed = speeds.input;
    t.c_ospeed = speeds.output;
    return ioctl(fd, TCSETS2, &t) == 0;
}
