// Inside the platform: how the wait for an outside program watches the
// caller's line (serial.cpp keeps the line, programs.cpp waits).
#pragma once

// While an outside program works the line, the door watches it for a
// hang-up only: its input is the program's.  LineHangUpWatch gives the
// descriptor to poll (-1: no line, or it has already hung up) with the
// events to ask for, and how long a poll may block (-1: no limit), since a
// carrier drop on a line with modem lines makes no poll event.  After the
// poll, LineHungUpAfterWatch takes its revents (0 if the line was not in
// it) and tells whether the caller has gone; the loss is latched, so that
// CheckCarrier sees it too.  Neither reads a byte.
int LineHangUpWatch(short& events, int& maxMilliseconds);
bool LineHungUpAfterWatch(short revents);
