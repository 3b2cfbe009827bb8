/*
 * Adds a teacher by the typed name through the main window, sends the database to the unit and
 * closes. The dynamic property fromlogin decides what follows: left closed for the start screen,
 * back to the class settings otherwise.
 */
#include "forms/login/loginaddteacherform.h"
#include "ui_loginaddteacherform.h"

#include "console/mainwindow.h"
#include "forms/dialogtemplate.h"
#include "forms/login/returntosettings.h"

LoginAddTeacherForm::LoginAddTeacherForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::LoginAddTeacherForm)
{
    ui->setupUi(this);
    DialogTemplate::apply(this);
}

LoginAddTeacherForm::~LoginAddTeacherForm()
{
    delete ui;
}

void LoginAddTeacherForm::startAfresh()
{
    ui->teacherNameLineEdit->clear();
}

void LoginAddTeacherForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus goes to the name field at each showing, so typing can start at once.
    ui->teacherNameLineEdit->setFocus(Qt::OtherFocusReason);
}

// The store refuses a seventeenth teacher and logs it; the dialog closes as
// after a success.
void LoginAddTeacherForm::on_teacherAddButton_clicked()
{
    MainWindow *window = MainWindow::instance;
    const QString name = ui->teacherNameLineEdit->text();
    if (!name.isEmpty() && window) {
        window->addTeacher(name);
        window->exportDatabaseToTU();
        window->hidePopup(this);
    }
    ui->teacherNameLineEdit->clear();
    // An empty name only clears the field and leaves the card shown where it is.
    if (!name.isEmpty() && !property("fromlogin").toBool())
        returnToClassSettings();
}

void LoginAddTeacherForm::on_cancelButton_clicked()
{
    if (MainWindow *window = MainWindow::instance)
        window->hidePopup(this);
    ui->teacherNameLineEdit->clear();
    if (!property("fromlogin").toBool())
        returnToClassSettings();
}

void LoginAddTeacherForm::on_teacherNameLineEdit_returnPressed()
{
    on_teacherAddButton_clicked();
}
