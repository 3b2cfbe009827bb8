/*
 * Confirms deleting one class. The prompt is refilled from the "classname" property on every show,
 * and Delete passes the "classid" property to the main window before going back to the class
 * settings.
 */
#include "forms/login/confirmdeleteclassform.h"
#include "ui_confirmdeleteclassform.h"

#include "console/mainwindow.h"
#include "forms/dialogtemplate.h"
#include "forms/login/returntosettings.h"

ConfirmDeleteClassForm::ConfirmDeleteClassForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ConfirmDeleteClassForm)
{
    ui->setupUi(this);
    DialogTemplate::apply(this);
    // Plain text, so a class name containing markup shows as typed.
    ui->deleteClassLabel->setTextFormat(Qt::PlainText);
}

ConfirmDeleteClassForm::~ConfirmDeleteClassForm()
{
    delete ui;
}

void ConfirmDeleteClassForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ui->deleteClassLabel->setText(
        QStringLiteral("Are you sure you want to delete class %1?").arg(property("classname").toString()));
}

// Without a class named by its opener the card deletes nothing.
void ConfirmDeleteClassForm::on_classDeleteButton_clicked()
{
    MainWindow *window = MainWindow::instance;
    if (!window)
        return;
    bool ok = false;
    // toUInt fails on an unset or non-numeric property, and zero is refused as well; in every case
    // the card still returns to the settings.
    const uint classId = property("classid").toUInt(&ok);
    if (ok && classId > 0)
        window->deleteClass(int(classId));
    else
        qDebug("delete class: no class id given, nothing deleted");
    returnToClassSettings(this);
}

void ConfirmDeleteClassForm::on_cancelButton_clicked()
{
    returnToClassSettings(this);
}
