/*
 * Names bench hosts and builds the `ip netns exec` arguments that run a program on one of them.
 * Scoped objects make file writes fail: a file-size limit, a read-only bind mount, and a small
 * tmpfs, with the two mounts made in a mount namespace the process unshares once. Each object
 * tries its setup in its constructor, reports through isActive whether it took, and its destructor
 * undoes what was made. Also holds file, memory and environment helpers, wrapper scripts that
 * delay the copy checker, and a timer that measures stalls of the event loop.
 */
#include "testsupport.h"

#include <QByteArray>
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QProcessEnvironment>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif
#ifdef Q_OS_LINUX
#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace testsupport {

QString toolPath(const QString &name)
{
    return QStringLiteral(CONSOLE_BINARY_DIR "/tools/") + name;
}

int benchHostCount()
{
    // Zero when the variable is unset or is not a number.
    return qEnvironmentVariableIntValue("TESTBENCH_HOSTS");
}

QString benchNetns(int host)
{
    return qEnvironmentVariable(QStringLiteral("TESTBENCH_NETNS_%1").arg(host).toLatin1().constData());
}

QHostAddress benchAddress(int host)
{
    return QHostAddress(QStringLiteral("192.0.2.%1").arg(host));
}

QStringList onBenchHost(int host, const QString &program, const QStringList &args)
{
    return QStringList{QStringLiteral("netns"), QStringLiteral("exec"), benchNetns(host), program} + args;
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
#ifdef Q_OS_UNIX
    // With the signal ignored, a write past the limit fails with an error instead of ending the
    // process; the signal stays ignored after the object is gone.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    previousSoft = limit.rlim_cur;
    // Only the soft limit changes, and the hard one stays, so the destructor can raise the soft
    // limit back.
    limit.rlim_cur = rlim_t(bytes);
    active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
#else
    Q_UNUSED(bytes)
#endif
}

FileSizeLimit::~FileSizeLimit()
{
#ifdef Q_OS_UNIX
    if (!active)
        return;
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(previousSoft);
    setrlimit(RLIMIT_FSIZE, &limit);
#endif
}

#ifdef Q_OS_LINUX
namespace {

// Mounts made after this stay in this process: nothing of them reaches the
// machine's own mount table.
bool inPrivateMountNamespace()
{
    // Static, so the namespace is made once per process and shared by every later object;
    // recursive private propagation keeps later mounts out of the parent namespace.
    static const bool privateMounts =
        unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return privateMounts;
}

} // namespace
#endif

ReadOnlyFolder::ReadOnlyFolder(const QString &path)
{
#ifdef Q_OS_LINUX
    if (!inPrivateMountNamespace())
        return;
    const QByteArray folder = QFile::encodeName(path);
    // A bind mount of the folder onto itself, followed by a remount of that bind as read-only,
    // since the first bind call does not apply the read-only flag.
    if (mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) != 0)
        return;
    // Recorded as soon as the bind exists, so the destructor still unmounts it if the read-only
    // step fails.
    mounted = folder;
    if (mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return;
    // Whether it binds this process too.
    const QByteArray probe = folder + "/.write-probe";
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    // If a probe file can be created, the folder is not read-only for this process, so active
    // stays false and the probe is removed.
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.constData());
        return;
    }
    // Any failure other than a read-only file system also leaves active false.
    active = errno == EROFS;
#else
    Q_UNUSED(path)
#endif
}

ReadOnlyFolder::~ReadOnlyFolder()
{
#ifdef Q_OS_LINUX
    if (!mounted.isEmpty())
        umount2(mounted.constData(), MNT_DETACH);
#endif
}

