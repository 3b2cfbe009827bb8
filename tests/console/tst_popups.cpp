// The popup discipline in the real window: where the overlays sit, one popup
// at a time, cards stacked over a popup and their return, the help card, the
// title-bar toggles and which background clicks close a popup.
//
// Forms that other areas build are used as they are once they exist; until
// then a plain widget with the form's object name stands in for each.
#include "linktestsupport.h"

#include "app/consoleresources.h"
#include "console/mainwindow.h"
#include "forms/login/loginsplashform.h"
#include "forms/login/setmacaddressform.h"
#include "forms/settings/helpdialogform.h"
#include "forms/settings/settingsexpanded.h"
#include "forms/settings/settingsmenu.h"
#include "ui_loginsplashform.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <memory>

namespace {

// Behaves like the class settings: every show, also one sent to it while it
// is already visible, refreshes it and enables it again.
class ReturningPopup : public QWidget
{
public:
    using QWidget::QWidget;
    // Counts every show event, including ones sent while the widget is already visible. show() on
    // a visible widget sends no event, so a second count while visible can only come from an event
    // sent to the widget.
    int shows = 0;
    // Starts true, so a test sees false only after a show event that the program sent rather than
    // one from the window system.
    bool lastShowSpontaneous = true;

protected:
    void showEvent(QShowEvent *event) override
    {
        ++shows;
        lastShowSpontaneous = event->spontaneous();
        setEnabled(true);
    }
};

// Matches the main window's minimum size, which initTestCase shrinks the window to. The fixed
// positions below, such as (372, 237), hold only at this size.
const QSize minimumWindow(1024, 685);

} // namespace

// All slots share one main window. cleanup() runs after each slot and hides any popup, the help
// card and the start screen, unchecks the three title-bar toggles and restores the minimum size,
// so each slot starts from the room plan with nothing shown.
class TestPopups : public QObject
{
    Q_OBJECT

    MainWindow *w = nullptr;
    QList<QWidget *> madeHere;

    // The form with this object name under parent, or a plain stand-in made
    // for it (hidden, of the given size).
    QWidget *form(const char *name, QWidget *parent = nullptr, QSize size = QSize(311, 333))
    {
        // A null parent means the window itself.
        if (!parent)
            parent = w;
        const QString objectName = QLatin1String(name);
        if (auto *existing = parent->findChild<QWidget *>(objectName, Qt::FindDirectChildrenOnly))
            return existing;
        auto *made = new QWidget(parent);
        made->setObjectName(objectName);
        made->resize(size);
        // Starts hidden like a real overlay, so showPopup() is what makes it visible.
        made->hide();
        madeHere << made;
        return made;
    }

    QWidget *startScreen()
    {
        // Builds the start screen only if the window has none. The window is installed as an event
        // filter on its outerFrame, which is how a press there reaches the window's
        // background-click handling (the "start screen" row of backgroundClickByPlace).
        if (!w->loginSplash) {
            w->loginSplash = new LoginSplashForm(w);
            w->loginSplash->findChild<QWidget *>(QStringLiteral("outerFrame"))->installEventFilter(w);
            w->loginSplash->hide();
        }
        return w->loginSplash;
    }

    QPoint centred(const QWidget *f) const
    {
        return MainWindow::centredPosition(w->size(), f->size());
    }

    // Another console takes the unit over while the room plan is in use.
    void takeOver()
    {
        // Relies on startScreen() having built loginSplash in initTestCase, since the pointer is
        // dereferenced directly.
        Ui::LoginSplashForm *splash = w->loginSplash->ui;
        takeOverFromAnotherConsole(w);
        QVERIFY(w->loginSplash->isVisible());
        QCOMPARE(splash->stackedWidget->currentWidget(), splash->logoutOtherTeacherPage);
    }

