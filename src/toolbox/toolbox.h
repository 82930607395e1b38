// Small routines shared by several stages of the door.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

// A directory search: true for a file of that name (any permissions), never
// for a directory, false for an empty name.  Never opens the file.
bool FileExists(const std::string& name);

// Waits until the BIOS timer tick has changed n times; no wait for n <= 0.
void TickDelay(int n);

// The next word of text from the 1-based position; the position moves past
// the delimiter that ended the word.
std::string NextWord(int& position, const std::string& text, const std::string& delimiters);

// Plays tone sequence 6 or 7 on the PC speaker, or keeps silent as long.
void SoundEffect(int number);

// Removes blanks and NUL characters at both ends.
std::string TrimBlanks(const std::string& text);
// Removes spaces (only) at both ends, or at the end alone.
std::string TrimSpaces(const std::string& text);
std::string TrimTrailingSpaces(const std::string& text);
// Letters a to z become A to Z; every other character stays as it is.
std::string UpperCaseLetters(std::string text);

// Day number of a month-day-year text; every invalid text gives InvalidDate.
constexpr int32_t InvalidDate = -1;
int32_t DateValue(const std::string& text);

// Whole seconds since midnight of an hh:mm:ss text.
int32_t SecondsOfDay(const std::string& timeText);
// The time of day now, in whole seconds since midnight.
int32_t SecondsOfDayNow();
// Whole seconds from start to now (both seconds of the day), also when
// midnight lies between.
int32_t SecondsSince(int32_t start, int32_t now);

struct FileSpecParts {
    std::string drive, directory, name, extension;
};
FileSpecParts SplitFileSpec(const std::string& fileName);

// A command tail as the words an outside program gets, one argument each.
using CommandWords = std::vector<std::string>;
// A tail split on blanks (spaces and tabs), the way a program reads a
// DOS command tail; a name that may hold blanks is added as a word of its own.
CommandWords TailWords(const std::string& tail);

// Runs a program file named by its DOS name directly (no shell, no PATH)
// and waits for it (ExecuteProgram in platform.h): 0 when it ended with exit
// code 0; else its exit code + 256 x termination kind, or the DOS error code
// when it could not be started.
// Its standard handles as ProgramHandles asks (platform.h); without them,
// as the door's own.
uint16_t RunProgram(const std::string& program, const CommandWords& words, ProgramHandles& handles);
uint16_t RunProgram(const std::string& program, const CommandWords& words);

// DOS file names are at most 64 characters long; CopyFile refuses longer
// ones with error 64.
constexpr size_t LongestDosFileName = 64;

// Copies a file with a buffer of bufferSize bytes, keeping its date and time
// (CopyFileContents in platform.h).  On failure: errorNumber and indicator
// (1 source, 2 destination).
CopyResult CopyFile(const std::string& source, const std::string& destination, int bufferSize);

// Number reading: blanks skipped, stops at the first character that cannot
// continue a decimal number, no number gives 0.
double ReadNumber(const std::string& text);
// Rounded halves to even; a value that does not fit is error 6 (ErrorHandler).
int16_t NumberToInt16(double value, int location);
int32_t NumberToInt32(double value, int location);
// Whether NumberToInt16 / NumberToInt32 take the value without an overflow.
bool FitsInt16(double value);
bool FitsInt32(double value);

// The decimal text of a number, and the console's signed number form
// (" 45 ", "-3 ").
std::string DecimalText(long value);
std::string SignedNumberForm(long value);
