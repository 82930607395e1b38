// The icon scan: for each icon of the chosen door, ask the caller's terminal
// whether it has the file, judge its size and date, then get the missing
// ones to the caller.  One icon at a time; with quick replies the queries
// of many icons are on their way at once, and the caller sees the same
// scene drawn icon by icon.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <set>
#include <string>

#include "callerlink.h"
#include "calllog.h"
#include "faults.h"
#include "platform.h"
#include "rip.h"
#include "scan.h"
#include "screens.h"
#include "session.h"
#include "toolbox.h"

// With quick replies every answer ends with a carriage return, so answers
// can be told apart as they arrive: the answers taken so far, oldest first,
// and the one still coming.
struct AnswerStream {
    std::deque<std::string> answers;
    std::string partial;
    bool abandoned = false;    // "#" from either side
    int64_t lastArrival = 0;   // MonotonicMilliseconds when bytes last came
};

// What one scan holds besides the session facts.
struct ScanState {
    RecordFile scanCopy;
    IconList list;  // the scan copy as read at the start; statuses kept here too
    TextFile sendList;
    int16_t sendableCount = 0;
    bool qmodem = false;
    ReplyFieldSlots replyFields;  // not emptied between icons
    AnswerStream stream;          // with quick replies
};

static bool SlowLine() { return Session.ConnectSpeedText == "2400"; }

// The sysop's setting for terminals that answer an absent file at once with
// "0" and a carriage return: such a reply then ends the wait, instead of the
// wait running its whole limit for every icon the caller lacks.
static bool QuickReplies() {
    const char* setting = std::getenv("TALVIRE_QUICK_REPLIES");
    return setting != nullptr && std::string(setting) == "Y";
}

void CutReplyFields(const std::string& reply, ReplyFieldSlots& fields) {
    int position = 1;
    for (int slot = 1; slot <= ReplyFieldCount; slot++) {
        fields[slot] = NextWord(position, reply, ".");
        if (fields[slot].empty()) break;
    }
}

static void CloseScanFiles(ScanState& scan) {
    if (scan.scanCopy.fd >= 0) CloseRecordFile(scan.scanCopy);
    if (scan.sendList.fd >= 0) CloseTextFile(scan.sendList);
    scan.scanCopy.fd = -1;
    scan.sendList.fd = -1;
}

// The end of every scan that returns: nothing of it stays on disk.
static void EndScan(ScanState& scan) {
    CloseScanFiles(scan);
    RemoveTempFiles();
}

static void ReportCopyFailure(const CopyResult& copy) {
    ConsolePrintLine(" Error! While Creating tempFile (Copy) [ " + SignedNumberForm(copy.errorNumber) + " ]");
    if (copy.indicator == 1) ConsolePrintLine(" Error Prossessing " + Session.IconListFile);
    if (copy.indicator == 2) ConsolePrintLine(" Error Prossessing " + Session.ScanCopyName);
}

// Setting up: the temporary files, RIP on, the total.  False when the icon
// list holds no icons (the scan is then over).
static bool SetUpScan(ScanState& scan) {
    scan.sendableCount = 0;
    scan.qmodem = false;
    MakeTempFileNames();
    CopyResult copy = CopyFile(Session.IconListFile, Session.ScanCopyName, 1024);
    if (!copy.ok) {
        ReportCopyFailure(copy);
        TickDelay(24);
    }
    TransmitText(Session.LineEnd + Session.Esc + "[2!" + Session.LineEnd);
    scan.qmodem = Session.TerminalSoftware.find("QM") != std::string::npos;

    OpenRecordFile(scan.scanCopy, Session.ScanCopyName, IconRecordLength, RecordAccess::ReadWrite, LocScan);
    std::string bytes;
    if (int error = ReadFileBytes(Session.ScanCopyName, bytes)) RaiseError(error, LocScan);
    scan.list = IconListFromBytes(bytes);
    int32_t records = static_cast<int32_t>(std::min<size_t>(scan.list.icons.size(), MostIconsScanned));
    Session.IconTotal = static_cast<int16_t>(records);
    if (Session.IconTotal == 0) {
        CloseScanFiles(scan);
        ConsoleBell();
        ConsolePrintLine(" There are no icons in your " + Session.IconListFile + " file!");
        return false;
    }
    Session.IconTotalText = DecimalText(Session.IconTotal);
    TransmitText(Session.LineEnd + "!|Y00000100|1B00000200M801010F0F080700000F07000000|1U6S1J8E1U0000<>" +
                 Session.IconTotalText + "<>" + Session.LineEnd);
    TickDelay(SlowLine() ? 74 : 20);
    DrawLocalStatusBox();
    ShowIconCap(scan.list.icons.size());
    return true;
}

