#include "forms/settings/stationassignmentwizard.h"
#include "ui_stationassignmentwizard.h"

#include "console/mainwindow.h"
#include "forms/dialogtemplate.h"

#include <QShowEvent>

StationAssignmentWizard::StationAssignmentWizard(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::StationAssignmentWizard)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("StationAssignmentWizard"));
    DialogTemplate::apply(this, DialogTemplate::Look::AssignmentCard);
}

StationAssignmentWizard::~StationAssignmentWizard()
{
    delete ui;
}

void StationAssignmentWizard::showEvent(QShowEvent *event)
{
    // A card stacked over this one disables it until the card closes.
    setEnabled(true);
    QWidget::showEvent(event);
}

// The class keeps the stations copied from the default class, with empty
// names.
void StationAssignmentWizard::on_exitWizardButton_clicked()
{
    if (MainWindow::instance)
        MainWindow::instance->hidePopup(this);
    else
        hide();
}

void StationAssignmentWizard::on_stationAssignmentModeButton_clicked()
{
    if (!MainWindow::instance) {
        hide();
        return;
    }
    MainWindow::instance->hidePopup(this);
    MainWindow::instance->enterStationAssignmentMode();
}
