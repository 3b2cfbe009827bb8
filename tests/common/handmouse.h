#pragma once

// Mouse input as a hand gives it: each event enters through the window and
// goes to whatever widget lies under the point, as on a screen, so a widget
// drawn over another takes the clicks it would take there. The timestamp is
// the input clock's value the event carries.
#include <QPoint>

class QWidget;

namespace hand {

// `at` is in the coordinates of `over`, which only names the place.
void press(QWidget *over, const QPoint &at, ulong timestamp);
void moveTo(QWidget *over, const QPoint &at, ulong timestamp);
void release(QWidget *over, const QPoint &at, ulong timestamp);

// A press and a release in one place.
void click(QWidget *over, const QPoint &at, ulong timestamp);

} // namespace hand
