#pragma once

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class EditTeacherNameForm;
}
QT_END_NAMESPACE

// "Edit Teacher Name": renames the logged-in teacher. The class settings
// create it, stack it over themselves with MainWindow::showStackedDialog and
// hide it with themselves; OK and Cancel return to them.
class EditTeacherNameForm : public QWidget
{
    Q_OBJECT

public:
    explicit EditTeacherNameForm(QWidget *parent = nullptr);
    ~EditTeacherNameForm() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_teacherNameLineEdit_returnPressed();

private:
    Ui::EditTeacherNameForm *ui;
};
