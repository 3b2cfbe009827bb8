#include "datastore/databasefiles.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
#endif

namespace {

bool present(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

const char *const companions[] = {"-wal", "-journal"};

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
    if (!present(path))
        return true;
    if (QFile::remove(path))
        return true;
    qWarning() << "failed to remove file {" << path << "}";
    return false;
}

bool removeSqliteFiles(const QString &path)
{
    return removeFileIfPresent(path + QLatin1String("-shm"))
        && removeFileIfPresent(path + QLatin1String("-wal"))
        && removeFileIfPresent(path + QLatin1String("-journal"))
        && removeFileIfPresent(path);
}

QString keptAsideName(const QString &path)
{
    const QFileInfo info(path);
    const QString stem = info.dir().filePath(info.completeBaseName() + QLatin1String("-old-")
                                             + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString name = stem + suffix;
    for (int n = 2; present(name) || present(name + QLatin1String("-wal"))
                    || present(name + QLatin1String("-journal"));
         ++n)
        name = stem + QLatin1Char('-') + QString::number(n) + suffix;
    return name;
}

bool takeAwayDatabaseFile(const QString &path, bool keepData)
{
    const QFileInfo info(path);
    if (!keepData || !info.isFile() || info.size() == 0)
        return removeSqliteFiles(path);

    // The shared-memory index is rebuilt from the log; it never needs keeping.
    if (!removeFileIfPresent(path + QLatin1String("-shm")))
        return false;

    const QString aside = keptAsideName(path);
    QStringList moved;
    for (const char *companion : companions) {
        const QString from = path + QLatin1String(companion);
        if (!present(from))
            continue;
        if (!QFile::rename(from, aside + QLatin1String(companion))) {
            qWarning() << "failed to keep file {" << from << "} aside";
            for (const QString &c : moved)
                QFile::rename(aside + c, path + c);
            return false;
        }
        moved << QLatin1String(companion);
    }
    if (!QFile::rename(path, aside)) {
        qWarning() << "failed to keep file {" << path << "} aside";
        for (const QString &c : moved)
            QFile::rename(aside + c, path + c);
        return false;
    }
    qInfo() << "database initialization: the old database file is kept as {" << aside << "}";
    return true;
}

QString createTemporaryBeside(const QString &path)
{
    QTemporaryFile file(path + QLatin1String(".XXXXXX.tmp"));
    file.setAutoRemove(false);
    if (!file.open())
        return QString();
    return file.fileName();
}

bool replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        != 0;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

bool isSameFile(const QString &a, const QString &b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}