// Waits for the terminal's reply to one file query.  Each round takes at
// most one received character, so that a "#" typed on either side is seen
// at once; a round that found nothing to take sleeps until the line or the
// keyboard has something, or the clock reaches its next whole second.
ReplyOutcome WaitForReply(std::string& reply) {
    int32_t start = SecondsOfDayNow();
    int32_t limit = SlowLine() ? 4 : 1;
    bool quick = QuickReplies();
    reply.clear();
    for (;;) {
        int32_t now = SecondsOfDayNow();
        bool tookOne = false;
        if (InputWaiting()) {
            char c = static_cast<char>(ReadInputChar());
            tookOne = true;
            // Terminals that end their reply with CR LF leave the LF behind
            // after the wait is over; it belongs to the previous reply.  A
            // telnet client in binary mode that ends it with CR NUL leaves a
            // NUL, which no reply holds.
            if (c != '\0' && !(c == '\n' && reply.empty())) reply += c;
        }
        CheckCarrier();
        std::string key = ConsolePollKey();
        if (key == "#" || reply.find('#') != std::string::npos) return ReplyOutcome::Abandoned;
        if (!reply.empty() && reply.back() == '\r' && reply.front() == '1') return ReplyOutcome::Answered;
        if (quick && !reply.empty() && reply.back() == '\r') return ReplyOutcome::NotAnswered;
        if (SecondsSince(start, now) > limit) return ReplyOutcome::NotAnswered;
        if (!tookOne) WaitForActivity(MillisecondsUntilNextSecond());
    }
}

static void ShowFoundMarks(int foundColour, int missingColour) {
    ConsoleColour(foundColour, 1);
    ConsoleLocate(13, 11);
    ConsolePrint("FOUND");
    ConsoleColour(missingColour, 1);
    ConsoleLocate(13, 24);
    ConsolePrint("MISSING");
}

// Judges one icon from its reply; gives its status for the scan copy.
static int16_t JudgeIcon(ScanState& scan, bool answered, const std::string& reply,
                         const IconRecord& record, int32_t recordDate) {
    if (!answered) {
        ShowFoundMarks(8, 12);
        ShowScanResult(0, 0);
        return 0;
    }
    ShowFoundMarks(10, 8);
    CheckCarrier();
    CutReplyFields(reply, scan.replyFields);
    int16_t sizeMatch = ReadNumber(scan.replyFields[2]) == static_cast<double>(record.size) ? 1 : 0;
    int16_t dateMatch = DateValue(scan.replyFields[3]) == recordDate ? 1 : 0;
    ShowScanResult(sizeMatch, dateMatch);
    return (sizeMatch == 1 && dateMatch == 1) ? -1 : 0;
}

// The name as the caller's status scene shows it: a control character
// would end the RIPscrip line, and "|" begin another command, so each
// shows as "?".
static std::string ShownName(std::string name) {
    for (char& c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127 || u == '|') c = '?';
    }
    return name;
}

// The query that asks the caller's terminal for one file.
static std::string FileQuery(const std::string& name) {
    return Session.LineEnd + "!|1F030000" + name + Session.LineEnd;
}

