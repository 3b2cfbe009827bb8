/*
 * Helpers for the dialog tests that build and show the real main window, reach the start screen
 * and settings panel it holds, and put its database back to the default teacher and class. They
 * also read teacher and class names back through the database's forEach callbacks and count the
 * connections on a button's clicked signal.
 */
#include "logindlgwindow.h"

#include "app/consoleresources.h"
#include "console/mainwindow.h"
#include "datastore/welkodatabase.h"
#include "forms/login/loginsplashform.h"
#include "forms/settings/settingsexpanded.h"

#include <QPushButton>
#include <QTest>

namespace logindlg {

MainWindow *makeWindow()
{
    // Resources are set up before the window is built. The wait lets visibility checks in the
    // tests hold, and a timeout only warns, so the window is still returned.
    initConsoleResources();
    auto *w = new MainWindow;
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        qWarning("the window was not exposed");
    return w;
}

LoginSplashForm *startScreen(MainWindow *w)
{
    return w->loginSplash;
}

QWidget *settingsPanel(MainWindow *w)
{
    return w->settingsExpanded;
}

void resetStore(MainWindow *w)
{
    // Reopens the store if it was left closed, so the deletions below have a database to work on.
    if (!w->db->database().isOpen())
        w->db->initializeDatabase();
    // Ids are gathered first and deleted only after the walk over teachers ends, so no row is
    // removed while forEachTeacher is still visiting rows.
    QList<int> teachers;
    w->db->forEachTeacher([&](const Teacher &t) {
        if (t.id != 1)
            teachers << t.id;
    });
    for (int id : teachers)
        w->db->deleteTeacher(id);
    QList<int> classes;
    // Only teacher 1's classes are walked, and every class but id 1 is removed.
    w->db->forEachClass(1, [&](const Class &c) {
        if (c.id != 1)
            classes << c.id;
    });
    for (int id : classes)
        w->db->deleteClass(id);
    // Teacher 1 is renamed back in case a test changed its name.
    w->db->updateTeacherName(1, QStringLiteral("Default Teacher"));
    w->activeTeacherId = 1;
    w->activeClassId = 1;
    w->setDemoMode(false);
}

QStringList teacherNames(MainWindow *w)
{
    QStringList names;
    w->db->forEachTeacher([&](const Teacher &t) { names << t.name; });
    return names;
}

int teacherNamed(MainWindow *w, const QString &name)
{
    // Returns 0 when no teacher has the name; if two share it, the last one visited wins.
    int id = 0;
    w->db->forEachTeacher([&](const Teacher &t) {
        if (t.name == name)
            id = t.id;
    });
    return id;
}

QStringList classNames(MainWindow *w, int teacherId)
{
    QStringList names;
    w->db->forEachClass(teacherId, [&](const Class &c) { names << c.name; });
    return names;
}

namespace {
// receivers() is protected; naming it through a subclass gives a pointer to
// QObject's member, which may be called on any QObject without pretending the
// button is of a type it is not.
struct ReceiverCount : QPushButton
{
    static int of(QPushButton *button)
    {
        // A pointer to the protected member taken through the subclass.
        const auto receivers = &ReceiverCount::receivers;
        return (button->*receivers)(SIGNAL(clicked(bool)));
    }
};
} // namespace

int clickHandlers(QPushButton *button)
{
    return ReceiverCount::of(button);
}

} // namespace logindlg
