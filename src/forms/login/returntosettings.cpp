#include "forms/login/returntosettings.h"

#include "console/mainwindow.h"

void returnToClassSettings(QWidget *card)
{
    if (card)
        card->hide();
    MainWindow *window = MainWindow::instance;
    if (!window)
        return;
    if (QWidget *panel = window->overlayNamed(QStringLiteral("SettingsExpanded")))
        window->showPopup(panel);
}