SmallDisk::SmallDisk(const QString &path, qint64 bytes)
    : filler(path + QStringLiteral("/filler"))
{
#ifdef Q_OS_LINUX
    if (!inPrivateMountNamespace())
        return;
    const QByteArray folder = QFile::encodeName(path);
    // For example, 65536 bytes gives "size=65536,mode=0755".
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (mount("smalldisk", folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
        return;
    mounted = folder;
    active = true;
#else
    Q_UNUSED(path)
    Q_UNUSED(bytes)
#endif
}

SmallDisk::~SmallDisk()
{
#ifdef Q_OS_LINUX
    if (!mounted.isEmpty())
        umount2(mounted.constData(), MNT_DETACH);
#endif
}

bool SmallDisk::fill()
{
#ifdef Q_OS_LINUX
    if (!active)
        return false;
    const QByteArray name = QFile::encodeName(filler);
    // O_APPEND, so a second fill after makeRoom(bytes) adds to what is left instead of writing
    // over it.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return false;
    // Down to the last block: the file system hands out whole pages.
    static const char block[4096] = {};
    bool full = false;
    while (!full) {
        const ssize_t written = ::write(fd, block, sizeof block);
        // Writes until the file system reports no space; a short write only makes the loop try
        // again, and any other error ends it with false.
        full = written < 0 && errno == ENOSPC;
        if (written < 0 && !full)
            break;
    }
    ::close(fd);
    return full;
#else
    return false;
#endif
}

bool SmallDisk::makeRoom()
{
    // Deleting the filler frees everything fill() took; false when there is no filler.
    return QFile::remove(filler);
}

bool SmallDisk::makeRoom(qint64 bytes)
{
    QFile file(filler);
    // Shrinks the filler from its end, never below zero: 12288 bytes less 5000 leaves 7288.
    return file.exists() && file.resize(qMax<qint64>(0, file.size() - bytes));
}

bool onlyPrivateAddresses()
{
    // Loopback and link-local addresses pass; any other address passes only when it is IPv4 on the
    // bench's /24, so a single IPv6 global address makes this false.
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.isLoopback() || a.isLinkLocal())
            continue;
        if (a.protocol() == QAbstractSocket::IPv4Protocol && (a.toIPv4Address() >> 8) == 0xC00002u)
            continue;
        return false;
    }
    return true;
}

bool usePrivateHome(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    for (const char *var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(var, QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(var)));
    return true;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncates first; true only when one write takes every byte.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void lightenSanitizerOf(QProcess &process)
{
    // Returns before the environment is touched, so without the sanitizer the child inherits the
    // environment unchanged.
    if (!underAddressSanitizer)
        return;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QStringList options =
        environment.value(QStringLiteral("ASAN_OPTIONS")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Appended after the inherited options, which are all kept.
    options << QStringLiteral("fast_unwind_on_malloc=1") << QStringLiteral("detect_leaks=0");
    environment.insert(QStringLiteral("ASAN_OPTIONS"), options.join(QLatin1Char(':')));
    process.setProcessEnvironment(environment);
}

namespace {

// A program in folder that waits as `wait` (shell) says, then checks a copy
// as the one built beside the console does.
QString waitingCandidateChecker(const QString &folder, const QString &name, const QByteArray &wait)
{
    const QString path = folder + QLatin1Char('/') + name;
    // exec: the checker keeps the shell's place as the console's child.
    const QByteArray script = "#!/bin/sh\n" + wait + "\nexec '" CONSOLE_BINARY_DIR "/tarvo-ondrix5-check' \"$@\"\n";
    if (!writeFile(path, script))
        return QString();
    // Owner read, write and execute only, so the script can be run directly.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

QString slowCandidateChecker(const QString &folder, double seconds)
{
    return waitingCandidateChecker(folder, QStringLiteral("slow-checker.sh"), "sleep " + QByteArray::number(seconds));
}

QString gatedCandidateChecker(const QString &folder, const QString &gate)
{
    // Checks every 50 ms until the gate file exists; the gate path sits in single quotes inside
    // the script.
    return waitingCandidateChecker(folder, QStringLiteral("gated-checker.sh"),
                                   "while [ ! -e '" + gate.toUtf8() + "' ]; do sleep 0.05; done");
}

EventLoopGaps::EventLoopGaps()
{
    clock.start();
    // The lambda captures this, so the object must stay at one address while its timer runs.
    QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    timer.start(20);
}

void EventLoopGaps::tick()
{
    const qint64 now = clock.elapsed();
    // The first tick measures from the clock's start, since last begins at 0.
    longest = qMax(longest, now - last);
    last = now;
}

qint64 EventLoopGaps::longestMs()
{
    // Ticks once more, so a stall still going on now counts too: with the last tick at 100 ms and
    // a call at 450 ms, the longest gap is at least 350.
    tick();
    return longest;
}

} // namespace testsupport
