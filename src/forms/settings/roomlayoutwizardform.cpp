/*
 * Leads the teacher through the pages of one stacked widget: welcome, confirming the online
 * interface count, typing a count when it is wrong, one or two students per station, headset type,
 * then the room-layout step. The split choice goes to the current class and the headset choice to
 * the microphone gain, both through the main window's database. The count typed on the
 * troubleshooting page lives only in its line edit until the headset step reads it and sends it
 * with layoutRoomAutomatically. The last button marks the window's Done button and hands over to
 * room-layout mode.
 */
#include "forms/settings/roomlayoutwizardform.h"
#include "ui_roomlayoutwizardform.h"

#include "console/mainwindow.h"
#include "datastore/welkodatabase.h"
#include "forms/dialogtemplate.h"
#include "ui_mainwindow.h"

#include <QShowEvent>

namespace {

// Upper bound for a typed count; it matches the 1-32 range that layoutRoomAutomatically accepts.
constexpr int MaxStations = 32;

// Without a main window no station counts as online, so the wizard reports 0.
int onlineStationCount()
{
    return MainWindow::instance ? MainWindow::instance->onlineStationIndexes().size() : 0;
}

} // namespace

RoomLayoutWizardForm::RoomLayoutWizardForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::RoomLayoutWizardForm)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("RoomLayoutWizardForm"));
    DialogTemplate::apply(this, DialogTemplate::Look::Wizard);
    setAutoFillBackground(false);
}

RoomLayoutWizardForm::~RoomLayoutWizardForm()
{
    delete ui;
}

void RoomLayoutWizardForm::setStationCounts(int n)
{
    ui->individualStudentRadioButton->setText(
        QStringLiteral("%1 individual student station(s)").arg(n));
    // Each interface serves two students when split, so n = 12 gives 12 individual and 24 split
    // stations.
    ui->splitStudentRadioButton->setText(QStringLiteral("%1 split student station(s)").arg(2 * n));
}

void RoomLayoutWizardForm::openOnWelcomePage()
{
    ui->stackedWidget->setCurrentWidget(ui->welcomePage);
    if (MainWindow::instance)
        MainWindow::instance->showPopup(this);
}

void RoomLayoutWizardForm::startAfresh()
{
    ui->stackedWidget->setCurrentWidget(ui->welcomePage);
    ui->numberOfStudentsLineEdit->clear();
    // Each pair is exclusive, so neither is unchecked while it stays so.
    for (QAbstractButton *choice : {static_cast<QAbstractButton *>(ui->individualStudentRadioButton),
                                    static_cast<QAbstractButton *>(ui->splitStudentRadioButton),
                                    static_cast<QAbstractButton *>(ui->vantryVB40RadioButton),
                                    static_cast<QAbstractButton *>(ui->otherHeadsettRadioButton)}) {
        choice->setAutoExclusive(false);
        choice->setChecked(false);
        choice->setAutoExclusive(true);
    }
}

int RoomLayoutWizardForm::typedStationCount() const
{
    bool ok = false;
    // Base-10 unsigned parse: "7" gives 7, while "40", "0", "-3" or an empty field all give 0, the
    // value callers treat as nothing typed.
    const uint n = ui->numberOfStudentsLineEdit->text().toUInt(&ok, 10);
    return ok && n >= 1 && n <= MaxStations ? int(n) : 0;
}

void RoomLayoutWizardForm::showEvent(QShowEvent *event)
{
    // Cleared on every show, so a reopened wizard starts with an empty field.
    ui->numberOfStudentsLineEdit->clear();
    // A card stacked over the wizard disables it until the card closes; the
    // wizard takes input again whenever it shows.
    setEnabled(true);
    QWidget::showEvent(event);
}

void RoomLayoutWizardForm::on_welcomePageNextButton_clicked()
{
    // The online count is read when Next is pressed, not when the wizard opened.
    ui->numStudentInterfacesLabel->setText(
        QStringLiteral("%1 Students Interface(s) are found in the system. Is this correct?")
            .arg(onlineStationCount()));
    ui->stackedWidget->setCurrentWidget(ui->studentInterfacesPage);
}

