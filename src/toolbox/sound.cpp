#include "platform.h"
#include "toolbox.h"

namespace {

void PlayTone(int hertz) {
    SpeakerTone(hertz);
    TickDelay(1);
}

}  // namespace

// Sequence 6 (the halt sound): 659, 523, 659, 523 Hz.  Sequence 7: ten
// tones rising from 300 to 750 Hz.  One tick each, after a one-tick wait.
void SoundEffect(int number) {
    TickDelay(1);
    if (number == 6) {
        for (int hertz : {659, 523, 659, 523}) PlayTone(hertz);
    } else if (number == 7) {
        for (int hertz = 300; hertz <= 750; hertz += 50) PlayTone(hertz);
    }
    SpeakerOff();
}
