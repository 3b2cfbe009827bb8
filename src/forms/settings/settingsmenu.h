#pragma once

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class SettingsMenu;
}
class QPushButton;
QT_END_NAMESPACE

// The drop-down under the title bar's settings button: "Teacher and Class",
// "Station Assignment", "Room Layout" and "Log Out". The main window connects
// the first and third entries itself when it builds its forms.
class SettingsMenu : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsMenu(QWidget *parent = nullptr);
    ~SettingsMenu() override;

    // Keeps the title bar's settings button down exactly while the drop-down
    // is shown, and offers station assignment only for a class of its own.
    void setVisible(bool visible) override;

    // The two entries that the main window connects to itself.
    QPushButton *teacherClassStudentButton() const;
    QPushButton *roomLayoutButton() const;

    Ui::SettingsMenu *ui;

private slots:
    void on_teacherClassStudentButton_clicked();
    void on_stationAssignmentButton_clicked(bool checked);
    void on_roomLayoutButton_clicked();
    void on_logoutButton_clicked();
};
