// Lines of the door's RIPscrip scenes that the end-to-end tests and the
// benchmarks wait for on the caller's line.
#pragma once

#include <string>

// The last line of the scanner menu's scene.
inline const std::string MenuSceneEnd = "!|B3F7REM7U|BEF7HEN7T|#|#|#";
// The first line of the scan's status scene, after its reset.
inline const std::string StatusSceneStart = "!|1K|*|1B0000020PVK030F000B010900000F07000000";
// Pass one begins with the first icon's plate, or with quick replies with
// the file queries sent ahead of it (each a line end, the query, a line end).
inline const std::string FirstPlate = "!|1B00000200M801000F080F0700000407000000";
inline const std::string FileQueryStart = "\n\r!|1F030000";
// The last line of the missing-icons choice screen.
inline const std::string ChoiceSceneEnd = "!|1U0O5O3O5Y1T00<>Abort<>A|#|#|#";
// The Continue button of both closing screens.
inline const std::string ClosingButton = "<>Continue<>^M";
// What the door sends last: a line end, the RIP reset, a line end.
inline const std::string SessionEnd = "\n\r!|*\n\r";
