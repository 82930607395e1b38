// Inside the platform: what the running of outside programs and the
// clock's waits need of the caller's line (serial.cpp keeps the line,
// programs.cpp runs and waits, clock.cpp sleeps).
#pragma once

#include <string>

// Sends what HoldTransmissions has collected so far; a hold in force goes
// on collecting afterwards.  Every wait calls it before it blocks.
void SendHeldTransmissions();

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

// True when the descriptor leads to the caller's open line: the same
// terminal device (however it was named or opened) or the same socket or
// pipe.  False while the link is closed or the descriptor is not open.
bool IsCallersLine(int fd);
// The descriptor of the open line (-1 while the link is closed), and on a
// telnet line what the caller's client agreed to (TelnetAgreementText; ""
// on any other line), for handing the line to a program.
int OpenLineFd();
std::string LineTelnetAgreement();

// Reads the local time once, so that LocalDateTimeNow has the offset from
// UTC of now (a wait for activity may last over a switch of summer time).
void NoteLocalTimeOffset();
