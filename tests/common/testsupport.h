#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QTimer>

class QProcess;

namespace testsupport {

// Where the build put a tool (tools/<name>/ builds into the binary dir's tools/).
QString toolPath(const QString &name);

// The test bench's host k (1-based), when the test runs under HOSTS n.
int benchHostCount();
QString benchNetns(int host);
QHostAddress benchAddress(int host);

// Arguments for QProcess("ip", ...) that run a program on bench host k.
QStringList onBenchHost(int host, const QString &program, const QStringList &args = {});

// True when every address of this machine is loopback, link-local or on the
// test bench (192.0.2.0/24): a program that opens the console's sockets may
// run here without reaching a real network.
bool onlyPrivateAddresses();

// Points HOME and the XDG data, config and cache folders into this folder, so
// that the program touches no user data; false when the folder is not valid.
bool usePrivateHome(const QString &folder);

// The whole file, or false when it cannot be written in full.
bool writeFile(const QString &path, const QByteArray &bytes);
// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);

// A full disk for this process while the object lives: every write that
// would take a file beyond `bytes` fails (the kernel's file-size limit, with
// its signal ignored), so writes fail the way they do on a full disk. Pipes
// and sockets are not affected. Only where the system has the limit; check
// isActive().
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool isActive() const { return active; }

private:
    bool active = false;
    quint64 previousSoft = 0;
};

// A folder that nothing can write in while the object lives, root included
// (root passes over permission bits): the folder is mounted read-only onto
// itself in a mount namespace of this process's own, the way a locked USB
// stick or a read-only share is. Only where the process may make one (Linux,
// with the right to mount); check isActive().
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;
    bool isActive() const { return active; }

private:
    QByteArray mounted;
    bool active = false;
};

// A full disk for everything written in one folder: a file system of its own
// of `bytes` bytes (a tmpfs) is mounted over the folder, in a mount namespace
// of this process's own, while the object lives; what was in the folder is
// out of sight until then. fill() takes every block that is left with a
// file of its own ("filler" in the folder), makeRoom() gives them back. Only
// where the process may mount (Linux, with the right to); check isActive().
class SmallDisk
{
public:
    SmallDisk(const QString &path, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool isActive() const { return active; }
    bool fill();
    bool makeRoom();
    // Frees that many bytes of what fill() took.
    bool makeRoom(qint64 bytes);

private:
    QString filler;
    QByteArray mounted;
    bool active = false;
};

// This process's resident memory in KiB, -1 when the system does not say.
qint64 residentKiB();

// Whether this build runs under AddressSanitizer. Its allocator keeps freed
// blocks in quarantine (up to 256 MiB by default), so resident memory grows
// with the amount freed, not kept; bounds on residentKiB() mean nothing there,
// and its own leak checker takes their place.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif
#else
constexpr bool underAddressSanitizer = false;
#endif

// Under the address sanitizer, a helper process started by `process`
// unwinds only the frame-pointer chain at each allocation and skips the
// leak check: the full unwinding only a leak report needs makes it several
// times slower, and its report is read by nobody. Memory errors still end
// it. Nothing changes in a build without the sanitizer.
void lightenSanitizerOf(QProcess &process);

// A program that checks a copy from outside as the one built beside the
// console does, after waiting `seconds` (for setCandidateChecker): a copy
// that takes that long to judge, whatever it holds. Written into folder;
// empty when it cannot be.
QString slowCandidateChecker(const QString &folder, double seconds);

// The same, waiting until the file gate is there instead: a judging that
// lasts until the test has seen what it waits for, however slow the machine.
QString gatedCandidateChecker(const QString &folder, const QString &gate);

// How long the thread's event loop was held up while the object lives: a
// timer of its own ticks every 20 ms, and the longest time between two
// ticks (or from the start to the first, or from the last to now) is kept.
// What the console's heartbeat timer sees, which ticks in the same loop.
class EventLoopGaps
{
public:
    EventLoopGaps();
    qint64 longestMs();

private:
    void tick();
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

} // namespace testsupport
