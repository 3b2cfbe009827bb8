/*
 * Builds the start screen's dialogs as its children and stores each in the screen's matching
 * pointer. The two maintenance confirmations are always made and start hidden; the MAC-address
 * dialog is made only in the factory mode.
 */
#include "forms/login/startscreendialogs.h"

#include "console/mainwindow.h"
#include "forms/login/confirmdatabaserestoreform.h"
#include "forms/login/confirmfactoryresetform.h"
#include "forms/login/loginsplashform.h"
#include "forms/login/setmacaddressform.h"

void createMaintenanceDialogs(LoginSplashForm *splash)
{
    splash->factoryResetDialog = new ConfirmFactoryResetForm(splash);
    splash->factoryResetDialog->hide();
    splash->restoreDialog = new ConfirmDatabaseRestoreForm(splash);
    splash->restoreDialog->hide();
}

void createMacAddressDialog(LoginSplashForm *splash)
{
    if (!MainWindow::isSetMacMode())
        return;
    auto *dialog = new SetMACAddressForm(splash);
    splash->macAddressDialog = dialog;
    dialog->show();
    dialog->raise();
    // With no main window the dialog stays where show put it, unlifted.
    if (MainWindow *window = MainWindow::instance) {
        window->centreOver(dialog);
        // The dialog is lifted TypedTextLift pixels above the centred spot.
        dialog->move(dialog->x(), dialog->y() - MainWindow::TypedTextLift);
    }
}
