#include "forms/login/loginaddclassform.h"
#include "ui_loginaddclassform.h"

#include "console/mainwindow.h"
#include "forms/dialogtemplate.h"
#include "forms/login/returntosettings.h"

LoginAddClassForm::LoginAddClassForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::LoginAddClassForm)
{
    ui->setupUi(this);
    DialogTemplate::apply(this);
}

LoginAddClassForm::~LoginAddClassForm()
{
    delete ui;
}

void LoginAddClassForm::startAfresh()
{
    ui->classNameLineEdit->clear();
}

void LoginAddClassForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ui->classNameLineEdit->setFocus(Qt::OtherFocusReason);
}

// Type and split are changed in the class settings. The store refuses a
// ninth class of a teacher and logs it; the dialog closes as after a
// success. An empty name leaves the dialog open in front, wherever it was
// opened from.
void LoginAddClassForm::on_classAddButton_clicked()
{
    MainWindow *window = MainWindow::instance;
    const QString name = ui->classNameLineEdit->text();
    if (!name.isEmpty() && window) {
        window->addClass(name, targetTeacherId, QStringLiteral("music"), 0);
        window->exportDatabaseToTU();
        window->hidePopup(this);
    }
    ui->classNameLineEdit->clear();
    if (!name.isEmpty() && !property("fromlogin").toBool())
        returnToClassSettings();
}

void LoginAddClassForm::on_cancelButton_clicked()
{
    if (MainWindow *window = MainWindow::instance)
        window->hidePopup(this);
    ui->classNameLineEdit->clear();
    if (!property("fromlogin").toBool())
        returnToClassSettings();
}

void LoginAddClassForm::on_classNameLineEdit_returnPressed()
{
    on_classAddButton_clicked();
}
