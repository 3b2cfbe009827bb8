// formshot: every overlay form of the console, page by page, in pictures.
#include "console/mainwindow.h"
#include "datastore/welkodatabase.h"
#include "forms/login/confirmdatabaserestoreform.h"
#include "forms/login/confirmfactoryresetform.h"
#include "forms/login/loginaddclassform.h"
#include "forms/login/loginaddteacherform.h"
#include "forms/login/loginsplashform.h"
#include "forms/login/setmacaddressform.h"
#include "forms/login/teacherchangeform.h"
#include "forms/settings/grouppresetrecallform.h"
#include "forms/settings/grouppresetsaveform.h"
#include "forms/settings/grouprenameform.h"
#include "forms/settings/helpdialogform.h"
#include "forms/settings/roomlayoutwizardform.h"
#include "forms/settings/settingsexpanded.h"
#include "forms/settings/settingsmenu.h"
#include "forms/settings/stationassignmentwizard.h"
#include "forms/settings/volumemenu.h"
#include "forms/settings/wizardcompleteform.h"
#include "ui_loginsplashform.h"
#include "ui_mainwindow.h"
#include "shotsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QStackedWidget>

#include <cstdio>

namespace {

// Set from the first argument. Every shot is written to prefix-name.png.
QString prefix;
// Set by any failed save. The run keeps going and main returns 1 at the end.
bool failed = false;

// Every picture is taken of the whole main window, whatever part of it is under test.
void save(MainWindow &w, const QString &name)
{
    if (!shot::save(w, prefix + QLatin1Char('-') + name + QStringLiteral(".png"), "formshot"))
        failed = true;
}

// The form's own pages one by one when it has a stack of them, else the form.
void shootPages(MainWindow &w, QWidget *form, const QString &name)
{
    // Only a child named exactly "stackedWidget" counts. A form with none, or with one page, gives
    // one shot under the plain name.
    auto *stack = form->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    if (!stack || stack->count() < 2) {
        save(w, name);
        return;
    }
    // The shown page is restored afterwards, so the form is left as it was for later steps. Page
    // names come from each page's objectName, for example "splash-teacherPage".
    const int was = stack->currentIndex();
    for (int i = 0; i < stack->count(); ++i) {
        stack->setCurrentIndex(i);
        save(w, name + QLatin1Char('-') + stack->widget(i)->objectName());
    }
    stack->setCurrentIndex(was);
}

// A null form is skipped quietly, so the tool still works when a form is not built. The popup is
// hidden again after the shots so it does not cover the next picture.
void shootPopup(MainWindow &w, QWidget *form, const QString &name)
{
    if (!form)
        return;
    w.showPopup(form);
    shootPages(w, form, name);
    w.hideCurrentPopup();
}

// Finds the button by objectName anywhere under parent. A missing button is reported on stderr and
// the run goes on, so the rest of the pictures are still taken.
void click(QWidget *parent, const char *button)
{
    if (auto *b = parent->findChild<QAbstractButton *>(QLatin1String(button)))
        b->click();
    else
        std::fprintf(stderr, "formshot: no button %s\n", button);
}

// A card that the form opens over itself, shot and closed again.
void shootCard(MainWindow &w, QWidget *owner, const char *button, const QString &name)
{
    // The wait after the click gives the card time to appear before the shot.
    click(owner, button);
    shot::wait(100);
    save(w, name);
    // Closes the card again by hiding every visible widget whose parent is the main window or the
    // start screen and whose name ends in "Form". The owner and the start screen are spared, so
    // the owner stays open for the next card.
    for (QWidget *c : w.findChildren<QWidget *>()) {
        if (c->parentWidget() && (c->parentWidget() == &w || c->parentWidget() == w.loginSplash)
            && c != owner && c != w.loginSplash && c->isVisible() && c->objectName().endsWith("Form"))
            c->hide();
    }
}

// addTeacher's result is not used. The new teacher's id is found by matching the name while
// walking all teachers, and stays 0 if no name matches.
void logIn(MainWindow &w)
{
    WelkoDatabase *db = w.db;
    db->addTeacher(QStringLiteral("Ms. Alexandra Example"));
    int teacherId = 0;
    db->forEachTeacher([&](const Teacher &t) {
        if (t.name == QLatin1String("Ms. Alexandra Example"))
            teacherId = t.id;
    });
    // A full list of eight, one name longer than its fields.
    const char *const classes[] = {"Choir", "Spanish 2", "Band",  "Piano & Voice",
                                   "French",  "Strings", "Jazz", "Grade 7 Music Theory and Composition"};
    // id ends as the id of the last class added, the long-named one. The student boxes and the
    // log-in both use that class.
    int id = 0;
    for (const char *c : classes)
        id = db->addClass(QString::fromUtf8(c), teacherId, "music", 0);
    // Twelve boxes in rows of five: box i sits at x 32+192*(i%5) and y 16+80*(i/5). For example
    // i=7 gives (416, 96), and the last row holds two boxes.
    for (int i = 0; i < 12; ++i)
        db->addStudentBox(i + 1, 32 + 192 * (i % 5), 16 + 80 * (i / 5), id);
    // Set before shot::logIn, so the logged-in screens show this teacher.
    w.activeTeacherId = teacherId;
    shot::logIn(w, id, QStringLiteral("Ms. Alexandra Example"), QString::fromUtf8(classes[7]));
}

} // namespace

