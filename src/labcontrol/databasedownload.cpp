#include "labcontrol/databasedownload.h"

#include "datastore/databasefiles.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// What a database file may have beside it that belongs to it.
const char *const companions[] = {"-wal", "-shm", "-journal"};

bool syncToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

bool writeSynced(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return syncToDisk(file);
}

bool copySynced(const QString &from, const QString &to)
{
    QFile source(from);
    QFile target(to);
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    char chunk[64 * 1024];
    for (;;) {
        const qint64 n = source.read(chunk, sizeof chunk);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (target.write(chunk, n) != n)
            return false;
    }
    return syncToDisk(target);
}

bool present(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool removeCompanions(const QString &path)
{
    bool ok = true;
    for (const char *companion : companions)
        ok = removeFileIfPresent(path + QLatin1String(companion)) && ok;
    return ok;
}

// A log or journal that still holds pages of the live file belongs to it: it
// is folded into the file by opening and closing it once, so that the file
// alone is the whole database and nothing stale is left to be replayed into
// the copy that takes its name.
bool settleLiveFile(const QString &path)
{
    const QFileInfo wal(path + QLatin1String("-wal"));
    const bool pending = (wal.exists() && wal.size() > 0) || present(path + QLatin1String("-journal"));
    if (!pending)
        return true;
    sqlite3 *handle = nullptr;
    if (sqlite3_open_v2(sqliteFileName(path).constData(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    const QFileInfo after(path + QLatin1String("-wal"));
    return !(after.exists() && after.size() > 0) && !present(path + QLatin1String("-journal"));
}

constexpr int databaseHeaderSize = 100;

// The header's page size times its page count is the size of the whole
// database. A file that lost its tail still opens, and its quick check may
// even pass, until a read reaches the missing pages.
bool isWholeDatabase(const QByteArray &header, qint64 size)
{
    if (header.size() < databaseHeaderSize)
        return false;
    const auto byte = [&](int at) { return quint32(quint8(header.at(at))); };
    quint32 pageSize = byte(16) << 8 | byte(17);
    if (pageSize == 1)
        pageSize = 65536;
    const quint32 pages = byte(28) << 24 | byte(29) << 16 | byte(30) << 8 | byte(31);
    return pages > 0 && qint64(pageSize) * pages == size;
}

} // namespace

const char *describeDownloadPlacement(DownloadPlacement placement)
{
    switch (placement) {
    case DownloadPlacement::Placed: return "placed";
    case DownloadPlacement::NotADatabase: return "not a database";
    case DownloadPlacement::NotWritten: return "could not be written";
    case DownloadPlacement::NotKeptAside: return "previous file could not be kept";
    case DownloadPlacement::NotReplaced: return "could not be renamed into place";
    }
    return "?";
}

bool isUsableDatabaseFile(const QString &path)
{
    // SQLite takes an empty file for an empty database; as a copy from the
    // unit it would replace every teacher and class with nothing.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(databaseHeaderSize);
    const qint64 size = file.size();
    file.close();
    if (!header.startsWith(QByteArray("SQLite format 3", 16)) || !isWholeDatabase(header, size))
        return false;
    // Immutable: nothing is locked, created or written beside the file.
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
    sqlite3 *handle = nullptr;
    bool usable = false;
    if (sqlite3_open_v2(uri.constData(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_stmt *check = nullptr;
        if (sqlite3_prepare_v2(handle, "PRAGMA quick_check;", -1, &check, nullptr) == SQLITE_OK
            && sqlite3_step(check) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(check, 0));
            usable = text && qstrcmp(text, "ok") == 0;
        }
        sqlite3_finalize(check);
    }
    sqlite3_close(handle);
    return usable;
}

DownloadPlacement placeDownloadedDatabase(const QByteArray &content, const QString &livePath,
                                          const QString &keptPath)
{
    const QString copy = createTemporaryBeside(livePath);
    if (copy.isEmpty() || !writeSynced(copy, content)) {
        qWarning() << "download: could not write the copy beside {" << livePath << "}";
        if (!copy.isEmpty())
            removeSqliteFiles(copy);
        return DownloadPlacement::NotWritten;
    }
    if (!isUsableDatabaseFile(copy)) {
        removeSqliteFiles(copy);
        return DownloadPlacement::NotADatabase;
    }

    if (present(livePath)) {
        if (!settleLiveFile(livePath)) {
            qWarning() << "download: the live database still has a log beside it {" << livePath << "}";
            removeSqliteFiles(copy);
            return DownloadPlacement::NotKeptAside;
        }
        const QString kept = createTemporaryBeside(keptPath);
        const bool keptOk = !kept.isEmpty() && copySynced(livePath, kept) && removeCompanions(keptPath)
                            && replaceFile(kept, keptPath);
        if (!keptOk) {
            qWarning() << "download: could not keep the previous database as {" << keptPath << "}";
            if (!kept.isEmpty())
                removeFileIfPresent(kept);
            removeSqliteFiles(copy);
            return DownloadPlacement::NotKeptAside;
        }
        // Only the shared-memory index can be left now; it is rebuilt from
        // the log, which is gone.
        if (!removeCompanions(livePath)) {
            removeSqliteFiles(copy);
            return DownloadPlacement::NotReplaced;
        }
    }

    if (!replaceFile(copy, livePath)) {
        qWarning() << "download: could not rename the copy onto {" << livePath << "}";
        removeSqliteFiles(copy);
        return DownloadPlacement::NotReplaced;
    }
    return DownloadPlacement::Placed;
}
