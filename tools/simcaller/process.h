// Small process helpers shared by the simulated caller, the test harness and
// the demo: finding a program and starting one from a threaded process.
#pragma once

#include <string>
#include <vector>

// The full path of an executable named `name`: as given when it holds a "/",
// else the first match along PATH, else `fallback` (may be empty).
std::string FindProgram(const std::string& name, const std::string& fallback);

// In a child between fork and exec: closes every descriptor from 3 up, so
// that no pseudo-terminal of another run leaks into the child (the caller's
// carrier would then never drop).  Async-signal-safe.
void CloseDescriptorsFromThree();
void CloseDescriptorsFrom(int lowest);

// In a child between fork and exec: a session of its own whose controlling
// terminal and standard input, output and error are the terminal `tty`, as
// a BBS starts a door on the caller's pseudo-terminal.  Async-signal-safe.
void BecomeSessionOn(int tty);

// The living processes whose session or process group is `leader`, sorted
// (a door and the outside programs it started).
std::vector<int> ProcessesLedBy(int leader);

// When process `pid` started (field 22 of /proc/PID/stat, clock ticks since
// boot); 0 when there is no such process.  A process number is given again
// once its process is reaped and its session and group are empty, so a
// number remembered across that moment names the same process only while
// the start time matches.
unsigned long long ProcessStartTime(int pid);

// Waits (up to `seconds`) until process `pid` sits in a long wait for input,
// which for a door at a screen is its key wait: everything it sends
// before that wait has then been sent, and a key sent now is not thrown away
// with what came before the wait, as a fixed pause would bet on how busy the
// machine is.  Where the kernel does not show it (no /proc/PID/syscall), a
// short pause stands in.
void WaitUntilKeyWait(int pid, double seconds = 20);

// argv / envp arrays for execve, built before fork (no allocation after it).
struct ExecArgs {
    std::vector<std::string> words;
    std::vector<char*> pointers;
    char** Build();
};
