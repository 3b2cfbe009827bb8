/*
 * Start-up steps run from main: the first-run desktop shortcut and its marker, the removal of
 * temporary leftovers beside the live database, and the choice of the fusion style.
 */
#include "app/startup.h"

#include "datastore/databasefiles.h"
#include "datastore/databasepaths.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStyle>

void prepareDataFolder()
{
    const QString dataFolder = dataFolderPath();
    const QString marker = dataFolder + QStringLiteral("/firstrun");
    if (QFile::exists(marker))
        return;
    const QString desktop = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).value(0);
    QFile::link(QCoreApplication::applicationFilePath(),
                desktop + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral(".lnk"));
    QFile file(marker);
    // The marker is written whether or not the link succeeded, so the shortcut is attempted only
    // once.
    file.open(QIODevice::ReadWrite);
    file.close();
}

void removeLeftoverFiles()
{
    const QString folder = QFileInfo(databaseFilePath(QLatin1String(LIVE_DATABASE_FILE))).path();
    removeTemporaryLeftovers(folder, replacedFileNames());
}

void selectFusionStyle()
{
    const QString fusion = QStringLiteral("fusion");
    // Any letter case of the current style's name counts as fusion already.
    if (QApplication::style() && QApplication::style()->objectName().compare(fusion, Qt::CaseInsensitive) == 0)
        return;
    QApplication::setStyle(fusion);
}