// The icon's name on the console and the "Scanning Icon:" plate over the
// "Scanning:" label of the caller's status scene.
static void ShowIconBeingScanned(const std::string& name) {
    ConsoleColour(13, 1);
    ConsoleLocate(12, 22);
    ConsolePrint(std::string(12, ' '));
    ConsoleLocate(12, 22);
    ConsolePrint(name);
    TransmitText("!|1B00000200M801000F080F0700000407000000" + Session.LineEnd);
    TransmitText("!|1U8M2PGY370000<>Scanning Icon:  " + ShownName(name) + "<>|#|#|#" + Session.LineEnd);
}

// Icon k judged from its reply, kept in the scan copy, and the progress
// shown.
static void ShowIconJudged(ScanState& scan, int32_t k, bool answered, const std::string& reply) {
    IconRecord& record = scan.list.icons[k - 1];
    record.status = JudgeIcon(scan, answered, reply, record, RecordDateValue(record));
    WriteRecord(scan.scanCopy, k, IconRecordToBytes(record), LocScan);
    DrawProgressBar(static_cast<int16_t>(k), 0, Session.IconTotal);
    ConsoleLocate(10, 36);
    if (scan.qmodem) TickDelay(10);
}

static std::string IconName(const ScanState& scan, int32_t k) { return TrimTrailingSpaces(scan.list.icons[k - 1].name); }

// One icon at a time: its query, the wait for its reply, its judgement.
// Each icon's lines reach the line in one write with the query, and its
// results with the next icon's lines.
static bool AskOneAtATime(ScanState& scan) {
    std::string reply;
    HoldTransmissions();
    for (int32_t k = 1; k <= Session.IconTotal; k++) {
        CheckCarrier();
        std::string name = IconName(scan, k);
        ShowIconBeingScanned(name);
        ReplyOutcome outcome = ReplyOutcome::NotAnswered;
        if (IsPlainFileName(name)) {
            TransmitText(FileQuery(name));
            ReleaseTransmissions();
            outcome = WaitForReply(reply);
            HoldTransmissions();
        }
        if (outcome == ReplyOutcome::Abandoned) {
            ReleaseTransmissions();
            return false;
        }
        ShowIconJudged(scan, k, outcome == ReplyOutcome::Answered, reply);
    }
    ReleaseTransmissions();
    return true;
}

// ------------------------------------------------ queries in flight
// With quick replies the queries of many icons are on their way at once and
// the terminal answers them in the order it was asked, so the scan waits
// one round trip for a batch instead of one per icon.  A query the terminal
// leaves unanswered would hand every later answer to the icon before it;
// so a batch is drawn only once all its answers are in, and a batch that
// stays short is asked again one icon at a time.

// The most queries in flight: as many as SyncTERM was seen to answer in one
// write, in order and every answer right.
constexpr int32_t QueriesInFlight = 300;
// How long past the moment its last query can have reached the caller
// (LineBacklogMilliseconds), and past the last bytes that came, a batch
// waits for answers still missing: a round trip and a terminal seconds late.
constexpr int64_t SilenceLimitMilliseconds = 5000;

// The icons first to last, and how many of them were asked (a name that is
// not a plain file name is never asked, as one at a time).
struct QueryBatch {
    int32_t first = 1, last = 0;
    int32_t asked = 0;
    int64_t answersDueBy = 0;  // the silence limit counts from here
};

// One received character: NUL is dropped, and an LF that follows an answer
// (CR LF) too; a carriage return ends the answer; "#" abandons the scan.
static void TakeAnswerCharacter(AnswerStream& stream, char c) {
    if (c == '\0' || (c == '\n' && stream.partial.empty())) return;
    stream.partial += c;
    if (c == '#') stream.abandoned = true;
    if (c != '\r') return;
    stream.answers.push_back(stream.partial);
    stream.partial.clear();
}

