#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace serial {

// What a UUCP lock file (/run/lock/LCK..ttyUSB0) says of the process that took it. It comes
// in four forms: the HDB line of ten columns ("%10d\n": cu, picocom, lockdev, ours before),
// minicom's line with the program and user after the PID ("     12345 minicom bob"), Qt's
// QLockFile with one fact a line (PID, program, host, machine id, boot id), and an old binary
// PID (four bytes, the machine's own int).
struct LockContent {
    long long pid = 0;
    std::string app;    // empty when the file does not say
    std::string host;   // empty: this machine
    std::string bootId; // empty when the file does not say
    std::string user{}; // minicom's form only
};

// The content, or nothing when the file holds no PID in any of the forms (an empty file).
std::optional<LockContent> parseLockFile(std::string_view text);

// What this process writes in the lock it takes: Qt's form, which every other form's reader
// takes too (its first line is the PID), and which Qt programs do not call stale.
std::string lockText(const LockContent& content);

// Whether the process a lock file names still keeps it.
enum class LockHolder {
    Live,      // running here: the lock is in force
    Stale,     // gone (or the machine has restarted since): nothing holds it
    OtherHost, // taken on another machine, which this one cannot ask
    Unknown,   // the file names no process
};

// This machine as a lock file names it: its host name and boot id (empty when unknown).
struct Machine {
    std::string host;
    std::string bootId;
};
Machine thisMachine();

// Stale when the file names this host and its process is gone (kill(pid, 0) says ESRCH) or
// the machine has restarted since. A PID that lives is never taken for stale, even when it now
// runs another program than the file names: a lock removed wrongly puts two programs on a line.
LockHolder judgeLock(const std::optional<LockContent>& content, const Machine& here);

// A lock file as found when a port would not open.
struct LockFile {
    std::string path;
    std::string owner; // the user the file belongs to (a name, else the uid)
    std::optional<LockContent> content;
    LockHolder holder = LockHolder::Unknown;
    std::string unreadable; // why the file could not be opened (another user's, mode 0600)
    std::string running{};  // what the PID runs now (/proc/PID/comm), when it lives here
};

// The program a lock's holder is known as: the one the file names, else the one its PID runs.
std::string programOf(const LockFile& lock);

// The folders Qt looks in for lock files, in its order.
const std::vector<std::string>& lockFolders();

// The lock file Qt takes for a device (/dev/ttyUSB0: LCK..ttyUSB0, /dev/pts/5: LCK..pts_5) in
// the first of the folders that has it or may be written; empty when none.
std::string lockFilePath(const std::string& device,
                         const std::vector<std::string>& folders = lockFolders());

// The device's lock file and what it says, or nothing when there is none. Anything but a
// regular file (a FIFO planted there) names no process and is not opened blocking.
std::optional<LockFile> readLockFile(const std::string& device,
                                     const std::vector<std::string>& folders = lockFolders());

// Qt's last resorts when no lock folder may be written (/run/lock read-only under
// ProtectSystem=strict): folders anyone may write, where no other program looks for the lock.
bool inTempFolder(const std::string& lockPath);

// "the program minicom (PID 1234)", or the PID alone when the file names no program.
std::string holderName(const LockContent& content);

// "/run/lock/LCK..ttyUSB0 (owner bob), which names the program minicom (PID 1234)"; for a lock
// of another host "... (PID 1234) on the host vm2"; the program its PID runs when the file
// names none ("names the process PID 1234, which runs picocom").
std::string describeLock(const LockFile& lock);

// Outcome of taking a lock file: taken, or the lock that was there first (O_EXCL lost a race),
// or why the folder refused it.
struct TakenLock {
    bool taken = false;
    std::optional<LockFile> other;
    std::string error;
};

// Takes the lock file at `path` for this process, whole or not at all: the text goes into a
// file of its own first, which is then linked to the name, so that no reader ever sees a
// half-written lock.
TakenLock takeLockFile(const std::string& path, const LockContent& content);

// Removes the lock at `path` if it still names `pid`: never another program's.
void releaseLockFile(const std::string& path, long long pid);

// This process as it names itself in its locks.
LockContent ownLock();

} // namespace serial
