// The call log: when TALVIRE_LOG names a file, one line per event of the
// call is appended to it, so that a sysop can see afterwards what each
// caller got and why a call ended (a relative name is taken from the
// door's current directory).  Without the setting, or with it empty, nothing
// is written and no file is touched.
//
// A line is
//
//   YYYY-MM-DD hh:mm:ss node NODE "CALLER NAME" EVENT
//
// in local time.  NODE is the command line's first word (the node number or
// the configuration file's path; on a multi-node Wildcat set-up the node
// from WCNODEID once the configuration is read), "-" when it is empty.  The
// caller's name is empty ("") until DOOR.SYS has been read.  The events:
//
//   start catalogue                     the caller chooses from the catalogue
//   start door "CODE"                   the door named on the command line
//   terminal "SOFTWARE" reply "REPLY"   the terminal answered the version query
//   terminal refused                    no answer: the caller is turned away
//   door "CODE"                         the door whose icons are looked at
//   scan "CODE" icons N found N missing N sendable N
//   scan "CODE" icons N found N missing N stopped
//                                       a scan ended early ("#", no icons)
//   delivery C|Z|S                      how the icons are sent
//   program "TEXT"                      one line an outside program wrote
//                                       where it would have reached the
//                                       caller (the BBS runs the door on the
//                                       caller's terminal); before its run
//   transfer "NAME" bytes N of N seconds S.S result taken|skipped|incomplete
//                                       a file the protocol driver was to
//                                       send, as its report gave it: the
//                                       bytes of its data that left on the
//                                       line, of its size; the time from its
//                                       offer to its end (0.0: never
//                                       offered); taken (the caller has it
//                                       whole), skipped (the caller's
//                                       terminal declined it) or incomplete;
//                                       one for each file, before the run
//   transfer "FILE" seconds S.S         a driver that reported nothing (a
//                                       DSZ-style program of the sysop's):
//                                       what it was asked to send (a list
//                                       as "@LIST"), the time of its whole
//                                       run; before the run
//   run "PROGRAM" "ARG" ... result N    an outside program (its file on this
//                                       system), each argument it was given,
//                                       and the result word (0: it ran and
//                                       ended with exit code 0)
//   end normal                          the session's orderly end
//   end quit                            Quit on the door list
//   end abort                           Abort at the QModem Pro warning or
//                                       on the missing-icons choice screen
//   end refused                         after "terminal refused"
//   end idle                            TALVIRE_IDLE_LIMIT seconds without a key
//   end carrier-lost                    the caller's line hung up
//   end signal SIGHUP | signal SIGTERM  the BBS's hang-up or stop (the first)
//   end halt CODE                       a coded start-up halt (XC001 ...)
//   end stop no-port | stop door-not-found | stop security
//                                       the start-up stops without a code
//                                       (no-port: DOOR.SYS line 1 is empty,
//                                       or the line it names cannot be
//                                       opened)
//   end error N location N              the error handler's two numbers
//                                       (also after a fatal signal: 51, or
//                                       11 or 6 for an arithmetic fault, at
//                                       location 0)
//
// Every call's lines begin with "start" and finish with "end"; only a door
// killed outright (SIGKILL, a power cut), or a second fault on the way out
// of the first, leaves a call without its end.
//
// Quoted texts escape every byte outside printable ASCII as \xHH (two
// lower-case hex digits, so ESC is \x1b), a double quote as \" and a
// backslash as \\; an unquoted NODE escapes a blank as \x20 as well.  A line
// therefore never holds a control character, and every field reads back to
// the exact bytes.
//
// A fatal signal's end line is written from the signal handler, on the
// node and caller's name kept ready beforehand (LogNoteCaller) and the
// local time reckoned without the time zone's routines (LocalDateTimeNow).
//
// Each line is one write() to the file opened for appending, opened anew for
// every line: nodes can share one log, and a log rotated away (renamed or
// truncated) is picked up again at the next line.  A log that cannot be
// opened or written costs that line only; the call goes on as without it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transfer.h"

// A text as the log quotes it.
std::string LogQuoted(const std::string& text);

// Appends one event line (the text after the caller's name).
void LogEvent(const std::string& event);

void LogStart();
void LogTerminal(const std::string& reply);  // an empty reply: refused
void LogDoorChosen();
void LogScanResult(int32_t sendableCount);   // a whole scan
void LogScanStopped();                       // a scan that ended early
void LogDelivery(const std::string& choice);
void LogProgramRun(const std::string& program, const std::vector<std::string>& words, uint16_t result);
// The protocol driver's files as it reported them; with no report, what it
// was asked to send and the time of its run.
void LogTransfers(const std::vector<TransferFile>& files, const std::string& asked, long runMilliseconds);
// Whether a log is kept at all (TALVIRE_LOG names a file), and its name.
bool CallLogKept();
std::string CallLogName();
// Each line of an outside program's text (ends at CR or LF; empty lines
// dropped) as a "program" event.
void LogProgramText(const std::string& text);
void LogEnd(const std::string& how);
// Keeps the fatal-signal road's end line ready with the node and the
// caller's name as they are now (faults.h); every line written does it, and
// so does each step that changes either.
void LogNoteCaller();
// The end on the lost-carrier road: the carrier, or the BBS's signal.
void LogHangUp();
