#pragma once

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class WizardCompleteForm;
}
QT_END_NAMESPACE

class QShowEvent;

// Closes the first-run set-up once the room layout is confirmed: teach with
// the default teacher and class, or return to the start screen to add a
// teacher.
class WizardCompleteForm : public QWidget
{
    Q_OBJECT

public:
    explicit WizardCompleteForm(QWidget *parent = nullptr);
    ~WizardCompleteForm() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_cancelButton_clicked();
    void on_logOutButton_clicked();

private:
    Ui::WizardCompleteForm *ui;
};
