// Plain forms of window functions that the station boxes and the room plan
// call and whose full versions belong with the popups and the file transfer.
// Each goes when its full version arrives.
#include "console/mainwindow.h"

#include <QDebug>

void MainWindow::exportDatabaseToTU()
{
    qDebug("exportDatabaseToTU");
}

void MainWindow::showPopup(QWidget *popup)
{
    currentPopup = popup;
    popup->show();
    popup->raise();
}
