#include "forms/settings/wizardcompleteform.h"
#include "ui_wizardcompleteform.h"

#include "console/mainwindow.h"
#include "forms/dialogtemplate.h"

#include <QShowEvent>

WizardCompleteForm::WizardCompleteForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::WizardCompleteForm)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("WizardCompleteForm"));
    DialogTemplate::apply(this);
}

WizardCompleteForm::~WizardCompleteForm()
{
    delete ui;
}

void WizardCompleteForm::showEvent(QShowEvent *event)
{
    // The card stays the window's current popup after Teach a Class hides
    // it, so a card stacked later may disable it while hidden; it must take
    // input again when it next shows.
    setEnabled(true);
    QWidget::showEvent(event);
}

// The teacher stays logged in with the default class. The window still names
// the hidden card as its current popup until the next popup replaces it.
void WizardCompleteForm::on_cancelButton_clicked()
{
    hide();
}

void WizardCompleteForm::on_logOutButton_clicked()
{
    if (MainWindow::instance)
        MainWindow::instance->logoutTeacher();
    hide();
}
