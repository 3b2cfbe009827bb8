#pragma once

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class StationAssignmentWizard;
}
QT_END_NAMESPACE

class QShowEvent;

// Shown when a teacher first opens a new class: it offers to go on to the
// station-assignment view, where the students' names are typed into the
// station boxes.
class StationAssignmentWizard : public QWidget
{
    Q_OBJECT

public:
    explicit StationAssignmentWizard(QWidget *parent = nullptr);
    ~StationAssignmentWizard() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_exitWizardButton_clicked();
    void on_stationAssignmentModeButton_clicked();

private:
    void fitHeightToText();

    Ui::StationAssignmentWizard *ui;
};