// Everything the line holds, and a "#" from the sysop's keyboard.
static void TakeArrivedAnswers(AnswerStream& stream) {
    CheckCarrier();
    bool arrived = false;
    while (!stream.abandoned && InputWaiting() != 0) {
        TakeAnswerCharacter(stream, static_cast<char>(ReadInputChar()));
        arrived = true;
    }
    if (arrived) stream.lastArrival = MonotonicMilliseconds();
    if (ConsolePollKey() == "#") stream.abandoned = true;
}

// Sends, in one write, the queries of the icons from `first` on, at most
// `most` of them.  `owed` answers of the batch before are still to be
// drawn; whatever else has come is no answer to any query (the new ones
// cannot have been answered yet) and is dropped.  Nothing is sent once the
// scan has been abandoned.
static QueryBatch SendQueryBatch(ScanState& scan, int32_t first, int32_t most, size_t owed) {
    QueryBatch batch;
    batch.first = first;
    batch.last = first - 1;
    AnswerStream& stream = scan.stream;
    TakeArrivedAnswers(stream);
    if (stream.abandoned) return batch;
    if (stream.answers.size() > owed) stream.answers.resize(owed);
    stream.partial.clear();
    std::string queries;
    while (batch.last < Session.IconTotal && batch.asked < most) {
        std::string name = IconName(scan, ++batch.last);
        if (!IsPlainFileName(name)) continue;
        queries += FileQuery(name);
        batch.asked++;
    }
    TransmitText(queries);
    batch.answersDueBy = MonotonicMilliseconds() + LineBacklogMilliseconds();
    return batch;
}

enum class BatchOutcome { Complete, Short, Abandoned };

// Waits until the batch's answers are all in, or until the silence limit
// has passed both the moment its last query can have reached the caller
// and the last bytes that came.
static BatchOutcome AwaitBatchAnswers(ScanState& scan, const QueryBatch& batch) {
    AnswerStream& stream = scan.stream;
    for (;;) {
        TakeArrivedAnswers(stream);
        if (stream.abandoned) return BatchOutcome::Abandoned;
        if (stream.answers.size() >= static_cast<size_t>(batch.asked)) return BatchOutcome::Complete;
        int64_t deadline = std::max(batch.answersDueBy, stream.lastArrival) + SilenceLimitMilliseconds;
        int64_t left = deadline - MonotonicMilliseconds();
        if (left <= 0) return BatchOutcome::Short;
        WaitForActivity(static_cast<int>(std::min<int64_t>(left, 60000)));
    }
}

// Draws the batch's icons in order, each from its own answer (answered:
// the batch's answers are the stream's first), each icon's lines in one
// write; between icons whatever has come is taken in, so that a "#" ends
// the scan at once.
static bool DrawBatch(ScanState& scan, const QueryBatch& batch, bool answered) {
    AnswerStream& stream = scan.stream;
    for (int32_t k = batch.first; k <= batch.last; k++) {
        TakeArrivedAnswers(stream);
        if (stream.abandoned) return false;
        std::string name = IconName(scan, k);
        std::string reply;
        if (answered && IsPlainFileName(name)) {
            reply = stream.answers.front();
            stream.answers.pop_front();
        }
        HoldTransmissions();
        ShowIconBeingScanned(name);
        ShowIconJudged(scan, k, !reply.empty() && reply.front() == '1', reply);
        ReleaseTransmissions();
    }
    return true;
}

