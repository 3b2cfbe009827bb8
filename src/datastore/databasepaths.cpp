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
