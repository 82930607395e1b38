// The protocol driver's report of a transfer.  The door gives its driver a
// report channel (a pipe, named TALVIRE_REPORT=fd:K in the driver's
// environment); a driver that knows of it writes one record a line there,
// LF-ended, its words separated by one blank, numbers in decimal:
//
//   file N SIZE NAME      before the transfer, for each file it is to send:
//                         N counts from 1 in the order the files are
//                         offered, SIZE in bytes, NAME (the rest of the
//                         line) as the caller receives it
//   sent N BYTES MS       file N is under way: BYTES of its data have left
//                         on the line, MS milliseconds after it was offered
//   done N taken|skipped  the receiver's last word on file N: it has the
//                         whole file, or it declined it
//
// The door draws its progress line and writes the call log's "transfer"
// events from them.  A driver that ignores the channel writes nothing, and
// the door then knows the run's time alone; a record the door does not
// understand is passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

struct TransferFile {
    std::string name;
    int64_t size = 0;
    int64_t sent = 0;           // bytes of its data that left on the line
    int64_t milliseconds = -1;  // from its offer to the last report; -1: never offered
    std::string outcome;        // "taken", "skipped", "" while the receiver has not said
    // (milliseconds, bytes) of the reports of the last seconds that had
    // data, for the rate.
    std::deque<std::pair<int64_t, int64_t>> recent;
};

std::string TransferFileRecord(size_t number, int64_t size, const std::string& name);
std::string TransferSentRecord(size_t number, int64_t bytes, int64_t milliseconds);
std::string TransferDoneRecord(size_t number, const std::string& outcome);

// Takes one record (without its LF) into the list of files: the number of
// the file it is about, 0 when it is not understood (and changes nothing).
size_t TakeTransferRecord(std::vector<TransferFile>& files, const std::string& record);

// The bytes a second that the last reports show, over five seconds once
// there are that many; the moments before the first data left are not
// counted (the line takes a buffer's worth at once there, far faster than
// the caller gets it).  0 while not known.  Once the receiver has the whole
// file: over all its time.
int64_t TransferRate(const TransferFile& file);
