#include "datastore/databasepaths.h"

#include <QDir>
#include <QStandardPaths>

QString databaseFilePath(const QString &fileName)
{
    QString folder = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation).value(0);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    return folder + QDir::separator() + fileName;
}

QStringList replacedFileNames()
{
    return {QLatin1String(LIVE_DATABASE_FILE), QLatin1String(EXPORT_DATABASE_FILE),
            QLatin1String(PREVIOUS_DATABASE_FILE), QLatin1String(BEFORE_RESTORE_DATABASE_FILE)};
}
