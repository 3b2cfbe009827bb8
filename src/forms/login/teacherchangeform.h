#pragma once

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class TeacherChangeForm;
}
QT_END_NAMESPACE

// "Change Class": the drop-down under the title bar's teacher button that
// lists the logged-in teacher's classes and logs in to the one clicked. It
// refills itself on every show, and keeps the title-bar button's checked
// state equal to its own visibility.
class TeacherChangeForm : public QWidget
{
    Q_OBJECT

public:
    explicit TeacherChangeForm(QWidget *parent = nullptr);
    ~TeacherChangeForm() override;

    void setVisible(bool visible) override;

public slots:
    void refreshClasses(int teacherid);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void classClicked(int teacherid, int classid);

    Ui::TeacherChangeForm *ui;
};
