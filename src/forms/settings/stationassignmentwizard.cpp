#include "forms/settings/stationassignmentwizard.h"
#include "ui_stationassignmentwizard.h"

#include "console/mainwindow.h"
#include "forms/dialogtemplate.h"

#include <QLayout>
#include <QShowEvent>

namespace {
constexpr int DesignHeight = 230;
}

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
    fitHeightToText();
    QWidget::showEvent(event);
}

// At body size the message wraps to more lines than the design height holds,
// and the fonts are scaled to the screen only after the card is built: the
// card grows at its design width until the whole message shows, and stays
// centred over the window.
void StationAssignmentWizard::fitHeightToText()
{
    ui->topFrame->updateGeometry();
    ui->outerFrame->updateGeometry();
    const int wanted = qMax(DesignHeight, layout()->totalHeightForWidth(width()));
    if (wanted == height())
        return;
    resize(width(), wanted);
    if (MainWindow::instance && parentWidget() == MainWindow::instance)
        MainWindow::instance->centreOver(this);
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
