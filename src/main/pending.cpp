// Placeholders for routines still being written; every one is replaced by
// its real definition elsewhere (these are weak).  This file goes away once
// the door is whole.
#include <cstdlib>
#include "link.h"
#include "meganum.h"
#include "cp437.h"
#include "platform.h"
#include "rip.h"
#include "scan.h"
#include "screens.h"
#include "session.h"
#include "startup.h"
#include "talvire.h"
#include "toolbox.h"

#define PENDING __attribute__((weak))
[[noreturn]] static void NotYet() { std::abort(); }

PENDING void Main(int, char**) { NotYet(); }
PENDING void StartSession() { NotYet(); }
PENDING void ErrorHandler(int, int) { NotYet(); }
PENDING void EndSession() { NotYet(); }
PENDING void EndProgram() { NotYet(); }
PENDING void HaltWithCode(int, const std::string&) { NotYet(); }
PENDING void ReadConfiguration() { NotYet(); }
PENDING void ReadDropFile() { NotYet(); }
PENDING void LookUpDoor() { NotYet(); }
PENDING void OpenCallerPort() { NotYet(); }
PENDING std::string GetPort(const std::string&) { NotYet(); }
PENDING int16_t HexDigitValue(const std::string&) { NotYet(); }
PENDING DoorRecord DoorRecordFromBytes(const std::string&) { NotYet(); }
PENDING int32_t TakeChosenDoor(const DoorRecord&, int) { NotYet(); }
PENDING std::string GetKey() { NotYet(); }
PENDING void CheckCarrier() { NotYet(); }
PENDING void RemoveTempFiles() { NotYet(); }
PENDING std::string MegaNum(int16_t) { NotYet(); }
PENDING void DetectRipTerminal() { NotYet(); }
PENDING void ShowStatusScene() { NotYet(); }
PENDING void DrawLocalStatusBox() { NotYet(); }
PENDING void DrawProgressBar(int16_t, int16_t, int16_t) { NotYet(); }
PENDING void ShowScanResult(int16_t, int16_t) { NotYet(); }
PENDING void DoorSelectionMenu() { NotYet(); }
PENDING int16_t ScannerMenu() { NotYet(); }
PENDING void ShowDoorInfo() { NotYet(); }
PENDING void ShowMissingChoices() { NotYet(); }
PENDING void ShowAllPresentScreen() { NotYet(); }
PENDING void ShowDecompressScreen() { NotYet(); }
PENDING void ScanIcons() { NotYet(); }
PENDING void DeliverIcons(const std::string&) { NotYet(); }
PENDING std::string UniqueName(std::string&) { NotYet(); }
PENDING IconRecord IconRecordFromBytes(const std::string&) { NotYet(); }
PENDING std::string IconRecordToBytes(const IconRecord&) { NotYet(); }
PENDING bool FileExists(const std::string&) { NotYet(); }
PENDING void TickDelay(int) { NotYet(); }
PENDING std::string NextWord(int&, const std::string&, const std::string&) { NotYet(); }
PENDING void SoundEffect(int) { NotYet(); }
PENDING std::string TrimBlanks(const std::string&) { NotYet(); }
PENDING std::string TrimSpaces(const std::string&) { NotYet(); }
PENDING std::string TrimTrailingSpaces(const std::string&) { NotYet(); }
PENDING int32_t DateValue(const std::string&) { NotYet(); }
PENDING int32_t SecondsOfDay(const std::string&) { NotYet(); }
PENDING FileSpecParts SplitFileSpec(const std::string&) { NotYet(); }
PENDING uint16_t RunProgram(const std::string&, const std::string&) { NotYet(); }
PENDING CopyResult CopyFile(const std::string&, const std::string&, int) { NotYet(); }
PENDING double ReadNumber(const std::string&) { NotYet(); }
PENDING int16_t NumberToInt16(double, int) { NotYet(); }
PENDING int32_t NumberToInt32(double, int) { NotYet(); }
PENDING std::string DecimalText(long) { NotYet(); }
PENDING std::string SignedNumberForm(long) { NotYet(); }

PENDING void OpenPort(int16_t, int16_t&, int16_t, int16_t, int32_t, int16_t, int16_t) { NotYet(); }
PENDING void ClosePort() { NotYet(); }
PENDING void FlushInput() { NotYet(); }
PENDING int16_t InputWaiting() { NotYet(); }
PENDING int16_t ReadInputChar() { NotYet(); }
PENDING int16_t CarrierLost() { NotYet(); }
PENDING void TransmitText(const std::string&) { NotYet(); }
PENDING const OpenPortRecord& LastOpenPort() { NotYet(); }
PENDING std::string PortDevice(int16_t) { NotYet(); }
PENDING void WaitForActivity(int) { NotYet(); }
PENDING bool HangUpSignalled() { NotYet(); }
PENDING int MillisecondsUntilNextSecond() { NotYet(); }
PENDING const char* Cp437Glyph(unsigned char) { NotYet(); }
PENDING void ConsoleClear() { NotYet(); }
PENDING void ConsoleColour(int, int) { NotYet(); }
PENDING void ConsoleLocate(int, int) { NotYet(); }
PENDING void ConsolePrint(const std::string&) { NotYet(); }
PENDING void ConsolePrintLine(const std::string&) { NotYet(); }
PENDING std::string ConsolePollKey() { NotYet(); }
PENDING void ConsoleBell() { NotYet(); }
PENDING void ConsoleRedrawAll() { NotYet(); }
PENDING void ConsoleSuspend() { NotYet(); }
PENDING void ConsoleResume() { NotYet(); }
PENDING void ConsoleRestore() { NotYet(); }
PENDING ConsoleCell ConsoleCellAt(int, int) { NotYet(); }
PENDING int ConsoleCursorRow() { NotYet(); }
PENDING int ConsoleCursorColumn() { NotYet(); }
PENDING uint32_t BiosTickCount() { NotYet(); }
PENDING void SleepUntilNextTick() { NotYet(); }
PENDING std::string TimeOfDayText() { NotYet(); }
PENDING void SpeakerTone(int) { NotYet(); }
PENDING void SpeakerOff() { NotYet(); }
PENDING std::string HostPath(const std::string&) { NotYet(); }
PENDING std::string AbsoluteHostPath(const std::string&) { NotYet(); }
PENDING int DosErrorFromErrno(int) { NotYet(); }
PENDING int ErrorNumberFromDosError(int) { NotYet(); }
PENDING void PlatformFault(int, int) { NotYet(); }
PENDING void OpenTextForReading(TextFile&, const std::string&, int) { NotYet(); }
PENDING bool TextAtEnd(TextFile&, int) { NotYet(); }
PENDING std::string ReadTextLine(TextFile&, int) { NotYet(); }
PENDING void CreateTextFile(TextFile&, const std::string&, int) { NotYet(); }
PENDING void WriteTextLine(TextFile&, const std::string&, int) { NotYet(); }
PENDING void CloseTextFile(TextFile&) { NotYet(); }
PENDING void OpenRecordFile(RecordFile&, const std::string&, int, RecordAccess, int) { NotYet(); }
PENDING int32_t RecordCount(RecordFile&, int) { NotYet(); }
PENDING std::string ReadRecord(RecordFile&, int32_t, int) { NotYet(); }
PENDING void WriteRecord(RecordFile&, int32_t, const std::string&, int) { NotYet(); }
PENDING void CloseRecordFile(RecordFile&) { NotYet(); }
PENDING void DeleteFileNamed(const std::string&, int) { NotYet(); }
PENDING void CloseAllFiles() { NotYet(); }
