// The PC speaker.  On a Linux virtual console the kernel drives the speaker
// through KIOCSOUND (a tone until turned off) and KDMKTONE (a tone of a
// given length); the argument is the speaker timer's divisor, as on the PC.
// Anywhere else (a terminal emulator, a pseudo-terminal, ssh) there is no
// speaker and the door keeps silent; the waits around the tones stay the
// same, so a halt takes as long either way.
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform.h"

namespace {

constexpr long SpeakerTimerHertz = 1190000;

// The first of standard output, error and input that is a virtual console
// and not the caller's line; -1 when there is none.
int SpeakerFd() {
    static int fd = -2;
    if (fd != -2) return fd;
    fd = -1;
    if (LineOnStandardIo()) return fd;
    for (int candidate : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO}) {
        int mode = 0;
        if (isatty(candidate) && ioctl(candidate, KDGETMODE, &mode) == 0) {
            fd = candidate;
            break;
        }
    }
    return fd;
}

long Divisor(int hertz) { return hertz > 0 ? SpeakerTimerHertz / hertz : 0; }

}  // namespace

void SpeakerTone(int hertz) {
    int fd = SpeakerFd();
    if (fd >= 0 && hertz > 18) ioctl(fd, KIOCSOUND, Divisor(hertz));
}

void SpeakerOff() {
    int fd = SpeakerFd();
    if (fd >= 0) ioctl(fd, KIOCSOUND, 0);
}

