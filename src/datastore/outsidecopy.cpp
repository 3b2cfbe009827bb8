#include "datastore/outsidecopy.h"

#include "datastore/candidatejudge.h"
#include "datastore/filesteps.h"
#include "datastore/welkodatabase.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The bytes of a regular file of at most largestCandidate bytes; false for
// anything larger and for anything that is not a regular file: reading a
// pipe would wait for a writer for ever, a device may never end.
bool readRegularFile(const QString &path, QByteArray *bytes)
{
    // Opening a device may itself do something.
    if (!QFileInfo(path).isFile())
        return false;
    QFile file;
    qint64 size = 0;
#ifdef Q_OS_UNIX
    // Opened without waiting for a writer, and looked at again once open,
    // for a pipe put in the file's place after the look above.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > largestCandidate
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    size = status.st_size;
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestCandidate)
        return false;
    size = file.size();
#endif
    // A read asks for a buffer of the size it is given: the file's size,
    // not the cap's, for a file that holds what it held a moment ago; one
    // that grew meanwhile is read on, one byte past the cap at most.
    QByteArray read = file.read(size + 1);
    while (read.size() <= largestCandidate) {
        const QByteArray more = file.read(qMin<qint64>(1024 * 1024, largestCandidate + 1 - read.size()));
        if (more.isEmpty())
            break;
        read.append(more);
    }
    *bytes = read;
    return bytes->size() <= largestCandidate;
}

// Bytes 18 and 19 of the header, the file format's write and read
// versions, are 2 for a database that keeps a write-ahead log.
bool keepsAWriteAheadLog(const QByteArray &header)
{
    return header.size() >= 20 && header.at(18) == 2 && header.at(19) == 2;
}

} // namespace

QString copyCandidateBeside(const QString &path, const QString &livePath, bool *notReadable)
{
    if (notReadable)
        *notReadable = true;
    // Through a symbolic link (to the live file itself, say) the log that
    // belongs to the file lies beside its target, where SQLite looks for it.
    const QString original = QFileInfo(path).canonicalFilePath();
    QByteArray bytes;
    if (original.isEmpty() || !readRegularFile(original, &bytes) || bytes.isEmpty())
        return QString();
    // A write-ahead log beside the file may hold its latest changes (a file
    // that is still in use, or was copied with its log): it comes along and
    // is folded into the copy. Anything else of that name (a pipe, a link to
    // a device) is no log, and is never read. A file whose header does not
    // say it keeps such a log is whole without one, and a log beside it is
    // another database's, which SQLite would fold in all the same.
    QByteArray log;
    const QString logPath = original + QLatin1String("-wal");
    if (keepsAWriteAheadLog(bytes)) {
        if (QFileInfo::exists(logPath) && !readRegularFile(logPath, &log))
            return QString();
    } else if (QFileInfo::exists(logPath) || QFileInfo(logPath).isSymLink()) {
        qDebug() << "database check: the file keeps no log, the one beside it is not read {" << logPath << "}";
    }
    if (notReadable)
        *notReadable = false;

    const QString copy = writeBeside(livePath, bytes);
    if (copy.isEmpty() || log.isEmpty())
        return copy;
    filesteps::SaveFile file(copy + QLatin1String("-wal"));
    if (filesteps::open(file) && filesteps::write(file, log) && filesteps::commit(file))
        return copy;
    file.cancelWriting();
    removeSqliteFiles(copy);
    return QString();
}

OutsideCopy::OutsideCopy(const QByteArray &bytes, const QString &livePath)
    : live(livePath)
    , copy(writeBeside(livePath, bytes))
{
}

OutsideCopy OutsideCopy::ofFile(const QString &path, const QString &livePath)
{
    OutsideCopy outside;
    outside.live = livePath;
    outside.copy = copyCandidateBeside(path, livePath, &outside.notReadable);
    return outside;
}

OutsideCopy::OutsideCopy(OutsideCopy &&other) noexcept
    : live(other.live)
    , copy(other.copy)
    , notReadable(other.notReadable)
    , usable(other.usable)
{
    other.copy.clear();
}

OutsideCopy::~OutsideCopy()
{
    removePrivateCopy();
}

void OutsideCopy::removePrivateCopy()
{
    if (copy.isEmpty())
        return;
    // What the checks left beside it (a log, the temporary file of its
    // rebuilt self) goes with it; what stays is the next start's to remove.
    const QFileInfo info(copy);
    const QString name = info.fileName();
    const QDir folder = info.dir();
    for (const QString &entry : folder.entryList({name + QLatin1String(".*")}, QDir::Files | QDir::Hidden | QDir::System))
        if (filesteps::nameReplacedBy(entry) == name)
            removeSqliteFiles(folder.filePath(entry));
    removeSqliteFiles(copy);
    copy.clear();
}

CandidateCheck OutsideCopy::judge(CandidateUse use)
{
    usable = false;
    if (copy.isEmpty())
        return CandidateCheck::NotWritten;
    const CandidateCheck verdict = judgeCandidate(copy, use);
    usable = verdict == CandidateCheck::Usable;
    return verdict;
}

OutsideCopy::Placement OutsideCopy::place(WelkoDatabase *store, const QString &keptPath,
                                          const std::function<void()> &beforeReplacing)
{
    Placement placement;
    if (!usable || copy.isEmpty())
        return placement;
    if (store)
        store->closeDatabase();
    if (beforeReplacing)
        beforeReplacing();
    placement.copy = placeDatabaseCopy(copy, live, keptPath, &placement.keptLive);
    // Placed, the copy is the live file; not placed, placeDatabaseCopy has
    // removed it.
    copy.clear();
    if (!store)
        placement.open = PlacedOpen::Opened;
    else if (placement.copy == CopyPlacement::Placed)
        placement.open = openPlacedCopy(*store, live, keptPath, placement.keptLive);
    else
        placement.open = store->initializeDatabase() ? PlacedOpen::Opened : PlacedOpen::Failed;
    return placement;
}

PlacedOpen openPlacedCopy(WelkoDatabase &store, const QString &livePath, const QString &keptPath,
                          bool keptByThisPlacement)
{
    if (store.initializeDatabase() && !store.clearedOnLastOpen())
        return PlacedOpen::Opened;
    if (!keptByThisPlacement) {
        qWarning() << "the placed database did not open as it is, and no earlier one was kept {" << livePath << "}";
        return PlacedOpen::Failed;
    }
    // Whatever the copy did to the store, the teacher's own database was
    // kept beside it and goes back.
    qWarning() << "the placed database did not open as it is, the previous one goes back {" << keptPath << "}";
    store.closeDatabase();
    QFile kept(keptPath);
    const QByteArray previous = kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray();
    kept.close();
    if (!previous.isEmpty() && saveDatabaseFile(livePath, previous) && store.initializeDatabase()
        && !store.clearedOnLastOpen())
        return PlacedOpen::RolledBack;
    return PlacedOpen::Failed;
}
