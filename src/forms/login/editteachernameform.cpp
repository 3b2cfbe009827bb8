/*
 * Renames the logged-in teacher: the typed name is written to the store for the window's current
 * teacher and shown on the main window's label, then the card returns to the class settings.
 */
#include "forms/login/editteachernameform.h"
#include "ui_editteachernameform.h"

#include "console/mainwindow.h"
#include "datastore/welkodatabase.h"
#include "forms/dialogtemplate.h"
#include "forms/login/returntosettings.h"
#include "ui_mainwindow.h"

EditTeacherNameForm::EditTeacherNameForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::EditTeacherNameForm)
{
    ui->setupUi(this);
    DialogTemplate::apply(this, DialogTemplate::Look::Card, DialogTemplate::Bar::MinimumHeightOnly);
}

EditTeacherNameForm::~EditTeacherNameForm()
{
    delete ui;
}

void EditTeacherNameForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The field starts empty at each showing, so an earlier name is never offered again.
    ui->teacherNameLineEdit->clear();
}

// No export here: the class settings send the database when they close.
void EditTeacherNameForm::on_okButton_clicked()
{
    const QString name = ui->teacherNameLineEdit->text();
    MainWindow *window = MainWindow::instance;
    // An empty name or a missing main window does nothing and leaves the card open.
    if (name.isEmpty() || !window)
        return;
    window->db->updateTeacherName(window->currentTeacherId(), name);
    window->ui->teacherNameLabel->setText(name);
    returnToClassSettings(this);
}

void EditTeacherNameForm::on_cancelButton_clicked()
{
    returnToClassSettings(this);
}

void EditTeacherNameForm::on_teacherNameLineEdit_returnPressed()
{
    on_okButton_clicked();
}
