// Plain forms of window functions whose full versions belong with the file
// transfer. Each goes when its full version arrives.
#include "console/mainwindow.h"

#include <QDebug>

void MainWindow::exportDatabaseToTU()
{
    qDebug("exportDatabaseToTU");
}

void MainWindow::exportFileToTU(const QString &remoteName, const QString &localPath, bool withHeader)
{
    qDebug() << "exportFileToTU" << remoteName << localPath << withHeader;
}
