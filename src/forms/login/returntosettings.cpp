/*
 * Hides the given card, then shows the class settings panel again through the main window's popup
 * function, when both exist.
 */
#include "forms/login/returntosettings.h"

#include "console/mainwindow.h"
#include "forms/settings/settingsexpanded.h"

void returnToClassSettings(QWidget *card)
{
    if (card)
        card->hide();
    MainWindow *window = MainWindow::instance;
    if (!window)
        return;
    if (window->settingsExpanded)
        window->showPopup(window->settingsExpanded);
}