// Pass one with queries in flight.  A batch whose answers are all in is
// drawn while the next batch's queries are on their way.  A batch that
// stays short, though answers came, is asked again one icon at a time: its
// silent icon then counts as not answered, and every other icon is judged
// by its own answer.  A batch that no answer at all came for is not
// answered, icon by icon.
static bool AskInBatches(ScanState& scan) {
    int32_t oneByOneUntil = 0;  // the last icon of a short batch asked again
    auto most = [&oneByOneUntil](int32_t first) { return first <= oneByOneUntil ? 1 : QueriesInFlight; };
    QueryBatch batch = SendQueryBatch(scan, 1, most(1), 0);
    while (!scan.stream.abandoned && batch.first <= Session.IconTotal) {
        BatchOutcome outcome = AwaitBatchAnswers(scan, batch);
        if (outcome == BatchOutcome::Abandoned) return false;
        bool silent = scan.stream.answers.empty() && scan.stream.partial.empty();
        if (outcome == BatchOutcome::Short && batch.asked > 1 && !silent) {
            scan.stream.answers.clear();
            oneByOneUntil = batch.last;
            batch = SendQueryBatch(scan, batch.first, 1, 0);
            continue;
        }
        bool answered = outcome == BatchOutcome::Complete;
        if (!answered) scan.stream.answers.clear();
        QueryBatch next = SendQueryBatch(scan, batch.last + 1, most(batch.last + 1), answered ? batch.asked : 0);
        if (scan.stream.abandoned || !DrawBatch(scan, batch, answered)) return false;
        batch = next;
    }
    return !scan.stream.abandoned;
}

// Pass one: every icon asked for and judged.  False when the scan was
// abandoned with "#".  A name that is not a plain file name is never asked
// for: it would make the terminal look outside its icons directory, or
// carry commands of its own; it counts as an icon the caller lacks.
static bool AskForEveryIcon(ScanState& scan) { return QuickReplies() ? AskInBatches(scan) : AskOneAtATime(scan); }

// Pass two: the failed icons that the working icons directory holds go into
// the send list.  The outside programs that read it run on this system, so
// each line is the icon's host name as found on disk, made absolute.
static void WriteSendList(ScanState& scan) {
    CreateTextFile(scan.sendList, Session.SendListName, LocScan);
    // A list that names an icon twice still sends it once: an archiver
    // refuses two members of one name.
    std::set<std::string> listed;
    for (int32_t k = 1; k <= Session.IconTotal; k++) {
        const IconRecord& record = scan.list.icons[k - 1];
        if (record.status != 0) continue;
        std::string name = TrimTrailingSpaces(record.name);
        std::string path = Session.IconDir + "\\" + name;
        if (IsPlainFileName(name) && FileExists(path)) {
            std::string hostName = AbsoluteHostPath(path);
            if (!listed.insert(hostName).second) continue;
            scan.sendableCount++;
            WriteTextLine(scan.sendList, hostName, LocScan);
        } else {
            ConsoleColour(12, 0);
            ConsolePrintLine(" " + name + "  NOT found in... ");
            ConsolePrintLine(" ...Working Icons Directory (" + Session.IconDir + "\\" + ")!!");
            ConsoleColour(7, 0);
        }
    }
    CloseScanFiles(scan);
}

// Delivery: few missing icons go at once, one by one; more let the caller
// choose.
static void DeliverMissingIcons(ScanState& scan) {
    if (scan.sendableCount == 0) {
        ShowAllPresentScreen();
        return;
    }
    if (Session.MissingCount <= Session.AskLimit) {
        DeliverIcons("C");
        return;
    }
    ShowMissingChoices();
    std::string key;
    do {
        key = GetKey();
    } while (key != "Z" && key != "C" && key != "S" && key != "A");
    if (key == "A") {
        CloseScanFiles(scan);
        ConsoleColour(7, 0);
        EndSession();
        LogEnd("abort");
        EndProgram();
    }
    DeliverIcons(key);
    if (key == "C") {
        ShowAllPresentScreen();
    } else {
        ShowDecompressScreen();
    }
}

void ScanIcons() {
    ScanState scan;
    if (SetUpScan(scan) && AskForEveryIcon(scan)) {
        WriteSendList(scan);
        LogScanResult(scan.sendableCount);
        DeliverMissingIcons(scan);
    } else {
        LogScanStopped();
    }
    EndScan(scan);
}
