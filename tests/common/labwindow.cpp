/*
 * Drives the real MainWindow for tests. The constructor loads resources, builds the window and
 * logs in past the start screen; the destructor deletes the window. useClass adds a class with one
 * station box per port to the window's database, makes it active and rebuilds the stations. The
 * status and group accessors walk visibleStudentFrames in order, so index i of each list refers to
 * the same frame. expectedMix runs a separate MIX_MASTER over the window's student state and its
 * two buttons to build the packet to compare against.
 */
#include "labwindow.h"

#include "app/consoleresources.h"
#include "console/studentframe.h"
#include "datastore/welkodatabase.h"
#include "forms/login/loginsplashform.h"
#include "labcontrol/mixmaster.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QMouseEvent>

#include <cstring>

LabWindow::LabWindow()
{
    initConsoleResources();
    w = new MainWindow;
    // Tests start logged in to the current class.
    showStartScreen(false);
}

LabWindow::~LabWindow()
{
    delete w;
}

void LabWindow::useClass(const QList<int> &ports, int split, const QString &type)
{
    const int previous = currentClass;
    currentClass = w->db->addClass(QStringLiteral("Lab %1").arg(previous + 1), 1, type, split);
    // Boxes go in one row at y 16, 192 apart: x is 32, 224, 416 and so on.
    int x = 32;
    for (int port : ports) {
        w->db->addStudentBox(port, x, 16, currentClass);
        x += 192;
    }
    // The previous class is deleted only after the new one is active and drawn; on the first call
    // previous is 0, so nothing is deleted.
    w->activeClassId = currentClass;
    w->refreshStations();
    if (previous)
        w->db->deleteClass(previous);
}

QVector<StudentFrame *> LabWindow::frames() const
{
    return w->visibleStudentFrames();
}

QList<int> LabWindow::statuses() const
{
    QList<int> out;
    for (const StudentFrame *f : frames())
        out << f->status;
    return out;
}

QList<int> LabWindow::groups() const
{
    QList<int> out;
    for (const StudentFrame *f : frames())
        out << f->group;
    return out;
}

void LabWindow::setStatuses(const QList<int> &values)
{
    const auto all = frames();
    // Stops at the shorter list: extra values are ignored, and frames beyond the list keep their
    // value.
    for (int i = 0; i < all.size() && i < values.size(); ++i)
        all[i]->setStatus(values[i]);
}

void LabWindow::setGroups(const QList<int> &values)
{
    const auto all = frames();
    for (int i = 0; i < all.size() && i < values.size(); ++i)
        all[i]->setGroup(values[i]);
}

quint32 LabWindow::sequence() const
{
    return w->statePacket.sequence;
}

StatePacket LabWindow::expectedMix(int mode, bool loggedOut) const
{
    MIX_MASTER mix;
    mix.adjustAudioMode(loggedOut, w->currentStudentState(), mode, w->ui->studentInstrumentsButton->isChecked(),
                        w->ui->allCallButton->isChecked());
    StatePacket p;
    mix.writeState(p);
    return p;
}

void LabWindow::showStartScreen(bool shown)
{
    if (shown) {
        w->logoutTeacher();
        return;
    }
    w->hidePopup(w->loginSplash);
    w->ui->centralWidget->show();
    w->loginAsTeacher(w->currentTeacherId(), w->currentClassId(), true);
}

void sendMouse(QWidget *target, QEvent::Type type, ulong timestamp)
{
    // A release reports no held button; a press or a move holds the left one.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(10, 10), target->mapToGlobal(QPoint(10, 10)), Qt::LeftButton, held,
                  Qt::NoModifier);
    e.setTimestamp(timestamp);
    QApplication::sendEvent(target, &e);
}

bool sameMix(const StatePacket &a, const StatePacket &b)
{
    // Only these fields are compared, so packets that differ in sequence or any other field still
    // match.
    return a.teacherTalk == b.teacherTalk && quint32(a.micMask0) == quint32(b.micMask0)
        && quint32(a.micMask1) == quint32(b.micMask1)
        && std::memcmp(a.routingA, b.routingA, sizeof a.routingA) == 0
        && std::memcmp(a.routingB, b.routingB, sizeof a.routingB) == 0;
}
