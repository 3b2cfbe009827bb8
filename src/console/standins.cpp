// Plain forms of window functions that the station boxes and the room plan
// call and whose full versions belong with the lab modes, the popups and the
// file transfer. Each goes when its full version arrives.
#include "console/mainwindow.h"

#include "console/studentbox.h"
#include "console/studentframe.h"
#include "datastore/welkodatabase.h"
#include "ui_mainwindow.h"
#include "ui_studentbox.h"

#include <QDebug>
#include <QPushButton>
#include <QStyle>

void MainWindow::mixStateChanged()
{
    // The mix model fills the routing here once it joins; the packet goes
    // out as it stands.
    qDebug("mixStateChanged");
    sendStatePacket();
}

QVector<StudentFrame *> MainWindow::visibleStudentFrames()
{
    QVector<StudentFrame *> frames;
    const auto [found, cls] = db->getClass(activeClassId);
    if (!found)
        return frames;
    for (StudentBox *box : visibleStationBoxes()) {
        if (cls.split) {
            frames.append(box->ui->studentBoxFrameSplit_0);
            frames.append(box->ui->studentBoxFrameSplit_1);
        } else {
            frames.append(box->ui->studentFrame);
        }
    }
    return frames;
}

void MainWindow::updateClearCallsButton()
{
    ui->clearCallsButton->hide();
    for (StudentFrame *f : visibleStudentFrames())
        if (f->property("yellowStatus").toBool()) {
            ui->clearCallsButton->show();
            return;
        }
}

void MainWindow::showPopup(QWidget *popup)
{
    currentPopup = popup;
    popup->show();
    popup->raise();
}

void setButtonColor(QPushButton *button, const QColor &color)
{
    button->setProperty("color", color);
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: rgb(%1, %2, %3); }")
                              .arg(color.red())
                              .arg(color.green())
                              .arg(color.blue()));
    button->style()->unpolish(button);
    button->style()->polish(button);
}
