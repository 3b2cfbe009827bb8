#include "app/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

void prepareDataFolder()
{
    const QString dataFolder = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation).value(0);
    QDir().mkpath(dataFolder);

    const QString marker = dataFolder + QStringLiteral("/firstrun");
    if (QFile::exists(marker))
        return;
    const QString desktop = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).value(0);
    QFile::link(QCoreApplication::applicationFilePath(),
                desktop + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral(".lnk"));
    QFile file(marker);
    file.open(QIODevice::ReadWrite);
    file.close();
}
