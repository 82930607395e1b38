// A simulated RIPscrip caller: plays the caller's terminal on the master
// side of a pseudo-terminal whose slave side is the door's line.
//
// It answers the version query ESC "[!" (and ESC "[0!"), answers each file
// query "!|1F03" + 4 digits + NAME from a directory that stands for the
// caller's disk, receives ZMODEM transfers with lrzsz's rz into that
// directory, records every byte the door sent, sends keys on cue and hangs
// up on cue.  Used by the end-to-end tests and by the demo program.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CallerProfile {
    // The 14-character version answer; empty: the terminal ignores the query.
    std::string versionReply = "RIPSCRIP015410";
    // The caller's disk: file queries are answered from here and ZMODEM
    // downloads land here.  Empty: every file query is answered "0".
    std::string diskDir;
    // What ends a file-query answer: "\r" (RIPterm) or "\r\n" (SyncTERM).
    std::string replyEnd = "\r";
    // Seconds to wait before answering each file query (late replies).
    double replyDelaySeconds = 0;
    // File queries for these names (as the door sends them) get no answer
    // at all, as a terminal that refuses a name gives none.
    std::vector<std::string> unansweredNames;
    // SyncTERM's ways: ESC "[1!" turns RIP off for good, the version query
    // is answered only while RIP is on, replies end in CR LF, and names
    // holding "..", "/" or "\" get no answer.
    bool syncTerm = false;
    // Receive ZMODEM with rz when a transfer starts.
    bool receiveZmodem = true;
    // A receiver that stops answering in the middle of a download, as a
    // terminal does while it asks its user: once this many bytes of the
    // transfer have reached rz, rz is stopped and nothing passes either way
    // for receiverPauseSeconds (90 at most: rz's own time-out is made to
    // outlast the pause); then the transfer goes on.
    size_t receiverPauseAfter = 0;
    double receiverPauseSeconds = 0;
    // A terminal whose user gives a download up: once this many bytes of
    // the transfer have reached rz (0: never), rz is gone at once, without
    // a word, and the terminal sends five CAN; what comes after is shown
    // as text.
    size_t receiverCancelAfter = 0;
    // A BBS between the door and the caller that treats the door's output
    // as text and turns every LF into CR LF on its way (as ENiGMA½ does);
    // the CRs it adds take no time on the line.
    bool lineFeedsToCrLf = false;
    // The line's speed in bit/s (10 bits a byte), in each direction, for
    // everything the caller receives and sends, ZMODEM included: the
    // caller takes the door's bytes no faster than the line would carry
    // them, and its own bytes leave at that pace.  0: as fast as they come.
    long bps = 0;
    // The line's round trip, in seconds: everything the caller sends (its
    // answers, its keys, its telnet replies; not rz's traffic) reaches the
    // door this long after the caller sent it, in the order sent, so that no
    // answer overtakes an earlier one.  The whole trip lies on the way back:
    // the door's bytes arrive as the line speed lets them.  With bps, the
    // bytes take their line time as well.  0: at once.
    double roundTripSeconds = 0;
    // A telnet client, as SyncTERM is over telnet: it opens with its option
    // negotiation (before anything else), wants binary mode both ways,
    // doubles 0xFF in what it sends, takes IAC IAC as one 0xFF and drops
    // the door's telnet commands; rz runs behind the same layer.
    bool telnet = false;
    // With telnet: telnet commands mixed into the middle of every file-query
    // answer (IAC NOP, IAC AYT and a renegotiation of an option refused).
    bool telnetNoise = false;
};

struct SimCaller;  // opaque

// A pseudo-terminal for a door's line: the slave side (the door's, named
// `slavePath`) raw and close-on-exec, the master side for StartSimCaller.
// false when none can be had.
bool OpenCallerLine(int& master, int& slave, std::string& slavePath);

// Takes over an open pseudo-terminal master descriptor and starts serving it
// on a thread of its own.
std::unique_ptr<SimCaller, void (*)(SimCaller*)> StartSimCaller(int masterFd, const CallerProfile& profile);

// Everything the door has sent so far (ZMODEM traffic excluded).
std::string CallerReceived(SimCaller& caller);
// Waits until the bytes received so far contain needle (searching from
// byte offset `from`); returns the offset just past the match, or -1.
long CallerWaitFor(SimCaller& caller, const std::string& needle, double seconds, long from = 0);
// The caller types (the bytes go to the door as they stand).
void CallerSend(SimCaller& caller, const std::string& bytes);
// Closes the master side: the door sees the carrier drop.
void CallerHangUp(SimCaller& caller);
// Bytes that crossed the line so far, as on the wire (ZMODEM and telnet
// included): from the door to the caller and from the caller to the door.
void CallerLineBytes(SimCaller& caller, uint64_t* fromDoor, uint64_t* toDoor);
// With telnet: whether binary mode is agreed in both directions.
bool CallerTelnetBinary(SimCaller& caller);
// Number of ZMODEM transfers rz finished, and the exit codes of each rz run.
std::vector<int> CallerTransfers(SimCaller& caller);
// Waits until `count` rz runs have ended; false on time-out.
bool CallerWaitTransfers(SimCaller& caller, size_t count, double seconds);