void RoomLayoutWizardForm::on_studentInterfacesYesButton_clicked()
{
    // The teacher has confirmed the online count, and the station setup now
    // shows it: a number typed earlier on the troubleshooting page and left
    // behind with Back must not lay out a different room later.
    ui->numberOfStudentsLineEdit->clear();
    setStationCounts(onlineStationCount());
    ui->stackedWidget->setCurrentWidget(ui->stationSetupPage);
}

void RoomLayoutWizardForm::on_studentInterfacesNoButton_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->studentInterfacesTroubleshootingPage);
    ui->numberOfStudentsLineEdit->setFocus(Qt::OtherFocusReason);
}

void RoomLayoutWizardForm::on_studentInterfacesBackButton_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->welcomePage);
}

void RoomLayoutWizardForm::on_studentInterfacesTroubleshootingNextButton_clicked()
{
    const int n = typedStationCount();
    // An empty or out-of-range entry leaves the wizard on this page.
    if (n == 0)
        return;
    setStationCounts(n);
    ui->stackedWidget->setCurrentWidget(ui->stationSetupPage);
}

void RoomLayoutWizardForm::on_numberOfStudentsLineEdit_returnPressed()
{
    on_studentInterfacesTroubleshootingNextButton_clicked();
}

void RoomLayoutWizardForm::on_studentInterfacesTroubleshootingBackButton_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->studentInterfacesPage);
}

void RoomLayoutWizardForm::on_stationSetupsplitNextButton_clicked()
{
    if (!ui->individualStudentRadioButton->isChecked() && !ui->splitStudentRadioButton->isChecked())
        return;
    // Stored as 1 for split and 0 for individual, on the class the window shows. Without a main
    // window nothing is stored, but the page still advances.
    if (MainWindow *w = MainWindow::instance)
        w->db->setClassSplit(w->currentClassId(), ui->splitStudentRadioButton->isChecked() ? 1 : 0);
    ui->stackedWidget->setCurrentWidget(ui->microphoneSelectionPage);
}

void RoomLayoutWizardForm::on_stationSetupBackButton_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->studentInterfacesPage);
}

void RoomLayoutWizardForm::on_microphoneSelectionNextButton_clicked()
{
    if (!ui->vantryVB40RadioButton->isChecked() && !ui->otherHeadsettRadioButton->isChecked())
        return;
    // Gain 0 for the VB40 headsets, 1 for any other.
    if (MainWindow *w = MainWindow::instance)
        w->db->setMicrophoneGain(ui->vantryVB40RadioButton->isChecked() ? 0 : 1);
    ui->stackedWidget->setCurrentWidget(ui->roomLayoutPage);

    // The gain reaches the state packet with the next mix, which the layout's
    // refresh computes.
    const int n = typedStationCount();
    // n already holds the count, so the field can be cleared before the signal goes out.
    if (n > 0)
        ui->numberOfStudentsLineEdit->clear();
    // n is 0 on the Yes path, since Yes clears the field; the window then lays out the online
    // stations.
    emit layoutRoomAutomatically(n);
}

void RoomLayoutWizardForm::on_microphoneSelectionBackButton_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->stationSetupPage);
}

void RoomLayoutWizardForm::on_roomLayoutBackButton_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->microphoneSelectionPage);
}

void RoomLayoutWizardForm::on_roomLayoutModeButton_clicked()
{
    MainWindow *w = MainWindow::instance;
    // With no main window there is no room-layout view to enter, so the wizard only hides itself.
    if (!w) {
        hide();
        return;
    }
    // Done in the room-layout view then shows the completion card.
    w->ui->roomLayoutDoneButton->setProperty("cameFromWizard", true);
    w->hidePopup(this);
    w->enterRoomLayoutMode();
}
