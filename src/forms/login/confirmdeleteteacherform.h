#pragma once

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class ConfirmDeleteTeacherForm;
}
QT_END_NAMESPACE

// "Delete Teacher": confirms the deletion of the logged-in teacher with all
// that teacher's classes. The class settings create it and stack it over
// themselves; Delete logs out (which hides the settings and with them this
// card), Cancel returns to the settings.
class ConfirmDeleteTeacherForm : public QWidget
{
    Q_OBJECT

public:
    explicit ConfirmDeleteTeacherForm(QWidget *parent = nullptr);
    ~ConfirmDeleteTeacherForm() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_teacherDeleteButton_clicked();
    void on_cancelButton_clicked();

private:
    Ui::ConfirmDeleteTeacherForm *ui;
};
