#include "forms/login/returntosettings.h"

#include "console/mainwindow.h"

void returnToClassSettings()
{
    MainWindow *window = MainWindow::instance;
    if (!window)
        return;
    if (QWidget *panel = window->overlayNamed(QStringLiteral("SettingsExpanded")))
        window->showPopup(panel);
}
