#pragma once

#include <QWidget>

class ConfirmDatabaseRestoreForm;
class ConfirmFactoryResetForm;
class QTimer;
class SetMACAddressForm;

QT_BEGIN_NAMESPACE
namespace Ui {
class LoginSplashForm;
}
QT_END_NAMESPACE

// The start screen: a full-window overlay of six pages over the splash
// picture (search for a unit, log out another console's teacher, teachers,
// classes, About with the maintenance functions, the licence text). The lab
// link and the main window switch its pages and write some of its widgets
// through ui, so the tree is public.
class LoginSplashForm : public QWidget
{
    Q_OBJECT

public:
    explicit LoginSplashForm(QWidget *parent = nullptr);
    ~LoginSplashForm() override;

    ConfirmFactoryResetForm *factoryResetDialog = nullptr;
    SetMACAddressForm *macAddressDialog = nullptr; // only in the factory MAC-address mode
    ConfirmDatabaseRestoreForm *restoreDialog = nullptr;
    Ui::LoginSplashForm *ui;
    QTimer *dotsTimer;
    int dotCount = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showNextDots();
    void loadLicenceText();
};
