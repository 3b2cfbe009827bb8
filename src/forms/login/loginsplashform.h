#pragma once

#include <QWidget>

class ConfirmDatabaseRestoreForm;
class ConfirmFactoryResetForm;
class QPushButton;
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
//
// While it is shown the console counts as logged out. Choosing a class logs
// the teacher in through the main window and hides it; logging out shows it
// again. Everything it needs of the rest of the program it reaches through
// MainWindow::instance; without a main window (the widget tree on its own)
// it reads no store and changes nothing outside itself.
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

    void setVisible(bool visible) override;
    // The show handler; the transfer code also runs it with a null event
    // after an accepted download, and demo mode does the same.
    void showEvent(QShowEvent *event) override;

    // The teacher page in demo mode, the search page otherwise.
    void showStartPage();

public slots:
    void refreshClasses(int teacherId);
    void on_addTeacherButton_clicked();
    void on_backButton_clicked();
    void on_addClassButton_clicked();
    void on_addFirstClassButton_clicked();
    void on_aboutDoneButton_clicked();
    void on_firmwareUpdateButton_clicked();
    void on_aboutButton_clicked();
    void on_demoModeButton_clicked();
    void on_exitDemoModeButton_clicked();
    void on_licenseDoneButton_clicked();
    void on_licenseButton_clicked();
    void on_updateNotifyButton_clicked();
    void on_aboutButton2_clicked();
    void on_logoutOtherTeacherButton_clicked();
    void on_factoryResetButton_clicked();
    void on_systemBackupButton_clicked();
    void on_systemRestoreButton_clicked();
    void on_privacyPolicyButton_clicked();
    void refreshTeachers();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showNextDots();
    void loadLicenceText();
    void teacherClicked(int teacherId, const QString &name);
    void classClicked(int teacherId, int classId);
    void beginFirstRun();
    void showRoomLayoutWizard();
    void showAddForm(QWidget *form);
    void showOwnDialog(QWidget *dialog);
    QList<QPushButton *> buttonFamily(const QString &pattern) const;
};
