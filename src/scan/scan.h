// The icon scan, the icon list and temporary files, and delivery.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "iconrecord.h"

void ScanIcons();

// Delivery by choice "C" (each missing icon), "Z" (archive of the missing
// ones) or "S" (the door's archive of all icons).
void DeliverIcons(const std::string& choice);

// A file name (directory + digits, no extension) that no file has yet.
// Appends "\" to a non-empty directory that lacks it.
std::string UniqueName(std::string& directory);
// The largest number UniqueName starts from (the tick count's low word made
// positive), so the longest digits a temporary file name has.
constexpr long LargestUniqueStart = 32768;

// The extensions of the scan copy and the send list after UniqueName's
// digits.
inline constexpr char ScanCopyExtension[] = ".TMP";
inline constexpr char SendListExtension[] = ".LST";

// The scan asks for the first MostIconsScanned icons of a longer list (its
// tallies are signed 16-bit); then one console line, below the status box,
// tells the sysop how many were listed.  The caller's screen is the same
// as for any list.
void ShowIconCap(size_t listedIcons);

// Sets ScanCopyName and SendListName for a new scan and claims both names
// by creating the files empty, so that nodes sharing the work directory
// never write into each other's files.
void MakeTempFileNames();

// Waits for the terminal's reply to the file query just sent, taking what
// has arrived since into reply (NUL dropped, and an LF before anything
// else).  Answered: a reply beginning with "1" and ending with a carriage
// return; Abandoned: "#" from either side; else not answered once the
// wait's limit has passed (or, with quick replies, as soon as any other
// reply ends with a carriage return).  The scan waits so for one icon at a
// time; with quick replies it keeps queries in flight instead.
enum class ReplyOutcome { Answered, NotAnswered, Abandoned };
ReplyOutcome WaitForReply(std::string& reply);

// A file-query reply cut at each "." into slots 1 to 6 ([0] unused); the
// cutting stops after the first empty part has been stored, and slots past
// that keep what an earlier reply put there.
constexpr int ReplyFieldCount = 6;
using ReplyFieldSlots = std::array<std::string, ReplyFieldCount + 1>;
void CutReplyFields(const std::string& reply, ReplyFieldSlots& fields);