int main(int argc, char *argv[])
{
    // A null result from shot::start ends the run with exit code 2. Its usage text names one
    // argument, the output prefix.
    const auto app = shot::start(argc, argv, "formshot", "usage: formshot OUTPUT-PREFIX\n");
    if (!app)
        return 2;
    prefix = QString::fromLocal8Bit(argv[1]);

    // The form is built before the window is shown. It is hidden until its own shot, so it stays
    // out of the earlier pictures.
    MainWindow w;
    // The factory-mode dialog, made with the start screen as that mode makes
    // it, so that the start-up scaling reaches it too.
    auto *mac = new SetMACAddressForm(w.loginSplash);
    mac->hide();
    shot::showWindow(w);

    // The start screen, its pages and its own cards.
    LoginSplashForm *splash = w.loginSplash;
    // The start screen is shot page by page. After that the teacher page is chosen, because the
    // buttons for the next three cards are looked up from there.
    shootPages(w, splash, QStringLiteral("splash"));
    splash->ui->stackedWidget->setCurrentWidget(splash->ui->teacherPage);
    shootCard(w, splash, "addTeacherButton", QStringLiteral("splash-addteacher"));
    shootCard(w, splash, "factoryResetButton", QStringLiteral("splash-factoryreset"));
    shootCard(w, splash, "systemRestoreButton", QStringLiteral("splash-restore"));
    if (splash->factoryResetDialog) {
        splash->factoryResetDialog->show();
        splash->factoryResetDialog->raise();
        save(w, QStringLiteral("card-factoryreset"));
        // Reset with the field empty: the wrong-word note over the card.
        click(splash->factoryResetDialog, "factoryResetButton");
        save(w, QStringLiteral("card-factoryreset-wrongword"));
        w.helpDialogForm->hide();
        splash->factoryResetDialog->hide();
    }
    if (splash->restoreDialog) {
        splash->restoreDialog->show();
        splash->restoreDialog->raise();
        save(w, QStringLiteral("card-restore"));
        splash->restoreDialog->hide();
    }
    {
        // Centred over the window, then raised by MainWindow::TypedTextLift in the same way as the
        // rename form below. It is deleted after its shot because nothing later uses it.
        w.centreOver(mac);
        mac->move(mac->x(), mac->y() - MainWindow::TypedTextLift);
        mac->show();
        mac->raise();
        save(w, QStringLiteral("card-macaddress"));
        delete mac;
    }
    // The two log-in cards are shown, raised and hidden by hand rather than through showPopup.
    w.loginAddTeacherForm->show();
    w.loginAddTeacherForm->raise();
    save(w, QStringLiteral("card-addteacher"));
    w.loginAddTeacherForm->hide();
    w.loginAddClassForm->show();
    w.loginAddClassForm->raise();
    save(w, QStringLiteral("card-addclass"));
    w.loginAddClassForm->hide();

    // Logged in: the room plan, the drop-downs and the popups over it.
    logIn(w);
    save(w, QStringLiteral("room"));
    // Each page of the title bar and of the footer, over the plan.
    for (QStackedWidget *stack : {w.ui->titleStackedWidget, w.ui->footerStackedWidget}) {
        const int was = stack->currentIndex();
        for (int i = 0; i < stack->count(); ++i) {
            stack->setCurrentIndex(i);
            save(w, QStringLiteral("room-") + stack->widget(i)->objectName());
        }
        stack->setCurrentIndex(was);
    }
    // Group mode shows the preset frame in the title bar.
    w.ui->groupModeButton->click();
    // The label is filled in by hand so the frame shows a sample preset name.
    w.ui->groupPresetNameLabel->setText(QStringLiteral("Custom Preset 1"));
    save(w, QStringLiteral("room-groupmode"));
    shootPopup(w, w.volumeMenu, QStringLiteral("volume"));
    shootPopup(w, w.settingsMenu, QStringLiteral("settingsmenu"));
    shootPopup(w, w.teacherChangeForm, QStringLiteral("teacherchange"));
    // The teacher and class page is chosen before the expanded settings are shown.
    w.settingsExpanded->selectTeacherClassPage();
    shootPopup(w, w.settingsExpanded, QStringLiteral("settings"));
    // The wizard's counts as its Next buttons fill them in.
    w.roomLayoutWizardForm->setStationCounts(12);
    click(w.roomLayoutWizardForm, "welcomePageNextButton");
    shootPopup(w, w.roomLayoutWizardForm, QStringLiteral("roomwizard"));
    shootPopup(w, w.stationAssignmentWizard, QStringLiteral("stationwizard"));
    shootPopup(w, w.wizardCompleteForm, QStringLiteral("wizardcomplete"));
    shootPopup(w, w.groupPresetSaveForm, QStringLiteral("presetsave"));
    shootPopup(w, w.groupPresetRecallForm, QStringLiteral("presetrecall"));
    // The rename form is found by type. If it is missing, its shot is skipped.
    if (auto *rename = w.findChild<GroupRenameForm *>()) {
        w.centreOver(rename);
        rename->move(rename->x(), rename->y() - MainWindow::TypedTextLift);
        // The question as the form asks it, with two longer preset names.
        if (auto *confirm = rename->findChild<QLabel *>(QStringLiteral("confirmLabel")))
            confirm->setText(QStringLiteral("Confirm the saving of preset %1 over %2. The old preset is lost.")
                                 .arg(QStringLiteral("Altos and Sopranos"), QStringLiteral("Grade 7 Duets")));
        shootPopup(w, rename, QStringLiteral("grouprename"));
    }

    // The cards the class settings open over themselves.
    w.showTeacherAndClassSettings();
    // The settings are shown again before each card, so every card is opened from the same page.
    shootCard(w, w.settingsExpanded, "teacherNameEditButton", QStringLiteral("settings-editname"));
    w.showTeacherAndClassSettings();
    shootCard(w, w.settingsExpanded, "deleteTeacherButton", QStringLiteral("settings-deleteteacher"));
    w.showTeacherAndClassSettings();
    shootCard(w, w.settingsExpanded, "classDeleteButton_0", QStringLiteral("settings-deleteclass"));
    w.showTeacherAndClassSettings();
    shootCard(w, w.settingsExpanded, "globalPresetHelpButton", QStringLiteral("settings-presethelp"));
    // The help button's card comes up through helpDialogForm, which shootCard's name filter also
    // matches, but it is hidden here explicitly as well.
    w.helpDialogForm->hide();
    w.showTeacherAndClassSettings();
    shootCard(w, w.settingsExpanded, "classAddButton", QStringLiteral("settings-addclass"));
    // Closes the settings popup so the help cards that follow are shot on their own.
    w.hideCurrentPopup();

    // One long message tests how the text wraps. The other is a shorter message with its own
    // title.
    w.showHelpDialog(QStringLiteral("Help"),
                     QStringLiteral("A longer message of the kind the console shows, to see how it "
                                    "wraps over more than one line of the card."));
    save(w, QStringLiteral("help"));
    w.helpDialogForm->hide();
    w.showHelpDialog(QStringLiteral("Vellora Only"),
                     QStringLiteral("Sound selection only affects connected Vellora keyboards."));
    save(w, QStringLiteral("help-sounds"));
    w.helpDialogForm->hide();
    // Returns 1 if any single save failed, otherwise 0.
    return failed ? 1 : 0;
}
