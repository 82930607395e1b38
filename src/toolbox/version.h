// The version the door shows on the console, on its greeting and credits;
// its tools and the package carry the same one (CMakeLists.txt reads it).
#pragma once

inline constexpr char TalvireVersionText[] = "3.02";
