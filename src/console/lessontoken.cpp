/*
 * A token records the teacher, the lesson serial and the store's connection serial when it is
 * made, and stillHolds compares them with the window's current values.
 */
#include "console/lessontoken.h"

#include "console/mainwindow.h"
#include "datastore/welkodatabase.h"

#include <QDebug>

namespace {

// Zero means no window or no store, so a token taken then never holds.
quint64 openConnection(const MainWindow *w)
{
    return w && w->db ? w->db->connectionSerial() : 0;
}

} // namespace

LessonToken::LessonToken(QWidget *asker)
    : asker(asker)
{
    if (const MainWindow *w = MainWindow::instance) {
        teacher = w->currentTeacherId();
        lesson = w->lessonSerial();
        connection = openConnection(w);
    }
}

bool LessonToken::stillHolds(const char *answer) const
{
    const MainWindow *w = MainWindow::instance;
    const char *moved = nullptr;
    // The checks run in order, and only the first one that fails is logged.
    if (!w || connection == 0)
        moved = "there was no data store to write to";
    else if (w->lessonSerial() != lesson)
        moved = "a teacher logged out or in meanwhile";
    else if (openConnection(w) != connection)
        moved = "the data store was opened again meanwhile";
    else if (!asker || !asker->isVisible())
        moved = "the form that asked has closed";
    if (!moved)
        return true;
    qWarning().nospace().noquote() << answer << ": dropped, " << moved;
    return false;
}
