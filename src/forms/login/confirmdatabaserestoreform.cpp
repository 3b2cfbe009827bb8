#include "forms/login/confirmdatabaserestoreform.h"
#include "ui_confirmdatabaserestoreform.h"

#include "console/lessontoken.h"
#include "console/mainwindow.h"
#include "datastore/welkodatabase.h"
#include "forms/dialogtemplate.h"
#include "forms/login/databaserestore.h"
#include "forms/platformdialogs.h"

#include <QCoreApplication>
#include <QDebug>

ConfirmDatabaseRestoreForm::ConfirmDatabaseRestoreForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ConfirmDatabaseRestoreForm)
{
    ui->setupUi(this);
    DialogTemplate::apply(this);
}

ConfirmDatabaseRestoreForm::~ConfirmDatabaseRestoreForm()
{
    delete ui;
}

// The file dialog runs while the link goes on: the unit's copy may replace
// the store meanwhile, or a first run log in over the start screen. The
// backup replaces only the database the teacher saw when asking; so also
// once it is checked, which lets the console's events run as the dialog
// does.
void ConfirmDatabaseRestoreForm::on_restoreButton_clicked()
{
    const LessonToken lesson(this);
    const QString path = platformdialogs::openFileName(this, QStringLiteral("Restore Backup"), QString(), QString());
    if (!path.isEmpty() && lesson.stillHolds("restore"))
        restoreFrom(path, lesson);
    hide();
}

void ConfirmDatabaseRestoreForm::restoreFrom(const QString &path, const LessonToken &lesson)
{
    MainWindow *window = MainWindow::instance;
    if (!window || !window->db)
        return;
    switch (databaserestore::install(path, *window->db, [&] { return lesson.stillHolds("restore"); })) {
    case databaserestore::Outcome::Restored:
        // Every teacher may have changed under the start screen's buttons.
        emit window->teacherRefresh();
        window->exportDatabaseToTU();
        break;
    case databaserestore::Outcome::Refused:
        qDebug("not a valid database -- refusing to restore backup");
        break;
    case databaserestore::Outcome::CopyFailed:
    case databaserestore::Outcome::Dropped:
    case databaserestore::Outcome::NotReplaced:
    case databaserestore::Outcome::RolledBack:
        // The teacher's database is open as it was; the unit's copy of it
        // needs nothing new.
        break;
    case databaserestore::Outcome::ReopenFailed:
        // Nothing can be read from a store that did not open, let alone sent.
        qWarning("restore: the data store could not be opened again, quitting");
        QCoreApplication::exit(0);
        break;
    }
}

void ConfirmDatabaseRestoreForm::on_cancelButton_clicked()
{
    hide();
}
