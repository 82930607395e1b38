// What the benchmarks of whole scans and calls share: the icons' names of
// a generated door, its directory's removal, and a measured part of a run
// beside its floor.
#pragma once

#include <cstdio>
#include <string>

#include "harness.h"

// Icon i of a generated door: I00001.ICN, I00002.ICN, ...
inline std::string IconName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "I%05d.ICN", i);
    return name;
}

// A part of a run as measured, and the least time its bytes and its
// prescribed pauses can take.
struct Part {
    double seconds = 0, floor = 0;
};

// A row's node directory, removed on every way out of the row: declared
// before the door's run, so gone after it.
struct RemovedAtEnd {
    std::string dir;
    ~RemovedAtEnd() { RemoveTree(dir); }
};
