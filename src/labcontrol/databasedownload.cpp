#include "labcontrol/databasedownload.h"

#include "datastore/databasefiles.h"
#include "datastore/schema.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

namespace {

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

// The store clears a file of a version it cannot convert to its own (keeping
// the file aside): placed, such a copy would leave the teacher's data only in
// the rolling copy, which the next download replaces.
bool isOfAVersionTheStoreOpens(const QByteArray &header)
{
    const auto byte = [&](int at) { return quint32(quint8(header.at(at))); };
    const quint16 version = quint16(byte(62) << 8 | byte(63)); // the low 16 bits, as the store reads them
    return version == USER_VERSION || databaseConversions.contains(version);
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
    if (!header.startsWith(QByteArray("SQLite format 3", 16)) || !isWholeDatabase(header, size)
        || !isOfAVersionTheStoreOpens(header))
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
    const QString copy = writeBeside(livePath, content);
    if (copy.isEmpty()) {
        qWarning() << "download: could not write the copy beside {" << livePath << "}";
        return DownloadPlacement::NotWritten;
    }
    if (!isUsableDatabaseFile(copy)) {
        removeSqliteFiles(copy);
        return DownloadPlacement::NotADatabase;
    }
    switch (placeDatabaseCopy(copy, livePath, keptPath)) {
    case CopyPlacement::Placed:
        return DownloadPlacement::Placed;
    case CopyPlacement::NotKeptAside:
        return DownloadPlacement::NotKeptAside;
    case CopyPlacement::NotReplaced:
        return DownloadPlacement::NotReplaced;
    }
    return DownloadPlacement::NotReplaced;
}
