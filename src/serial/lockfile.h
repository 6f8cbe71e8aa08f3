#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace serial {

// What a UUCP lock file (/run/lock/LCK..ttyUSB0) says of the process that took it. Qt's
// QLockFile writes one fact a line: the PID, the program's name, the host name, the machine id
// and the boot id; older tools (cu, minicom) write only the PID, often padded with blanks.
struct LockContent {
    long long pid = 0;
    std::string app;    // empty when the file does not say
    std::string host;   // empty: this machine
    std::string bootId; // empty when the file does not say
};

// The content, or nothing when the first line is no PID (a binary lock, an empty file).
std::optional<LockContent> parseLockFile(std::string_view text);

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

// Qt's judgement: stale when the file names this host and its process is gone (kill(pid, 0)
// says ESRCH), its PID now runs another program, or the machine has restarted since.
LockHolder judgeLock(const std::optional<LockContent>& content, const Machine& here);

// A lock file as found when a port would not open.
struct LockFile {
    std::string path;
    std::string owner; // the user the file belongs to (a name, else the uid)
    std::optional<LockContent> content;
    LockHolder holder = LockHolder::Unknown;
    std::string unreadable; // why the file could not be opened (another user's, mode 0600)
};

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

// "/run/lock/LCK..ttyUSB0 (owner bob), which names the program minicom (PID 1234)".
std::string describeLock(const LockFile& lock);

} // namespace serial
