#include "forms/settings/settingsmenu.h"
#include "ui_settingsmenu.h"

#include "console/mainwindow.h"
#include "ui_mainwindow.h"

SettingsMenu::SettingsMenu(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SettingsMenu)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("SettingsMenu"));
}

SettingsMenu::~SettingsMenu()
{
    delete ui;
}

QPushButton *SettingsMenu::teacherClassStudentButton() const
{
    return ui->teacherClassStudentButton;
}

QPushButton *SettingsMenu::roomLayoutButton() const
{
    return ui->roomLayoutButton;
}

void SettingsMenu::setVisible(bool visible)
{
    // The window's widgets are gone while it is being torn down.
    MainWindow *window = MainWindow::instance;
    if (window && window->ui) {
        // The default class has no stations of its own to assign.
        ui->stationAssignmentButton->setVisible(window->currentClassId() != 1);
        // Set without a click, so the window's toggle slot does not run again.
        window->ui->settingsButton->setChecked(visible);
    }
    QWidget::setVisible(visible);
}

// The window connects "Teacher and Class" and "Room Layout" itself.
void SettingsMenu::on_teacherClassStudentButton_clicked()
{
}

void SettingsMenu::on_roomLayoutButton_clicked()
{
}

void SettingsMenu::on_stationAssignmentButton_clicked(bool)
{
    MainWindow *window = MainWindow::instance;
    // The default teacher's stations are the room's own layout.
    if (window->currentTeacherId() == 1)
        return;
    window->enterStationAssignmentMode();
}

void SettingsMenu::on_logoutButton_clicked()
{
    MainWindow *window = MainWindow::instance;
    // The copy goes out while the teacher's changes are all in the store.
    window->exportDatabaseToTU();
    window->ui->settingsButton->setChecked(false);
    window->hideCurrentPopup();
    hide();
    window->logoutTeacher();
}
