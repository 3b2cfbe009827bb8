#include "datastore/databasefiles.h"

#include "datastore/filesteps.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include <sqlite3.h>

namespace {

bool present(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The companions that hold data of their file; the shared-memory index is
// rebuilt from the log and never needs keeping.
const char *const loggingCompanions[] = {"-wal", "-journal"};

// Every companion a database file may have.
const char *const companions[] = {"-shm", "-wal", "-journal"};

bool removeCompanions(const QString &path)
{
    return removeFileIfPresent(path + QLatin1String("-shm")) && removeFileIfPresent(path + QLatin1String("-wal"))
        && removeFileIfPresent(path + QLatin1String("-journal"));
}

// A log or journal that still holds pages of the file belongs to it: it is
// folded into the file by opening and closing it once, so that the file alone
// is the whole database and nothing stale is left to be replayed into the
// file that takes its name.
bool settle(const QString &path)
{
    if (!hasPendingLog(path))
        return true;
    if (!filesteps::begin(filesteps::Step::Write, path))
        return false;
    sqlite3 *handle = nullptr;
    if (sqlite3_open_v2(sqliteFileName(path).constData(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    return !hasPendingLog(path);
}

// Keeps the live database as keptPath and leaves the live file alone at its
// name, without companions, ready to be replaced.
bool keepAside(const QString &livePath, const QString &keptPath)
{
    if (!settle(livePath)) {
        qWarning() << "the live database still has a log beside it {" << livePath << "}";
        return false;
    }
    QFile live(livePath);
    if (!live.open(QIODevice::ReadOnly)) {
        qWarning() << "could not read the live database {" << livePath << "}";
        return false;
    }
    const QByteArray bytes = live.readAll();
    live.close();
    if (!saveDatabaseFile(keptPath, bytes)) {
        qWarning() << "could not keep the previous database as {" << keptPath << "}";
        return false;
    }
    return removeCompanions(livePath);
}

// What a copy of the live database is written into before it becomes bytes.
sqlite3 *openMemoryDatabase(int pageSize)
{
    sqlite3 *memory = nullptr;
    if (sqlite3_open_v2(":memory:", &memory, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(memory);
        return nullptr;
    }
    // SQLite copies into memory only at the source's own page size.
    const QByteArray pragma = "PRAGMA page_size = " + QByteArray::number(pageSize) + ';';
    sqlite3_exec(memory, pragma.constData(), nullptr, nullptr, nullptr);
    return memory;
}

int pageSizeOf(sqlite3 *db)
{
    sqlite3_stmt *q = nullptr;
    int size = 4096;
    if (sqlite3_prepare_v2(db, "PRAGMA main.page_size;", -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
        size = sqlite3_column_int(q, 0);
    sqlite3_finalize(q);
    return size;
}

// Whether fileName is the temporary file of one of names, or lies beside
// one as its companion, or is the temporary file through which such a
// companion was being written.
bool isLeftover(const QString &fileName, const QStringList &names)
{
    const QString replaced = filesteps::nameReplacedBy(fileName);
    if (!replaced.isEmpty())
        return names.contains(replaced) || isLeftover(replaced, names);
    for (const char *companion : companions) {
        if (fileName.endsWith(QLatin1String(companion)))
            return isLeftover(fileName.left(fileName.size() - int(qstrlen(companion))), names);
    }
    return false;
}

// ".db" of "name.db"; empty for a name without a suffix.
QString suffixOf(const QFileInfo &info)
{
    return info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
}

DatedNameClock datedNameClock = nullptr;

// What the dated names of a file kept aside begin with: "name-old" of
// "name.db".
QString keptAsideBase(const QFileInfo &info)
{
    return info.completeBaseName() + QLatin1String("-old");
}

// "<base>-<date>-<time><suffix>" in folder, to the second, with "-2", "-3",
// ... before the suffix when that name, or a log of a database of that name,
// is there.
QString datedName(const QDir &folder, const QString &base, const QString &suffix)
{
    const QDateTime now = datedNameClock ? datedNameClock() : QDateTime::currentDateTime();
    const QString stem = folder.filePath(base + QLatin1Char('-') + now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString name = stem + suffix;
    for (int n = 2; present(name) || present(name + QLatin1String("-wal"))
                    || present(name + QLatin1String("-journal"));
         ++n)
        name = stem + QLatin1Char('-') + QString::number(n) + suffix;
    return name;
}

// Whether fileName is one datedName gives for base and suffix.
bool isDatedName(const QString &fileName, const QString &base, const QString &suffix)
{
    const QRegularExpression dated(QStringLiteral("\\A") + QRegularExpression::escape(base)
                                   + QStringLiteral("-[0-9]{8}-[0-9]{6}(-[0-9]+)?")
                                   + QRegularExpression::escape(suffix) + QStringLiteral("\\z"));
    return dated.match(fileName).hasMatch();
}

} // namespace

QByteArray sqliteFileName(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();  // SQLite turns UTF-8 names into wide ones itself
#else
    return QFile::encodeName(path);
#endif
}

bool removeFileIfPresent(const QString &path)
{
    if (filesteps::remove(path))
        return true;
    qWarning() << "failed to remove file {" << path << "}";
    return false;
}

bool removeSqliteFiles(const QString &path)
{
    return removeCompanions(path) && removeFileIfPresent(path);
}

QString keptAsideName(const QString &path)
{
    const QFileInfo info(path);
    return datedName(info.dir(), keptAsideBase(info), suffixOf(info));
}

bool isKeptAsideName(const QString &fileName, const QString &path)
{
    const QFileInfo info(path);
    return isDatedName(fileName, keptAsideBase(info), suffixOf(info));
}

QString keepCopyAside(const QString &path)
{
    if (!settle(path)) {
        qWarning() << "the database still has a log beside it {" << path << "}";
        return QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "could not read the database {" << path << "}";
        return QString();
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const QString aside = keptAsideName(path);
    if (!saveDatabaseFile(aside, bytes)) {
        qWarning() << "could not keep a copy of the database as {" << aside << "}";
        return QString();
    }
    return aside;
}

void setDatedNameClock(DatedNameClock clock)
{
    datedNameClock = clock;
}

KeptBytes keepBytesOnce(const QString &stem, const QByteArray &bytes, const KeepBound &bound)
{
    const QFileInfo info(stem);
    const QDir folder = info.dir();
    const QString base = info.completeBaseName();
    const QString suffix = suffixOf(info);
    KeptBytes result;
    // Only a regular file of a dated name counts as kept: a link's target
    // may go, and a temporary file left by a killed run was never whole.
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !isDatedName(entry.fileName(), base, suffix))
            continue;
        result.keptTogether += entry.size();
        if (entry.size() != bytes.size())
            continue;
        QFile kept(entry.filePath());
        if (kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes) {
            result.path = entry.filePath();
            result.earlier = true;
            return result;
        }
    }
    if (bound.keptAtMost >= 0 && result.keptTogether + bytes.size() > bound.keptAtMost) {
        result.notKept = KeptBytes::NotKept::OverBound;
        return result;
    }
    if (bound.freeAtLeast >= 0) {
        const QStorageInfo disk(folder.absolutePath());
        result.freeSpace = disk.isValid() && disk.isReady() ? disk.bytesAvailable() : -1;
        // A disk that does not say what it has free gets the bytes tried:
        // a write that does not fit fails on its own.
        if (result.freeSpace >= 0 && result.freeSpace - bytes.size() < bound.freeAtLeast) {
            result.notKept = KeptBytes::NotKept::NoRoom;
            return result;
        }
    }
    const QString name = datedName(folder, base, suffix);
    if (!saveDatabaseFile(name, bytes)) {
        qWarning() << "could not keep a file as {" << name << "}";
        result.notKept = KeptBytes::NotKept::NotWritten;
        return result;
    }
    result.path = name;
    return result;
}

bool takeAwayDatabaseFile(const QString &path, bool keepData)
{
    const QFileInfo info(path);
    if (!keepData || !info.isFile() || info.size() == 0)
        return removeSqliteFiles(path);

    if (!removeFileIfPresent(path + QLatin1String("-shm")))
        return false;

    const QString aside = keptAsideName(path);
    QStringList moved;
    for (const char *companion : loggingCompanions) {
        const QString from = path + QLatin1String(companion);
        if (!present(from))
            continue;
        if (!filesteps::rename(from, aside + QLatin1String(companion))) {
            qWarning() << "failed to keep file {" << from << "} aside";
            for (const QString &c : moved)
                filesteps::rename(aside + c, path + c);
            return false;
        }
        moved << QLatin1String(companion);
    }
    if (!filesteps::rename(path, aside)) {
        qWarning() << "failed to keep file {" << path << "} aside";
        for (const QString &c : moved)
            filesteps::rename(aside + c, path + c);
        return false;
    }
    qInfo() << "database initialization: the old database file is kept as {" << aside << "}";
    return true;
}

bool isSameFile(const QString &a, const QString &b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

QByteArray databaseBytes(sqlite3 *source, QString *error)
{
    QByteArray bytes;
    sqlite3 *memory = openMemoryDatabase(pageSizeOf(source));
    if (!memory) {
        if (error)
            *error = QStringLiteral("no memory for the copy");
        return bytes;
    }
    qDebug().nospace() << "Sqlite3 pointer: " << static_cast<void *>(memory);
    if (sqlite3_backup *backup = sqlite3_backup_init(memory, "main", source, "main")) {
        qDebug().nospace() << "Backup datapase pointer: " << static_cast<void *>(backup);
        const int step = sqlite3_backup_step(backup, -1);
        const int finish = sqlite3_backup_finish(backup);
        if (step == SQLITE_DONE && finish == SQLITE_OK) {
            bytes = serializedDatabase(memory);
            if (bytes.isEmpty() && error)
                *error = QStringLiteral("the copy could not be read back");
        } else if (error) {
            *error = QString::fromUtf8(sqlite3_errstr(step == SQLITE_DONE ? finish : step));
        }
    } else if (error) {
        *error = QString::fromUtf8(sqlite3_errmsg(memory));
    }
    sqlite3_close(memory);
    return bytes;
}

QByteArray serializedDatabase(sqlite3 *memory)
{
    QByteArray bytes;
    sqlite3_int64 size = 0;
    if (unsigned char *data = sqlite3_serialize(memory, "main", &size, 0)) {
        bytes = QByteArray(reinterpret_cast<const char *>(data), int(size));
        sqlite3_free(data);
    }
    return bytes;
}

bool hasPendingLog(const QString &path)
{
    const QFileInfo wal(path + QLatin1String("-wal"));
    return (wal.exists() && wal.size() > 0) || present(path + QLatin1String("-journal"));
}

bool commitDatabaseFile(filesteps::SaveFile &file, const QByteArray &bytes)
{
    // Anything beside the old file belongs to it: a journal or log left
    // there would be replayed into the new file the next time it is opened.
    // Through a symbolic link that is beside the link's target, where the
    // new file lands and where SQLite looks for them.
    if (filesteps::write(file, bytes) && filesteps::flush(file) && removeCompanions(file.replacedPath())
        && filesteps::commit(file))
        return true;
    file.cancelWriting();
    return false;
}

bool saveDatabaseFile(const QString &path, const QByteArray &bytes)
{
    filesteps::SaveFile file(path);
    return filesteps::open(file) && commitDatabaseFile(file, bytes);
}

bool removeTemporaryLeftovers(const QString &folder, const QStringList &names)
{
    const QDir dir(folder);
    bool allGone = true;
    // In reverse order of names a file's companions go before the file.
    const QStringList entries =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString &entry : entries) {
        if (!isLeftover(entry, names))
            continue;
        qInfo() << "removing a temporary file left over from an earlier run {" << dir.filePath(entry) << "}";
        allGone = removeFileIfPresent(dir.filePath(entry)) && allGone;
    }
    return allGone;
}

QString writeBeside(const QString &path, const QByteArray &bytes)
{
    QFile file;
    if (!filesteps::createBeside(file, path))
        return QString();
    if (filesteps::write(file, bytes) && filesteps::flush(file) && filesteps::sync(file)) {
        file.close();
        return file.fileName();
    }
    file.close();
    removeFileIfPresent(file.fileName());
    return QString();
}

bool settleDatabaseFile(const QString &path)
{
    return settle(path);
}

CopyPlacement placeDatabaseCopy(const QString &copy, const QString &livePath, const QString &keptPath,
                                bool *keptLive)
{
    if (keptLive)
        *keptLive = false;
    const bool live = present(livePath);
    if (live && !keepAside(livePath, keptPath)) {
        removeSqliteFiles(copy);
        return CopyPlacement::NotKeptAside;
    }
    // A log left where the live file is gone holds pages of a database that
    // is no more; SQLite would replay it into the copy.
    if (!removeCompanions(livePath)) {
        removeSqliteFiles(copy);
        return CopyPlacement::NotReplaced;
    }
    if (!filesteps::rename(copy, livePath)) {
        qWarning() << "could not rename the copy onto {" << livePath << "}";
        removeSqliteFiles(copy);
        return CopyPlacement::NotReplaced;
    }
    if (keptLive)
        *keptLive = live;
    return CopyPlacement::Placed;
}
