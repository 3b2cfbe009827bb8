#pragma once

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class ConfirmDeleteClassForm;
}
QT_END_NAMESPACE

// "Delete Class": confirms the deletion of one class. The class settings set
// the dynamic properties "classid" (the row id) and "classname" before they
// stack it over themselves; both buttons return to the settings, which send
// the database when they close.
class ConfirmDeleteClassForm : public QWidget
{
    Q_OBJECT

public:
    explicit ConfirmDeleteClassForm(QWidget *parent = nullptr);
    ~ConfirmDeleteClassForm() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_classDeleteButton_clicked();
    void on_cancelButton_clicked();

private:
    Ui::ConfirmDeleteClassForm *ui;
};
