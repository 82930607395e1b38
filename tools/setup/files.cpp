// Reading a file whole, replacing one whole, and the sysop's text: what
// the catalogue and the icon lists hold is code page 437; what the sysop
// types and reads is UTF-8.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cp437.h"
#include "platform.h"
#include "setup.h"

// ------------------------------------------------------------- sysop text

// Byte 0 shows as a blank on the PC screen, as byte 32 does; here it needs
// a character of its own.
static const char NulCharacter[] = "\xe2\x90\x80";  // U+2400, the symbol for NUL

static const char* CharacterOf(unsigned char byte) { return byte == 0 ? NulCharacter : Cp437Glyph(byte); }

std::string ShownText(const std::string& stored) {
    std::string shown;
    for (unsigned char c : stored) shown += CharacterOf(c);
    return shown;
}

// The length of the UTF-8 sequence that begins with this byte.
static size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

bool StoredText(const std::string& shown, std::string& stored, std::string& bad) {
    static const std::map<std::string, char> bytes = [] {
        std::map<std::string, char> table;
        for (int b = 255; b >= 0; b--) table[CharacterOf(static_cast<unsigned char>(b))] = static_cast<char>(b);
        return table;
    }();
    stored.clear();
    for (size_t at = 0; at < shown.size();) {
        unsigned char lead = static_cast<unsigned char>(shown[at]);
        size_t length = SequenceLength(lead);
        std::string character = shown.substr(at, length);
        at += length;
        if (lead < 0x80) {
            // Plain ASCII, control characters included, stands for itself.
            stored += static_cast<char>(lead);
            continue;
        }
        auto found = bytes.find(character);
        if (found == bytes.end()) {
            bad = character;
            return false;
        }
        stored += found->second;
    }
    return true;
}

bool IsWholeNumber(const std::string& text) {
    size_t at = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (at >= text.size()) return false;
    for (; at < text.size(); at++)
        if (text[at] < '0' || text[at] > '9') return false;
    return true;
}

int FirstControlByte(const std::string& stored) {
    for (unsigned char c : stored)
        if (c < 32 || c == 127) return c;
    return -1;
}

std::string Quoted(const std::string& stored) { return "\"" + ShownText(stored) + "\""; }

// ------------------------------------------------------------------- files

// Why a name that stands for something else is neither read nor replaced.
static std::string NotAFileReason(FileKind kind) {
    return "it is " + std::string(FileKindText(kind)) + ", not a regular file";
}

bool ReadWholeFile(const std::string& path, std::string& bytes, bool& missing, std::string& reason) {
    bytes.clear();
    missing = false;
    if (path != "-") {
        FileKind kind;
        int failure = ReadHostFileBytes(path, bytes, WholeFileAccess::ReadOnly, kind);
        if (failure == 0) return true;
        missing = failure == ENOENT && kind == FileKind::Missing;
        bool isAFile = kind == FileKind::Missing || kind == FileKind::Regular;
        reason = isAFile ? std::strerror(failure) : NotAFileReason(kind);
        return false;
    }
    // Standard input is whatever the sysop's shell made it: a pipe, a
    // terminal, a file.
    char block[65536];
    for (;;) {
        ssize_t n = read(0, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        bytes.append(block, static_cast<size_t>(n));
    }
}

bool ReadFileOrComplain(const std::string& path, std::string& bytes) {
    bool missing = false;
    std::string reason;
    if (ReadWholeFile(path, bytes, missing, reason)) return true;
    Complain("cannot read " + path + ": " + reason);
    return false;
}

static bool WriteAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

static std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The name mkostemp gives a new file beside `base`: "." base "." and six
// letters or digits.
static bool IsTemporaryNameOf(const std::string& name, const std::string& base) {
    std::string prefix = "." + base + ".";
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t at = prefix.size(); at < name.size(); at++)
        if (!std::isalnum(static_cast<unsigned char>(name[at]))) return false;
    return true;
}

// A write killed before its rename leaves its new file behind, as big as
// the catalogue.  The next write removes those more than a minute old: a
// live write touches its file far more often than that (the final flush
// aside, which a removal cannot harm: the rename then fails and the old
// file stays).
static void RemoveStaleTemporaries(const std::string& directory, const std::string& base) {
    DIR* dir = opendir(directory.c_str());
    if (!dir) return;
    time_t staleBefore = time(nullptr) - 60;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (!IsTemporaryNameOf(name, base)) continue;
        std::string full = directory + "/" + name;
        struct stat st {};
        if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < staleBefore) unlink(full.c_str());
    }
    closedir(dir);
}

// Only a regular file (or nothing yet) is replaced: renaming over a device
// node or a FIFO would destroy it, and over a link to nothing would put a
// file where the link was.
static bool ReplaceableAt(const std::string& path, std::string& reason) {
    FileKind kind = FileKindAt(path);
    if (kind == FileKind::Regular || kind == FileKind::Missing) return true;
    reason = "cannot write " + path + ": " + NotAFileReason(kind) + " (it is unchanged)";
    return false;
}

bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& reason) {
    if (!ReplaceableAt(path, reason)) return false;
    // Through a symbolic link to the file itself, so that the link stays.
    std::string target = path;
    char resolved[PATH_MAX];
    struct stat old {};
    bool existed = stat(path.c_str(), &old) == 0;
    if (existed && realpath(path.c_str(), resolved)) target = resolved;

    std::string directory = DirectoryOf(target);
    std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    RemoveStaleTemporaries(directory, base);
    std::string temporary = directory + "/." + base + ".XXXXXX";
    int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) {
        reason = "cannot make a new file in " + directory + ": " + std::strerror(errno);
        return false;
    }
    mode_t mode;
    if (existed) {
        mode = old.st_mode & 07777;
        // Root editing the BBS's files keeps their owner; for anyone else
        // this fails and the file stays theirs.
        int kept = fchown(fd, old.st_uid, old.st_gid);
        (void)kept;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    // Looked at again: the name may have become something else meanwhile.
    std::string notReplaceable;
    if (ok && !ReplaceableAt(target, notReplaceable)) {
        unlink(temporary.c_str());
        reason = notReplaceable;
        return false;
    }
    if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        reason = "cannot write " + path + ": " + std::strerror(saved) + " (it is unchanged)";
        return false;
    }
    // The new name must reach the disk too.
    int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

std::string CataloguePath(const Options& options) {
    if (!options.catalogue.empty()) return options.catalogue;
    // The name the door opens, found as the door finds it (any case).
    return HostPath(DoorCatalogueName);
}
