#pragma once

#include "console/lessoncard.h"

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class RoomLayoutWizardForm;
}
QT_END_NAMESPACE

class QShowEvent;

// The first-run wizard: it asks how many student interfaces the room has,
// whether each serves one or two students and which headsets they use, stores
// the default class's split flag and the microphone gain, has the window lay
// the stations out in a grid and hands over to the room-layout view.
class RoomLayoutWizardForm : public QWidget, public LessonCard
{
    Q_OBJECT

public:
    explicit RoomLayoutWizardForm(QWidget *parent = nullptr);
    ~RoomLayoutWizardForm() override;

    // The texts of the two station radio buttons: n whole stations, 2n halves.
    void setStationCounts(int n);

    // Puts the wizard on its welcome page and opens it as the window's
    // current popup: what the start screen does on a first run.
    void openOnWelcomePage();

    // On the welcome page, nothing typed and none of the choices made.
    void startAfresh() override;

    // The number typed on the troubleshooting page, when it is one from 1 to
    // 32; 0 otherwise.
    int typedStationCount() const;

signals:
    // 0: lay out the stations that are online; n (1-32): stations 1 to n.
    void layoutRoomAutomatically(int numStations);

private slots:
    void on_studentInterfacesYesButton_clicked();
    void on_studentInterfacesBackButton_clicked();
    void on_welcomePageNextButton_clicked();
    void on_stationSetupsplitNextButton_clicked();
    void on_roomLayoutBackButton_clicked();
    void on_stationSetupBackButton_clicked();
    void on_microphoneSelectionNextButton_clicked();
    void on_microphoneSelectionBackButton_clicked();
    void on_studentInterfacesTroubleshootingBackButton_clicked();
    void on_studentInterfacesNoButton_clicked();
    void on_studentInterfacesTroubleshootingNextButton_clicked();
    void on_roomLayoutModeButton_clicked();
    void on_numberOfStudentsLineEdit_returnPressed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui::RoomLayoutWizardForm *ui;
};
