#include "datastore/databasepaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

QString dataFolderPath()
{
    // The platform's per-user folder comes first among its data locations
    // whenever it has one; the others are shared by every user and seldom
    // writable, so they are no fallback. Qt passes a relative XDG_DATA_HOME
    // through, which would move the folder with the working directory: such
    // a one is ignored, as the XDG rules ask, for their default under the
    // home folder, and so is no folder at all.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (folder.isEmpty() || QDir::isRelativePath(folder)) {
        QString app = QCoreApplication::applicationName();
        if (!QCoreApplication::organizationName().isEmpty())
            app = QCoreApplication::organizationName() + QLatin1Char('/') + app;
        folder = QDir::homePath() + QStringLiteral("/.local/share/") + app;
    }
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    return folder;
}

QString databaseFilePath(const QString &fileName)
{
    return dataFolderPath() + QDir::separator() + fileName;
}

QStringList replacedFileNames()
{
    return {QLatin1String(LIVE_DATABASE_FILE), QLatin1String(EXPORT_DATABASE_FILE),
            QLatin1String(PREVIOUS_DATABASE_FILE), QLatin1String(BEFORE_RESTORE_DATABASE_FILE)};
}