    void pressOn(QWidget *target)
    {
        // The press and release go to (5, 5), a point inside every target used here. Both are sent
        // so that either event can be the one the window reacts to.
        QTest::mousePress(target, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(5, 5));
    }

private slots:
    void initTestCase()
    {
        initConsoleResources();
        w = new MainWindow;
        startScreen();
        // A drop-down that exists before the first show, as they all do in
        // the program, gets its first place then.
        form("SettingsMenu", w, QSize(230, 210));
        // Shrinking to the minimum before showing makes every fixed position in these tests refer
        // to a 1024x685 window.
        w->resize(w->minimumSize());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->size(), minimumWindow);
    }

    void cleanupTestCase() { delete w; }

    void cleanup()
    {
        w->hideCurrentPopup();
        w->helpDialogForm->hide();
        // The help-card tests capture their locals by reference in the callback, so it is cleared
        // before those locals are gone and can never run later.
        w->helpDialogForm->okCallback = nullptr;
        startScreen()->hide();
        for (QAbstractButton *b : {static_cast<QAbstractButton *>(w->ui->volumeButton),
                                   static_cast<QAbstractButton *>(w->ui->settingsButton),
                                   static_cast<QAbstractButton *>(w->ui->teacherChangeButton)})
            b->setChecked(false);
        // resizeLaysTheOverlaysOut grows the window to 1201x803. QTRY_COMPARE waits because a
        // shown top-level window may take the new size only after events are processed.
        if (w->size() != minimumWindow) {
            w->resize(minimumWindow);
            QTRY_COMPARE(w->size(), minimumWindow);
        }
    }

    // ---- Places ---------------------------------------------------------

    void centring_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("form");
        QTest::addColumn<QPoint>("at");
        // Every row fits x = window width/2 − form width/2 and y = window height/2 − form height/2
        // − 10, with each half rounded down. For example, the odd-width row gives 512 − 155 = 357,
        // where halving the difference 713 would give 356. The last row shows that y may go
        // negative without being clamped.
        QTest::newRow("help card") << minimumWindow << QSize(280, 190) << QPoint(372, 237);
        QTest::newRow("odd form width") << minimumWindow << QSize(311, 190) << QPoint(357, 237);
        QTest::newRow("odd form height") << minimumWindow << QSize(310, 333) << QPoint(357, 166);
        QTest::newRow("odd window") << QSize(1025, 687) << QSize(280, 190) << QPoint(372, 238);
        QTest::newRow("all odd") << QSize(1279, 799) << QSize(311, 209) << QPoint(484, 285);
        QTest::newRow("form as large") << minimumWindow << minimumWindow << QPoint(0, -10);
    }
    void centring()
    {
        QFETCH(QSize, window);
        QFETCH(QSize, form);
        QFETCH(QPoint, at);
        // A static function of the two sizes only, so it needs no shown window.
        QCOMPARE(MainWindow::centredPosition(window, form), at);
    }

    void centreOverTheWindow()
    {
        QWidget card(w);
        card.resize(311, 190);
        // The 311x190 card lands at (357, 237), as in the odd-width centring row.
        w->centreOver(&card);
        QCOMPARE(card.pos(), QPoint(357, 237));
        // The null call is exercised too; the slot passes only if it returns normally.
        w->centreOver(nullptr);
    }

    // Every form over the room plan, the window's and the start screen's own
    // (with the factory mode's MAC address dialog), has its one row in the
    // overlay table: one without would be neither placed nor hidden when a
    // lesson ends. A form is a child that its parent's layout does not place.
    void everyOverlayFormHasItsRow()
    {
        // As the factory MAC-address mode makes it.
        const std::unique_ptr<SetMACAddressForm> macDialog(new SetMACAddressForm(startScreen()));
        // A form is taken to be a direct child of the window or the start screen that the parent's
        // layout does not hold, made outside this test. The start screen and the MAC-address
        // dialog must be among them; the central widget must not, because QMainWindow's layout
        // holds it.
        QList<QWidget *> forms;
        for (QWidget *parent : {static_cast<QWidget *>(w), startScreen()})
            for (QWidget *child : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
                if (!madeHere.contains(child) && parent->layout()->indexOf(child) < 0)
                    forms << child;
        QVERIFY(forms.contains(startScreen()));
        QVERIFY(forms.contains(macDialog.get()));
        QVERIFY(!forms.contains(w->centralWidget()));
        // The overlay table is keyed by object name, so a renamed or unnamed form fails here. The
        // message shows its class name so that it can be found.
        for (const QWidget *f : qAsConst(forms))
            QVERIFY2(MainWindow::hasOverlayRow(f->objectName()),
                     qPrintable(QStringLiteral("%1 \"%2\"").arg(QLatin1String(f->metaObject()->className()), f->objectName())));
    }

    void firstShowPlacesTheOverlays()
    {
        QCOMPARE(w->helpDialogForm->parentWidget(), w);
        QVERIFY(w->helpDialogForm->isHidden());
        // (372, 237) is the centred place of the 280x190 help card in the minimum window, as in
        // the first centring row.
        QCOMPARE(w->helpDialogForm->pos(), QPoint(372, 237));
        QCOMPARE(w->ui->titleHFrame->height(), 50);
        const QWidget *menu = form("SettingsMenu");
        // A drop-down sits flush with the window's right edge, just under the 50-pixel title bar.
        QCOMPARE(menu->pos(), QPoint(1024 - menu->width(), 50));
        QCOMPARE(startScreen()->size(), minimumWindow);
    }

    // The places are: "centre" is centredPosition; "lifted" is centred and then 150 pixels higher;
    // "right" is against the right edge under the title bar; "fill" is the whole window; "stays"
    // means left where it was. An unknown name, like SetMACAddressForm, is left alone.
    void resizeLaysTheOverlaysOut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("onStartScreen");
        QTest::addColumn<QString>("place");
        const char *centre[] = {"SettingsExpanded", "RoomLayoutWizardForm", "StationAssignmentWizard",
                                "GroupPresetSaveForm", "GroupPresetRecallForm", "HelpDialogForm",
                                "ConfirmDeleteTeacherForm", "ConfirmDeleteClassForm", "WizardCompleteForm"};
        for (const char *n : centre)
            QTest::newRow(n) << n << false << "centre";
        for (const char *n : {"GroupRenameForm", "LoginAddTeacherForm", "LoginAddClassForm"})
            QTest::newRow(n) << n << false << "lifted";
        for (const char *n : {"SettingsMenu", "TeacherChangeForm", "VolumeMenu"})
            QTest::newRow(n) << n << false << "right";
        QTest::newRow("ConfirmFactoryResetForm") << "ConfirmFactoryResetForm" << true << "lifted";
        QTest::newRow("ConfirmDatabaseRestoreForm") << "ConfirmDatabaseRestoreForm" << true << "centre";
        QTest::newRow("SetMACAddressForm") << "SetMACAddressForm" << true << "stays";
        QTest::newRow("unknown form") << "SomeOtherForm" << false << "stays";
        QTest::newRow("LoginSplashForm") << "LoginSplashForm" << false << "fill";
    }
    void resizeLaysTheOverlaysOut()
    {
        QFETCH(QString, name);
        QFETCH(bool, onStartScreen);
        QFETCH(QString, place);

        QWidget *f = form(qPrintable(name), onStartScreen ? startScreen() : w);
        // Moving to (3, 4) first sets the form apart from any computed place. The fill row skips
        // this because its whole geometry is replaced.
        if (place != QLatin1String("fill"))
            f->move(3, 4);
        // Odd width and height exercise the rounding of the halves.
        const QSize bigger(1201, 803);
        w->resize(bigger);
        QTRY_COMPARE(w->size(), bigger);

        // The title height is read after the resize, since right-hand forms sit just below it.
        const int titleHeight = w->ui->titleHFrame->height();
        if (place == QLatin1String("centre"))
            QCOMPARE(f->pos(), centred(f));
        else if (place == QLatin1String("lifted"))
            QCOMPARE(f->pos(), centred(f) - QPoint(0, 150));
        else if (place == QLatin1String("right"))
            QCOMPARE(f->pos(), QPoint(bigger.width() - f->width(), titleHeight));
        else if (place == QLatin1String("fill"))
            QCOMPARE(f->geometry(), QRect(QPoint(0, 0), bigger));
        else
            QCOMPARE(f->pos(), QPoint(3, 4));
    }

    // ---- One popup at a time --------------------------------------------

    void onePopupAtATime()
    {
        QWidget *a = form("FirstTestPopup");
        QWidget *b = form("SecondTestPopup");

        w->showPopup(a);
        QVERIFY(a->isVisible());
        QCOMPARE(w->shownPopup(), a);

        w->showPopup(b);
        QVERIFY(a->isHidden());
        QVERIFY(b->isVisible());
        QCOMPARE(w->shownPopup(), b);
        QCOMPARE(w->children().last(), b); // raised over every other overlay

        // Hiding a form that is not the current popup, or none, hides that
        // form and leaves the current one known: whatever hides the current
        // popup still reaches it.
        a->show();
        w->hidePopup(a);
        QVERIFY(a->isHidden());
        QVERIFY(b->isVisible());
        QCOMPARE(w->shownPopup(), b);
        w->hidePopup(nullptr);
        QVERIFY(b->isVisible());
        QCOMPARE(w->shownPopup(), b);

        // A second hideCurrentPopup with no popup up leaves the window with none and does nothing
        // else.
        w->hideCurrentPopup();
        QVERIFY(b->isHidden());
        QVERIFY(!w->shownPopup());
        w->hideCurrentPopup();
        QVERIFY(!w->shownPopup());
    }

    // ---- Background clicks ----------------------------------------------

    void backgroundClickByForm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("closes");
        // Drop-downs, the preset forms, the wizard-complete card and an unknown name close on a
        // background press. The wizards, the entry forms, the settings panel and the help card
        // stay up.
        for (const char *n : {"VolumeMenu", "SettingsMenu", "TeacherChangeForm", "GroupPresetSaveForm",
                              "GroupPresetRecallForm", "WizardCompleteForm", "SomeOtherForm"})
            QTest::newRow(n) << n << true;
        for (const char *n : {"SettingsExpanded", "RoomLayoutWizardForm", "StationAssignmentWizard",
                              "LoginAddTeacherForm", "LoginAddClassForm", "EditTeacherNameForm",
                              "GroupRenameForm", "HelpDialogForm"})
            QTest::newRow(n) << n << false;
    }
    void backgroundClickByForm()
    {
        QFETCH(QString, name);
        QFETCH(bool, closes);
        QWidget *f = form(qPrintable(name));
        w->showPopup(f);
        pressOn(w->ui->onlyPage);
        QCOMPARE(f->isHidden(), closes);
        // When the form stays, the window still knows it as current.
        QCOMPARE(w->shownPopup(), closes ? nullptr : f);
    }

    void backgroundClickByPlace_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("closes");
        QTest::newRow("room plan") << "onlyPage" << true;
        QTest::newRow("title bar") << "titleHFrame" << true;
        QTest::newRow("start screen") << "outerFrame" << true;
        QTest::newRow("the popup itself") << "popup" << false;
        QTest::newRow("footer") << "footerHFrame" << false;
    }
    void backgroundClickByPlace()
    {
        QFETCH(QString, target);
        QFETCH(bool, closes);
        // The size applies only if no real VolumeMenu exists yet.
        QWidget *popup = form("VolumeMenu", w, QSize(230, 367));
        QWidget *on = nullptr;
        if (target == QLatin1String("outerFrame")) {
            // The start screen must be visible for its outer frame to receive the press, which
            // reaches the window through the event filter.
            startScreen()->show();
            on = startScreen()->findChild<QWidget *>(target);
        } else if (target == QLatin1String("popup")) {
            on = popup;
        } else {
            on = w->findChild<QWidget *>(target);
        }
        QVERIFY(on);
        w->showPopup(popup);
        pressOn(on);
        QCOMPARE(popup->isHidden(), closes);
        // Pressing on the popup itself or on the footer leaves it up and current.
        QCOMPARE(!w->shownPopup(), closes);
    }

    // ---- Title-bar toggles ----------------------------------------------

    void toggles_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("name");
        QTest::newRow("volume") << "volumeButton" << "VolumeMenu";
        QTest::newRow("settings") << "settingsButton" << "SettingsMenu";
        QTest::newRow("class") << "teacherChangeButton" << "TeacherChangeForm";
        QTest::newRow("preset save") << "groupPresetSaveButton" << "GroupPresetSaveForm";
        QTest::newRow("preset recall") << "groupPresetRecallButton" << "GroupPresetRecallForm";
    }
    void toggles()
    {
        QFETCH(QString, button);
        QFETCH(QString, name);
        auto *b = w->findChild<QPushButton *>(button);
        QWidget *f = form(qPrintable(name));
        // The preset buttons sit in a frame hidden until group work; a click
        // reaches them all the same.
        w->ui->groupPresetFrame->show();
        QSignalSpy classes(w, &MainWindow::refreshClasses);
        // A teacher id other than the default 1 shows that refreshClasses carries the active
        // teacher.
        w->activeTeacherId = 4;

        b->click();
        QVERIFY(f->isVisible());
        QCOMPARE(w->shownPopup(), f);
        if (name == QLatin1String("TeacherChangeForm")) {
            // Only opening the class form asks for the teacher's classes, once; closing it emits
            // nothing more (the count checked below).
            QCOMPARE(classes.count(), 1);
            QCOMPARE(classes.at(0).at(0).toInt(), 4);
        } else {
            QCOMPARE(classes.count(), 0);
        }

        b->click();
        QVERIFY(f->isHidden());
        QVERIFY(!w->shownPopup());
        QCOMPARE(classes.count(), name == QLatin1String("TeacherChangeForm") ? 1 : 0);

        // Restores the shared window for the slots that follow.
        w->activeTeacherId = 1;
        w->ui->groupPresetFrame->hide();
    }

    void toggleReplacesTheCurrentPopup()
    {
        QWidget *other = form("FirstTestPopup");
        w->showPopup(other);
        w->ui->volumeButton->click();
        QVERIFY(other->isHidden());
        // form() returns the VolumeMenu that the button showed, so this compares the same widget.
        QCOMPARE(w->shownPopup(), form("VolumeMenu"));
    }

    // Every road that hides a form other than the current popup, or leaves
    // the room plan for a set-up view, leaves no popup up that the window
    // has forgotten: the current one stays known, or is hidden.
    void noRoadForgetsAPopupThatIsUp_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("currentStays");
        QTest::newRow("hiding another form") << "hide another" << true;
        QTest::newRow("a drop-down's button, the drop-down not current") << "drop-down button" << true;
        QTest::newRow("the room-layout view") << "room layout" << false;
        QTest::newRow("the station-assignment view") << "station assignment" << false;
        QTest::newRow("another console taking the unit over") << "takeover" << false;
    }
    void noRoadForgetsAPopupThatIsUp()
    {
        QFETCH(QString, road);
        QFETCH(bool, currentStays);
        // A lesson is on: the room plan is in use.
        w->loginAsTeacher(1, 1, true);
        QWidget *popup = form("FirstTestPopup");
        w->showPopup(popup);
        if (road == QLatin1String("hide another")) {
            QWidget *other = form("SecondTestPopup");
            other->show();
            w->hidePopup(other);
            QVERIFY(other->isHidden());
        } else if (road == QLatin1String("drop-down button")) {
            // Up beside the current popup, its button pressed down with it.
            w->settingsMenu->show();
            // The window keeps the settings button checked while its menu is visible, even when
            // the menu was shown directly.
            QVERIFY(w->ui->settingsButton->isChecked());
            w->ui->settingsButton->click();
            QVERIFY(w->settingsMenu->isHidden());
        } else if (road == QLatin1String("room layout")) {
            w->enterRoomLayoutMode();
        } else if (road == QLatin1String("takeover")) {
            takeOver();
        } else {
            w->enterStationAssignmentMode();
        }
        QCOMPARE(popup->isVisible(), currentStays);
        QCOMPARE(w->shownPopup(), currentStays ? popup : nullptr);
        // Brings the window back to the room plan after the set-up views and the takeover rows.
        w->leaveSetupModes();
    }

    // A login or a logout hides every popup that is up, whether the window
    // knows it as the current one or not, the cards over it and the start
    // screen's own included; so does another console taking the unit over,
    // which ends the lesson.
    void loginAndLogoutHideEveryPopup_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name :
             {"SettingsMenu", "SettingsExpanded", "RoomLayoutWizardForm", "StationAssignmentWizard",
              "TeacherChangeForm", "GroupPresetSaveForm", "GroupRenameForm", "GroupPresetRecallForm", "VolumeMenu",
              "LoginAddTeacherForm", "LoginAddClassForm", "HelpDialogForm", "WizardCompleteForm",
              "EditTeacherNameForm", "ConfirmDeleteTeacherForm", "ConfirmDeleteClassForm",
              "ConfirmFactoryResetForm", "ConfirmDatabaseRestoreForm"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void loginAndLogoutHideEveryPopup()
    {
        QFETCH(QString, name);
        // Looks the form up among the window's overlays first, then among the start screen's
        // direct children. The check below fails the row if neither has it.
        QWidget *f = w->overlayNamed(name);
        if (!f)
            f = startScreen()->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
        QVERIFY2(f, qPrintable(name));
        QWidget *current = form("FirstTestPopup");
        for (const char *road : {"logout", "login", "takeover"}) {
            w->showPopup(current);
            // The form may already be visible, for example as the current popup's neighbour from
            // the previous road, so it is shown only when hidden.
            if (f->isHidden())
                f->show();
            if (qstrcmp(road, "login") == 0)
                w->loginAsTeacher(1, 1, true);
            else if (qstrcmp(road, "logout") == 0)
                w->logoutTeacher();
            else
                takeOver();
            QVERIFY2(f->isHidden(), road);
            QVERIFY(current->isHidden());
            QVERIFY(!w->shownPopup());
            // Takeover leaves the start screen up, and it must not cover the next road's popups.
            startScreen()->hide();
        }
    }

    void teacherAndClassEntryOpensTheClassPage()
    {
        QWidget *panel = w->settingsExpanded;
        auto *pages = panel->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        auto *classPage = panel->findChild<QWidget *>(QStringLiteral("teacherClassPage"));
        QVERIFY(pages && classPage);
        // The panel's stack has the one page; another one shows whether the
        // entry selects it.
        QWidget other;
        // Adding a second page and making it current lets the check below see the entry switch to
        // the class page.
        pages->addWidget(&other);
        pages->setCurrentWidget(&other);

        w->ui->settingsButton->click();
        QCOMPARE(w->shownPopup(), static_cast<QWidget *>(w->settingsMenu));
        // Going from the settings menu to the class settings panel swaps the current popup, hides
        // the menu and unchecks the settings button. No background click is involved.
        w->settingsMenu->findChild<QPushButton *>(QStringLiteral("teacherClassStudentButton"))->click();
        QCOMPARE(pages->currentWidget(), classPage);
        QCOMPARE(w->shownPopup(), panel);
        QVERIFY(panel->isVisible());
        QVERIFY(w->settingsMenu->isHidden());
        QVERIFY(!w->ui->settingsButton->isChecked());
        // Removed so that the panel's stack is left with its single page before the local widget
        // is destroyed.
        pages->removeWidget(&other);
    }

    // ---- Stacked cards --------------------------------------------------

    void stackedDialogDisablesAndReturns()
    {
        ReturningPopup popup(w);
        // The name is not in the overlay table, so resizing leaves this popup where it is.
        popup.setObjectName(QStringLiteral("ReturningPopup"));
        QWidget dialog(w);
        w->showPopup(&popup);
        QCOMPARE(popup.shows, 1);

        // The card goes up over the current popup, which stays visible and current but is
        // disabled. The two dynamic properties tie the card to that popup.
        w->showStackedDialog(&dialog);
        QVERIFY(dialog.isVisible());
        QVERIFY(!popup.isEnabled());
        QVERIFY(popup.isVisible());
        QCOMPARE(w->shownPopup(), &popup);
        QCOMPARE(dialog.property("showDialogStacked"), QVariant(true));
        QCOMPARE(dialog.property("showDialogStacked_parent").value<QWidget *>(), &popup);

        // A click on the card is no background click.
        pressOn(&dialog);
        QCOMPARE(w->shownPopup(), &popup);

        dialog.hide();
        // Hiding the card sends the popup a show event of the program's own, which is not
        // spontaneous, while the popup is still visible. That event is what re-enables a popup
        // like the class settings.
        QCOMPARE(popup.shows, 2);
        QVERIFY(!popup.lastShowSpontaneous);
        QVERIFY(popup.isEnabled());
        QVERIFY(!dialog.dynamicPropertyNames().contains("showDialogStacked"));
        QVERIFY(!dialog.dynamicPropertyNames().contains("showDialogStacked_parent"));

        // The window stopped watching the card: hiding it again returns
        // nothing.
        dialog.show();
        dialog.hide();
        QCOMPARE(popup.shows, 2);
        // Takes the local popup off as current before it goes out of scope.
        w->hidePopup(&popup);
    }

    void stackedDialogWithoutPopup()
    {
        ReturningPopup bystander(w);
        // Shown directly, so the window has no current popup.
        bystander.show();
        const int shows = bystander.shows;
        QWidget dialog(w);

        w->showStackedDialog(&dialog);
        QVERIFY(dialog.dynamicPropertyNames().contains("showDialogStacked_parent"));
        // The parent property exists but holds a null widget when nothing was current.
        QVERIFY(!dialog.property("showDialogStacked_parent").value<QWidget *>());
        QVERIFY(!w->shownPopup());

        dialog.hide();
        // With no popup to return to, hiding the card sends the bystander nothing.
        QCOMPARE(bystander.shows, shows);
        QVERIFY(!dialog.dynamicPropertyNames().contains("showDialogStacked"));
    }

    // ---- The help card --------------------------------------------------

    void helpCardRunsItsCallbackAfterOk()
    {
        ReturningPopup popup(w);
        w->showPopup(&popup);
        HelpDialogForm *card = w->helpDialogForm;

        int runs = 0;
        bool cardHiddenThen = false, popupEnabledThen = false;
        // The callback records the state it runs in, so the test can check what OK had already
        // done when it ran.
        w->showHelpDialog(QStringLiteral("Global Preset"), QStringLiteral("Presets are shared."), [&] {
            ++runs;
            cardHiddenThen = card->isHidden();
            popupEnabledThen = popup.isEnabled();
        });
        QVERIFY(card->isVisible());
        QCOMPARE(card->pos(), QPoint(372, 237));
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("label_2"))->text(), QStringLiteral("Global Preset"));
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("helpLabel"))->text(),
                 QStringLiteral("Presets are shared."));
        // The help card stacks over the current popup in the same way as showStackedDialog.
        QVERIFY(!popup.isEnabled());
        QCOMPARE(w->shownPopup(), &popup);
        QCOMPARE(runs, 0);

        QTest::mouseClick(card->findChild<QPushButton *>(QStringLiteral("okButton")), Qt::LeftButton);
        QCOMPARE(runs, 1);
        // The callback runs once, only after the card is hidden and the popup is enabled again.
        QVERIFY(cardHiddenThen);
        QVERIFY(popupEnabledThen);
        QCOMPARE(w->shownPopup(), &popup);
        w->hidePopup(&popup);
    }

    void secondHelpRequestReplacesTheFirst()
    {
        ReturningPopup popup(w);
        w->showPopup(&popup);
        int first = 0, second = 0;
        w->showHelpDialog(QStringLiteral("One"), QStringLiteral("First"), [&] { ++first; });
        // Read after the first card is up, so the difference below counts only the second request.
        const int shows = popup.shows;

        w->showHelpDialog(QStringLiteral("Two"), QStringLiteral("Second"), [&] { ++second; });
        HelpDialogForm *card = w->helpDialogForm;
        QVERIFY(card->isVisible());
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("label_2"))->text(), QStringLiteral("Two"));
        // The card went back to the popup once and is over the same popup again.
        QCOMPARE(popup.shows, shows + 1);
        QVERIFY(!popup.isEnabled());
        QCOMPARE(card->property("showDialogStacked_parent").value<QWidget *>(), &popup);

        QTest::mouseClick(card->findChild<QPushButton *>(QStringLiteral("okButton")), Qt::LeftButton);
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
        QVERIFY(popup.isEnabled());
        w->hidePopup(&popup);
    }

    void helpCardWithoutCallbackOnlyHides()
    {
        // An empty callback means OK only hides the card. With no current popup, nothing is
        // returned to.
        w->showHelpDialog(QStringLiteral("Help"), QStringLiteral("Nothing follows."), {});
        QTest::mouseClick(w->helpDialogForm->findChild<QPushButton *>(QStringLiteral("okButton")),
                          Qt::LeftButton);
        QVERIFY(w->helpDialogForm->isHidden());
        QVERIFY(!w->helpDialogForm->dynamicPropertyNames().contains("showDialogStacked"));
    }
};

// QTEST_MAIN creates the QApplication that the window needs and runs the slots in the order they
// are declared.
QTEST_MAIN(TestPopups)
#include "tst_popups.moc"
