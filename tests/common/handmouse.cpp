/*
 * Turns each hand action into a QTest event on the top-level window, at the point mapped from the
 * given widget, so the window delivers it to whatever widget lies there. click sends a press and
 * then a release at one point and one timestamp.
 */
#include "handmouse.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

namespace hand {

namespace {

void send(QTest::MouseAction action, QWidget *over, const QPoint &at, ulong timestamp)
{
    QWidget *top = over->window();
    // The window-level test events count their timestamps on from here.
    QTest::lastMouseTimestamp = int(timestamp) - 1;
    // With delay 0, QTest steps its clock on by one from the value set above, so the event carries
    // exactly the given timestamp, e.g. 500 rather than 499.
    QTest::mouseEvent(action, top->windowHandle(), Qt::LeftButton, Qt::NoModifier, over->mapTo(top, at), 0);
}

} // namespace

void press(QWidget *over, const QPoint &at, ulong timestamp)
{
    send(QTest::MousePress, over, at, timestamp);
}

void moveTo(QWidget *over, const QPoint &at, ulong timestamp)
{
    send(QTest::MouseMove, over, at, timestamp);
}

void release(QWidget *over, const QPoint &at, ulong timestamp)
{
    send(QTest::MouseRelease, over, at, timestamp);
}

void click(QWidget *over, const QPoint &at, ulong timestamp)
{
    press(over, at, timestamp);
    release(over, at, timestamp);
}

} // namespace hand
