// Inside the platform: the one way a data file is opened by name (the
// text files, record files, whole-file reads and the scan copy's two ends).
#pragma once

#include <string>

#include "platform.h"

// Opens hostPath with these open(2) flags (O_RDONLY, O_RDWR, O_WRONLY, with
// O_CREAT and O_TRUNC as asked; O_CLOEXEC is added) when a regular file
// stands there, or when nothing does and O_CREAT is given; returns the
// descriptor, in blocking mode as an ordinary open gives it.  Anything else
// (a directory, FIFO, socket or device, directly or through links, and a
// link to nothing when the open would create) is refused with EACCES
// without being opened.  The open itself never blocks (O_NONBLOCK,
// O_NOCTTY), so a name swapped for a FIFO or a terminal between the look
// and the open is refused as well.  -1 with errno on failure; `kind` tells
// what stood there.
int OpenDataFile(const std::string& hostPath, int flags, FileKind& kind);
