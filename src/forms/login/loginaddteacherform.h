#pragma once

#include "console/lessoncard.h"

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class LoginAddTeacherForm;
}
QT_END_NAMESPACE

// "New Teacher": asks for a name and adds the teacher. Whoever opens it sets
// the dynamic property "fromlogin": true from the start screen, which the
// dialog then simply closes back to; otherwise it returns to the class
// settings.
class LoginAddTeacherForm : public QWidget, public LessonCard
{
    Q_OBJECT

public:
    explicit LoginAddTeacherForm(QWidget *parent = nullptr);
    ~LoginAddTeacherForm() override;

    // The name field empty, as at the first opening.
    void startAfresh() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_teacherAddButton_clicked();
    void on_cancelButton_clicked();
    void on_teacherNameLineEdit_returnPressed();

private:
    Ui::LoginAddTeacherForm *ui;
};
