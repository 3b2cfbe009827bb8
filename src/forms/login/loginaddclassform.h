#pragma once

#include "console/lessoncard.h"

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class LoginAddClassForm;
}
QT_END_NAMESPACE

// "New Class": asks for a name and adds a music class, one student per
// station, to targetTeacherId. Openers set targetTeacherId (also reachable as
// the property "targetTeacherId") and the dynamic property "fromlogin" before
// showing it: true from the start screen; false from the class settings,
// which the dialog then returns to. Both keep their last values.
class LoginAddClassForm : public QWidget, public LessonCard
{
    Q_OBJECT
    Q_PROPERTY(int targetTeacherId MEMBER targetTeacherId)

public:
    explicit LoginAddClassForm(QWidget *parent = nullptr);
    ~LoginAddClassForm() override;

    // The name field empty, as at the first opening.
    void startAfresh() override;

    int targetTeacherId = 1;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_classAddButton_clicked();
    void on_cancelButton_clicked();
    void on_classNameLineEdit_returnPressed();

private:
    Ui::LoginAddClassForm *ui;
};
