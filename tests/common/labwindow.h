#pragma once

// Shared by the lab-mode tests: the real main window on a fresh database with
// a class of the test's own on the room plan, and mouse events with the
// timestamps the test chooses.
#include "console/mainwindow.h"
#include "labcontrol/studentstate.h"

#include <QEvent>
#include <QList>
#include <QVector>

class StudentFrame;
class QWidget;

class LabWindow
{
public:
    LabWindow();
    ~LabWindow();
    LabWindow(const LabWindow &) = delete;
    LabWindow &operator=(const LabWindow &) = delete;

    MainWindow *w = nullptr;

    // Makes a class with stations on these ports the current one and puts
    // it on the room plan; the previous test class goes.
    void useClass(const QList<int> &ports, int split = 0, const QString &type = QStringLiteral("music"));
    int classId() const { return currentClass; }

    QVector<StudentFrame *> frames() const;
    QList<int> statuses() const;
    QList<int> groups() const;
    void setStatuses(const QList<int> &values);
    void setGroups(const QList<int> &values);

    quint32 sequence() const;

    // Logged out (the start screen up) or logged in to the current class,
    // as the start screen's class buttons do it. The window starts logged
    // out; the tests work logged in unless they say otherwise.
    void showStartScreen(bool shown);

    // The packet the mix model makes of the window's current student list
    // in this mode, for comparing with what the window wrote.
    StatePacket expectedMix(int mode, bool loggedOut = false) const;

private:
    int currentClass = 0;
};

// One mouse event straight to the widget, through its event filters, with
// the given timestamp.
void sendMouse(QWidget *target, QEvent::Type type, ulong timestamp);

// The routing, microphone and teacher-talk bytes of two packets are equal.
bool sameMix(const StatePacket &a, const StatePacket &b);
