#pragma once

class LoginSplashForm;

// The start screen's own dialogs, made as its children once, in its
// constructor. Each also sets the start screen's pointer to it.

// The factory-reset and restore confirmations, hidden.
void createMaintenanceDialogs(LoginSplashForm *splash);

// In the factory MAC-address mode only: the MAC address dialog, shown and
// raised at once, centred over the main window and lifted like the other
// dialogs that take typed text. Does nothing in the normal mode.
void createMacAddressDialog(LoginSplashForm *splash);
