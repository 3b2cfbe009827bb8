/*
 * Confirms deleting the logged-in teacher. The prompt names whoever is the main window's current
 * teacher each time the card shows. Delete logs out, deletes that teacher, sends the database to
 * the Teacher Unit and hides the card; Cancel goes back to the class settings.
 */
#include "forms/login/confirmdeleteteacherform.h"
#include "ui_confirmdeleteteacherform.h"

#include "console/mainwindow.h"
#include "forms/dialogtemplate.h"
#include "forms/login/returntosettings.h"

ConfirmDeleteTeacherForm::ConfirmDeleteTeacherForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ConfirmDeleteTeacherForm)
{
    ui->setupUi(this);
    DialogTemplate::apply(this);
    // Plain text, so a teacher name containing markup shows as typed.
    ui->deleteTeacherLabel->setTextFormat(Qt::PlainText);
}

ConfirmDeleteTeacherForm::~ConfirmDeleteTeacherForm()
{
    delete ui;
}

void ConfirmDeleteTeacherForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QString name;
    if (MainWindow *window = MainWindow::instance) {
        const auto [found, teacher] = window->currentTeacher();
        // With no current teacher, the prompt's name is left empty.
        if (found)
            name = teacher.name;
    }
    ui->deleteTeacherLabel->setText(QStringLiteral("Are you sure you want to delete teacher %1?").arg(name));
}

// The id is taken before the logout; the logout hides the settings and, with
// them, this card (hidden here as well, whatever the settings do).
void ConfirmDeleteTeacherForm::on_teacherDeleteButton_clicked()
{
    MainWindow *window = MainWindow::instance;
    if (!window)
        return;
    const int id = window->currentTeacherId();
    window->logoutTeacher();
    window->deleteTeacher(id);
    // The export comes after the delete, so the unit receives the database without this teacher.
    window->exportDatabaseToTU();
    hide();
}

void ConfirmDeleteTeacherForm::on_cancelButton_clicked()
{
    returnToClassSettings(this);
}
