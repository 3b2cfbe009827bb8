#include "forms/login/confirmfactoryresetform.h"
#include "ui_confirmfactoryresetform.h"

#include "console/mainwindow.h"
#include "forms/dialogtemplate.h"

#include <QPointer>

ConfirmFactoryResetForm::ConfirmFactoryResetForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ConfirmFactoryResetForm)
{
    ui->setupUi(this);
    DialogTemplate::apply(this);
}

ConfirmFactoryResetForm::~ConfirmFactoryResetForm()
{
    delete ui;
}

void ConfirmFactoryResetForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ui->factoryResetLineEdit->clear();
}

void ConfirmFactoryResetForm::on_factoryResetButton_clicked()
{
    MainWindow *window = MainWindow::instance;
    if (!window)
        return;
    const QString word = ui->factoryResetLineEdit->text().trimmed();
    if (word == QLatin1String("YES")) {
        // A reset that failed leaves the program ending, whether or not the
        // store's connection is still open: nothing more is shown, least of
        // all a success.
        if (!window->factoryReset())
            return;
        // The teachers just removed must not stay on the start screen's buttons.
        emit window->teacherRefresh();
        hide();
        window->showHelpDialog(QStringLiteral("Success!"), QStringLiteral("Your system has been reset."), [] {});
        return;
    }
    QPointer<QLineEdit> field = ui->factoryResetLineEdit;
    window->showHelpDialog(QStringLiteral("There was a problem!"),
                           QStringLiteral("Incorrect confirmation word. You must type in YES (in all caps) "
                                          "if you want to perform a Factory Reset."),
                           [field] {
                               if (field)
                                   field->clear();
                           });
}

void ConfirmFactoryResetForm::on_factoryResetLineEdit_returnPressed()
{
    on_factoryResetButton_clicked();
}

void ConfirmFactoryResetForm::on_cancelButton_clicked()
{
    hide();
}
