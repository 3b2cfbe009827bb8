// The first-run room-layout wizard, the station-assignment wizard and the
// completion card in the real window on a fresh database: the page flow, the
// counts and typed numbers, what is stored, the automatic layout, the hand-over
// to the set-up views, and each button of the two cards.
#include "linktestsupport.h"

#include "app/consoleresources.h"
#include "console/mainwindow.h"
#include "console/studentbox.h"
#include "datastore/welkodatabase.h"
#include "stationrows.h"
#include "forms/dialogtemplate.h"
#include "forms/login/loginsplashform.h"
#include "forms/settings/helpdialogform.h"
#include "forms/settings/roomlayoutwizardform.h"
#include "forms/settings/settingsmenu.h"
#include "forms/settings/stationassignmentwizard.h"
#include "forms/settings/wizardcompleteform.h"
#include "ui_mainwindow.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTest>

namespace {

using Row = StationRow;

// The cells of the automatic layout on the designed room area, in order.
QList<Row> grid(const QList<int> &ports)
{
    QList<Row> out;
    // Each port takes the next cell by its index, five cells to a row, 192 apart across and 80
    // apart down, starting at (32, 16); the port number only labels the cell, so for ports {2, 7}
    // the second entry (i = 1) gets x = 32 + 192 = 224, y = 16, and a sixth entry (i = 5) would
    // start the second row at (32, 96).
    for (int i = 0; i < ports.size(); ++i)
        out << Row{ports[i], 32 + 192 * (i % 5), 16 + 80 * (i / 5)};
    return out;
}

// Both ends are included, so range(1, 5) gives 1 to 5; a first greater than last gives an empty
// list.
QList<int> range(int first, int last)
{
    QList<int> out;
    for (int i = first; i <= last; ++i)
        out << i;
    return out;
}

} // namespace

// One window serves every test function, so each test relies on cleanup() to put the window, the
// wizard's radio buttons and class 1's stored stations back to a known start before the next runs.
class TestWizards : public QObject
{
    Q_OBJECT

    MainWindow *w = nullptr;
    // Taken from the window in initTestCase; the helpers below all search inside it.
    RoomLayoutWizardForm *wizard = nullptr;
    // Ids of classes a test adds; cleanup deletes each of them and empties the list.
    QList<int> classes;

    WelkoDatabase *db() { return w->db; }

    // QVERIFY2 inside this void helper only returns from the helper on failure, so a failed
    // statement is reported with its SQL text while the calling function carries on.
    void sql(const QString &statement)
    {
        QSqlQuery q(db()->database());
        QVERIFY2(q.exec(statement), qPrintable(statement));
    }

    QList<Row> rows(int classId)
    {
        return testsupport::stationRows(db(), classId);
    }

    // findChild searches all descendants by object name; a missing widget ends the whole run with
    // qFatal rather than failing one test, since every later lookup would be meaningless.
    template<typename T = QPushButton>
    T *in(QWidget *form, const char *name)
    {
        T *child = form->findChild<T *>(QLatin1String(name));
        if (!child)
            qFatal("no %s in %s", name, qPrintable(form->objectName()));
        return child;
    }
    QPushButton *button(const char *name) { return in(wizard, name); }
    QRadioButton *radio(const char *name) { return in<QRadioButton>(wizard, name); }
    QLineEdit *numberField() { return in<QLineEdit>(wizard, "numberOfStudentsLineEdit"); }
    // The page is identified by the current widget's object name, so the names compared in the
    // tests must match the form's page names exactly.
    QString page() { return in<QStackedWidget>(wizard, "stackedWidget")->currentWidget()->objectName(); }
    QString label(const char *name) { return in<QLabel>(wizard, name)->text(); }

    // A real press and release at the button's centre, so the button's clicked handlers run as
    // they would for a user's click.
    void click(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton); }
    void click(const char *name) { click(button(name)); }

    // An auto-exclusive radio button cannot be unchecked while it is exclusive, so exclusivity is
    // switched off around setChecked(false) and restored; afterwards neither button of the pair is
    // checked, which nextWithoutChoiceDoesNothing depends on.
    void uncheckPair(const char *a, const char *b)
    {
        for (QRadioButton *r : {radio(a), radio(b)}) {
            r->setAutoExclusive(false);
            r->setChecked(false);
            r->setAutoExclusive(true);
        }
    }

    // The first run as the start screen begins it: the default teacher and
    // class, the wizard on its welcome page as the current popup.
    void openWizard()
    {
        // Logs in teacher 1 to class 1, the default class that cleanup resets.
        w->loginAsTeacher(1, 1, false);
        wizard->openOnWelcomePage();
    }

    // From the welcome page through Yes (typed null) or through No and the
    // troubleshooting page, on to the page named.
    void runTo(const QString &target, const QString &typed = QString(),
               const char *station = "individualStudentRadioButton",
               const char *headset = "vantryVB40RadioButton")
    {
        // Each early return leaves the wizard on the page named, so the target must be one of
        // these page names; the troubleshooting page is not among them and callers reach it with
        // the No button themselves.
        click("welcomePageNextButton");
        if (target == QLatin1String("studentInterfacesPage"))
            return;
        // A null string means Yes; an empty but non-null string still takes the No path and types
        // nothing, so QString() and "" behave differently here.
        if (typed.isNull()) {
            click("studentInterfacesYesButton");
        } else {
            click("studentInterfacesNoButton");
            numberField()->setText(typed);
            click("studentInterfacesTroubleshootingNextButton");
        }
        if (target == QLatin1String("stationSetupPage"))
            return;
        // setChecked selects the choice without a click, then Next stores it.
        radio(station)->setChecked(true);
        click("stationSetupsplitNextButton");
        if (target == QLatin1String("microphoneSelectionPage"))
            return;
        radio(headset)->setChecked(true);
        click("microphoneSelectionNextButton");
    }

private slots:
    void initTestCase()
    {
        // Resources are set up before the window is built, because the window's forms use them.
        initConsoleResources();
        w = new MainWindow;
        // The window is shown and made active because later checks on keyboard focus and typed
        // keys need an active window.
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // The start screen would lie over the window and catch clicks, so it is hidden whenever it
        // exists.
        if (w->loginSplash)
            w->loginSplash->hide();
        wizard = w->roomLayoutWizardForm;
        QVERIFY(wizard);
        QVERIFY(w->stationAssignmentWizard);
        QVERIFY(w->wizardCompleteForm);
    }

    // Deleting the window also deletes the forms, which are its children.
    void cleanupTestCase() { delete w; }

    // Runs after every test function and every data row; popups are hidden and setup modes left
    // before class 1's stations and students are deleted, so each test starts with no stored rows,
    // split and gain at 0, nothing online and no radio choice made.
    void cleanup()
    {
        w->hideCurrentPopup();
        w->helpDialogForm->hide();
        w->wizardCompleteForm->hide();
        if (w->loginSplash)
            w->loginSplash->hide();
        w->leaveSetupModes();
        // Cleared so that a Done pressed in a later test does not carry over this test's wizard
        // run.
        w->ui->roomLayoutDoneButton->setProperty("cameFromWizard", false);
        for (int id : classes)
            db()->deleteClass(id);
        classes.clear();
        // Class 1's stations and students are removed so that rows(1) starts empty and the grids
        // the tests expect are not mixed with rows from an earlier test.
        sql("DELETE FROM station WHERE class = 1;");
        sql("DELETE FROM student WHERE class = 1;");
        db()->setClassSplit(1, 0);
        db()->setMicrophoneGain(0);
        w->statePacket.onlineMask = 0;
        // Logging in again after the deletes starts the next test from class 1 as it now is.
        w->loginAsTeacher(1, 1, false);
        uncheckPair("individualStudentRadioButton", "splitStudentRadioButton");
        uncheckPair("vantryVB40RadioButton", "otherHeadsettRadioButton");
    }

    // ---- The forms as the window makes them ---------------------------------

    void formsAreMadeHiddenAndNamed()
    {
        // The two lists are paired by index: each form must carry its name, have the window as
        // parent, and be found again by overlayNamed under that name.
        const QList<QWidget *> forms{wizard, w->stationAssignmentWizard, w->wizardCompleteForm};
        const QStringList names{"RoomLayoutWizardForm", "StationAssignmentWizard",
                                "WizardCompleteForm"};
        for (int i = 0; i < forms.size(); ++i) {
            QCOMPARE(forms[i]->objectName(), names[i]);
            QCOMPARE(forms[i]->parentWidget(), static_cast<QWidget *>(w));
            QCOMPARE(w->overlayNamed(names[i]), forms[i]);
        }
        // All three forms start hidden until a login or a wizard step shows them.
        for (QWidget *f : forms)
            QVERIFY(f->isHidden());
    }

    void roomLayoutWizardLook()
    {
        QCOMPARE(wizard->size(), QSize(691, 420));
        QCOMPARE(wizard->styleSheet(), DialogTemplate::styleSheet(DialogTemplate::Look::Wizard));
        QVERIFY(!wizard->autoFillBackground());
        QCOMPARE(label("label_4"), QStringLiteral("Room Layout Wizard"));
        // At most two characters can be entered, so values such as 33 and 99 fit in the field and
        // must be turned away by the page itself, as typedNumber checks.
        QCOMPARE(numberField()->maxLength(), 2);
        QVERIFY(numberField()->inputMethodHints() & Qt::ImhDigitsOnly);
        // Pairs of a label's object name and its expected title; each title must also use a
        // 20-point font.
        const QList<std::pair<const char *, const char *>> titles{
            {"label_9", "Welcome"},
            {"label_8", "Student Interfaces"},
            {"label_14", "Station Setup"},
            {"label_19", "Headset Selection"},
            {"label_16", "Station Setup Troubleshooting"},
            {"label_13", "Room Layout"}};
        for (const auto &t : titles) {
            QCOMPARE(label(t.first), QLatin1String(t.second));
            QCOMPARE(in<QLabel>(wizard, t.first)->font().pointSize(), 20);
        }
        QCOMPARE(radio("vantryVB40RadioButton")->text(), QStringLiteral("Vantry VB40 or VK40 Headsets"));
        QCOMPARE(radio("otherHeadsettRadioButton")->text(), QStringLiteral("Other Headsets"));
        QCOMPARE(button("roomLayoutModeButton")->text(), QStringLiteral("Start Room Layout"));
    }

    void assignmentCardLookAndText()
    {
        StationAssignmentWizard *card = w->stationAssignmentWizard;
        QCOMPARE(card->styleSheet(),
                 DialogTemplate::styleSheet(DialogTemplate::Look::AssignmentCard));
        auto *bar = in<QFrame>(card, "buttonFrame");
        QCOMPARE(bar->minimumHeight(), 50);
        // A minimum but no maximum height, so the button bar can grow taller than 50.
        QCOMPARE(bar->maximumHeight(), QWIDGETSIZE_MAX);
        QCOMPARE(in<QLabel>(card, "label_4")->text(), QStringLiteral("Station Assignment"));
        QCOMPARE(in(card, "exitWizardButton")->text(), QStringLiteral("Exit"));
        QCOMPARE(in(card, "stationAssignmentModeButton")->text(), QStringLiteral("Next"));
        // Both buttons report isDefault, and the test expects exactly that.
        QVERIFY(in(card, "exitWizardButton")->isDefault());
        QVERIFY(in(card, "stationAssignmentModeButton")->isDefault());

        // The whole message shows: the card grows past its design height at
        // its design width when the text needs it, and stays centred.
        w->showPopup(card);
        // The width stays at 373 while the height may grow past 230, so long text wraps instead of
        // widening the card.
        QCOMPARE(card->width(), 373);
        QVERIFY(card->height() >= 230);
        auto *body = in<QLabel>(card, "label_25");
        QVERIFY(body->text().endsWith(QStringLiteral("on each station.")));
        // The body label must be at least as tall as its wrapped text needs at its width;
        // otherwise the last words would be cut off.
        QVERIFY(body->height() >= body->heightForWidth(body->width()));
        QCOMPARE(card->pos(), MainWindow::centredPosition(w->size(), card->size()));
    }

    // ---- The room-layout wizard's pages -------------------------------------

    void openingStartsOnWelcome()
    {
        // The wizard is first moved off the welcome page, so that reopening is seen to reset the
        // page rather than merely keeping it.
        openWizard();
        click("welcomePageNextButton");
        QCOMPARE(page(), QStringLiteral("studentInterfacesPage"));
        wizard->hide();

        wizard->openOnWelcomePage();
        QCOMPARE(page(), QStringLiteral("welcomePage"));
        QVERIFY(wizard->isVisible());
        QCOMPARE(w->shownPopup(), static_cast<QWidget *>(wizard));
    }

    void onlineCountsOfferedForConfirmation_data()
    {
        // The count offered is the number of set bits in the mask: 0xFFF sets the twelve low bits,
        // and bits 1 and 6 are stations 2 and 7.
        QTest::addColumn<quint32>("online");
        QTest::addColumn<int>("count");
        QTest::newRow("none online") << 0u << 0;
        QTest::newRow("twelve online") << 0xFFFu << 12;
        QTest::newRow("stations 2 and 7") << ((1u << 1) | (1u << 6)) << 2;
        QTest::newRow("all 32") << 0xFFFFFFFFu << 32;
    }

    void onlineCountsOfferedForConfirmation()
    {
        QFETCH(quint32, online);
        QFETCH(int, count);
        w->statePacket.onlineMask = online;
        openWizard();
        runTo(QStringLiteral("studentInterfacesPage"));
        QCOMPARE(label("numStudentInterfacesLabel"),
                 QStringLiteral("%1 Students Interface(s) are found in the system. Is this correct?")
                     .arg(count));
        click("studentInterfacesYesButton");
        QCOMPARE(page(), QStringLiteral("stationSetupPage"));
        QCOMPARE(radio("individualStudentRadioButton")->text(),
                 QStringLiteral("%1 individual student station(s)").arg(count));
        QCOMPARE(radio("splitStudentRadioButton")->text(),
                 QStringLiteral("%1 split student station(s)").arg(2 * count));
    }

    // The count is taken again on Yes: a station that came online meanwhile
    // counts.
    void yesCountsAgain()
    {
        // Three stations are online (0x7) when the page opens and four (0xF) by the time Yes is
        // clicked; the offer of 4 shows the count is read at Yes, not at page opening.
        w->statePacket.onlineMask = 0x7;
        openWizard();
        runTo(QStringLiteral("studentInterfacesPage"));
        w->statePacket.onlineMask = 0xF;
        click("studentInterfacesYesButton");
        QCOMPARE(radio("individualStudentRadioButton")->text(),
                 QStringLiteral("4 individual student station(s)"));
    }

    void typedNumber_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("viaReturn");
        // Any number from 1 to 32 is accepted; 0, 33, 99, letters, a minus sign and an empty field
        // keep the troubleshooting page open.
        QTest::addColumn<int>("accepted"); // 0: the page stays
        // Every value runs twice, once confirmed with Next and once with Return, and the row name
        // records which.
        for (bool viaReturn : {false, true}) {
            const char *how = viaReturn ? ", Return" : ", Next";
            QTest::newRow(qPrintable(QStringLiteral("8") + how)) << "8" << viaReturn << 8;
            QTest::newRow(qPrintable(QStringLiteral("1") + how)) << "1" << viaReturn << 1;
            QTest::newRow(qPrintable(QStringLiteral("32") + how)) << "32" << viaReturn << 32;
            QTest::newRow(qPrintable(QStringLiteral("0") + how)) << "0" << viaReturn << 0;
            QTest::newRow(qPrintable(QStringLiteral("33") + how)) << "33" << viaReturn << 0;
            QTest::newRow(qPrintable(QStringLiteral("99") + how)) << "99" << viaReturn << 0;
            QTest::newRow(qPrintable(QStringLiteral("letters") + how)) << "ab" << viaReturn << 0;
            QTest::newRow(qPrintable(QStringLiteral("minus") + how)) << "-1" << viaReturn << 0;
            QTest::newRow(qPrintable(QStringLiteral("empty") + how)) << "" << viaReturn << 0;
        }
    }

    void typedNumber()
    {
        QFETCH(QString, typed);
        QFETCH(bool, viaReturn);
        QFETCH(int, accepted);
        // Two stations are online, so an accepted number such as 8 shows in the offer instead of
        // the online count.
        w->statePacket.onlineMask = 0x3;
        openWizard();
        runTo(QStringLiteral("studentInterfacesPage"));
        click("studentInterfacesNoButton");
        QCOMPARE(page(), QStringLiteral("studentInterfacesTroubleshootingPage"));
        // The No button must leave the keyboard focus in the number field; this needs the active
        // window from initTestCase.
        QVERIFY(numberField()->hasFocus());

        // Typed key by key, so the field's length limit applies just as it would for a user.
        QTest::keyClicks(numberField(), typed);
        if (viaReturn)
            QTest::keyClick(numberField(), Qt::Key_Return);
        else
            click("studentInterfacesTroubleshootingNextButton");

        // Whether or not the value is accepted, the field keeps the characters typed; nothing
        // strips them, and the field is emptied only later, when the wizard lays out the room or
        // is shown again.
        QCOMPARE(numberField()->text(), typed);
        if (!accepted) {
            QCOMPARE(page(), QStringLiteral("studentInterfacesTroubleshootingPage"));
            return;
        }
        QCOMPARE(page(), QStringLiteral("stationSetupPage"));
        QCOMPARE(radio("individualStudentRadioButton")->text(),
                 QStringLiteral("%1 individual student station(s)").arg(accepted));
        QCOMPARE(radio("splitStudentRadioButton")->text(),
                 QStringLiteral("%1 split student station(s)").arg(2 * accepted));
    }

    void backButtons_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("back");
        QTest::addColumn<QString>("to");
        // Back from station setup goes to the student-interfaces page, the same page Back from
        // troubleshooting goes to.
        QTest::newRow("student interfaces") << "studentInterfacesPage" << "studentInterfacesBackButton"
                                            << "welcomePage";
        QTest::newRow("troubleshooting") << "studentInterfacesTroubleshootingPage"
                                         << "studentInterfacesTroubleshootingBackButton"
                                         << "studentInterfacesPage";
        QTest::newRow("station setup") << "stationSetupPage" << "stationSetupBackButton"
                                       << "studentInterfacesPage";
        QTest::newRow("headsets") << "microphoneSelectionPage" << "microphoneSelectionBackButton"
                                  << "stationSetupPage";
        QTest::newRow("room layout") << "roomLayoutPage" << "roomLayoutBackButton"
                                     << "microphoneSelectionPage";
    }

    void backButtons()
    {
        QFETCH(QString, from);
        QFETCH(QString, back);
        QFETCH(QString, to);
        openWizard();
        // The troubleshooting page cannot be a runTo target, so the No button is clicked here to
        // reach it.
        if (from == QLatin1String("studentInterfacesTroubleshootingPage")) {
            runTo(QStringLiteral("studentInterfacesPage"));
            click("studentInterfacesNoButton");
        } else {
            runTo(from);
        }
        QCOMPARE(page(), from);
        click(qPrintable(back));
        QCOMPARE(page(), to);
    }

    void nextWithoutChoiceDoesNothing()
    {
        // Split and gain are set to 1 first, so a stray store of the other choice would show;
        // cleanup has left no radio button checked.
        db()->setClassSplit(1, 1);
        db()->setMicrophoneGain(1);
        openWizard();
        runTo(QStringLiteral("stationSetupPage"));
        click("stationSetupsplitNextButton");
        QCOMPARE(page(), QStringLiteral("stationSetupPage"));
        QCOMPARE(db()->getClass(1).second.split, 1);

        radio("splitStudentRadioButton")->setChecked(true);
        click("stationSetupsplitNextButton");
        // The spy is made after the station step, so it counts only what the headset page's Next
        // does.
        QSignalSpy layout(wizard, &RoomLayoutWizardForm::layoutRoomAutomatically);
        click("microphoneSelectionNextButton");
        QCOMPARE(page(), QStringLiteral("microphoneSelectionPage"));
        QCOMPARE(int(db()->getMicrophoneGain()), 1);
        // With no headset chosen, Next neither stores a gain nor starts the automatic layout.
        QCOMPARE(layout.count(), 0);
    }

    void choicesAreStored_data()
    {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("headset");
        QTest::addColumn<int>("split");
        QTest::addColumn<int>("gain");
        QTest::newRow("individual, VB40") << "individualStudentRadioButton" << "vantryVB40RadioButton" << 0 << 0;
        QTest::newRow("split, VB40") << "splitStudentRadioButton" << "vantryVB40RadioButton" << 1 << 0;
        QTest::newRow("individual, other") << "individualStudentRadioButton" << "otherHeadsettRadioButton" << 0 << 1;
        QTest::newRow("split, other") << "splitStudentRadioButton" << "otherHeadsettRadioButton" << 1 << 1;
    }

    void choicesAreStored()
    {
        QFETCH(QString, station);
        QFETCH(QString, headset);
        QFETCH(int, split);
        QFETCH(int, gain);
        // The opposite of what is chosen, so a store that did not happen shows.
        db()->setClassSplit(1, 1 - split);
        // The gain is stored as an 8-bit value, hence the cast.
        db()->setMicrophoneGain(quint8(1 - gain));
        w->statePacket.onlineMask = 0x3;
        openWizard();
        runTo(QStringLiteral("roomLayoutPage"), QString(), qPrintable(station), qPrintable(headset));
        QCOMPARE(page(), QStringLiteral("roomLayoutPage"));
        QCOMPARE(db()->getClass(1).second.split, split);
        QCOMPARE(int(db()->getMicrophoneGain()), gain);
        // The layout's refresh shows the class as it now is.
        for (StudentBox *box : w->visibleStationBoxes())
            QCOMPARE(box->split, split == 1);
        QCOMPARE(w->statePacket.classSplit, quint32(split));
    }

    // ---- The automatic layout ------------------------------------------------

    void layoutIsStoredAsRows_data()
    {
        // The online mask used while the wizard runs.
        QTest::addColumn<quint32>("online");
        QTest::addColumn<QString>("typed"); // null: Yes to the online count
        // The number passed with the layout signal: the typed number, or 0 when Yes accepted the
        // online count.
        QTest::addColumn<int>("emitted");
        // With 0 passed, the online stations are laid out in port order; with a typed n, ports 1
        // to n are laid out whatever the mask says, so "8 typed, 2 online" stores eight rows and
        // 32 typed fills six full rows of five plus two cells.
        QTest::addColumn<QList<Row>>("stored");
        QTest::newRow("none online") << 0u << QString() << 0 << QList<Row>{};
        QTest::newRow("stations 2 and 7 online")
            << ((1u << 1) | (1u << 6)) << QString() << 0 << QList<Row>{{2, 32, 16}, {7, 224, 16}};
        QTest::newRow("twelve online") << 0xFFFu << QString() << 0 << grid(range(1, 12));
        QTest::newRow("8 typed, 2 online") << 0x3u << "8" << 8 << grid(range(1, 8));
        QTest::newRow("32 typed") << 0u << "32" << 32 << grid(range(1, 32));
    }

    void layoutIsStoredAsRows()
    {
        QFETCH(quint32, online);
        QFETCH(QString, typed);
        QFETCH(int, emitted);
        QFETCH(QList<Row>, stored);
        w->statePacket.onlineMask = online;
        openWizard();
        // The spy must exist before runTo, so that it sees the single emission made when the
        // headset page's Next is clicked.
        QSignalSpy layout(wizard, &RoomLayoutWizardForm::layoutRoomAutomatically);
        runTo(QStringLiteral("roomLayoutPage"), typed);
        QCOMPARE(page(), QStringLiteral("roomLayoutPage"));
        QCOMPARE(layout.count(), 1);
        QCOMPARE(layout.first().first().toInt(), emitted);
        QCOMPARE(rows(1), stored);
        QCOMPARE(w->visibleStationBoxes().size(), stored.size());
        // The typed number is used once: the field is empty after the layout, so a later pass
        // counts online stations.
        QVERIFY(numberField()->text().isEmpty());
        // Still the wizard's turn: the room-layout view comes with its button.
        QVERIFY(wizard->isVisible());
    }

    // Going back from the room-layout page and on again stores the choices and
    // lays out again, without a second set of stations.
    void layingOutAgainAddsNoStations()
    {
        // Nothing is online after cleanup, so the typed 5 alone gives ports 1 to 5.
        openWizard();
        runTo(QStringLiteral("roomLayoutPage"), QStringLiteral("5"));
        QCOMPARE(rows(1), grid(range(1, 5)));
        click("roomLayoutBackButton");
        QSignalSpy layout(wizard, &RoomLayoutWizardForm::layoutRoomAutomatically);
        radio("otherHeadsettRadioButton")->setChecked(true);
        click("microphoneSelectionNextButton");
        QCOMPARE(int(db()->getMicrophoneGain()), 1);
        // The number was passed on and emptied: now the online stations count.
        QCOMPARE(layout.first().first().toInt(), 0);
        // The second pass passes 0 with nothing online, and the five rows already stored are left
        // as they were, neither doubled nor removed.
        QCOMPARE(rows(1), grid(range(1, 5)));
    }

    // A number typed on the troubleshooting page and left there with Back no
    // longer counts once the teacher confirms the online count with Yes.
    void yesDiscardsATypedNumber()
    {
        // Three stations online (0x7), so Yes offers 3 whatever was typed earlier.
        w->statePacket.onlineMask = 0x7;
        openWizard();
        click("welcomePageNextButton");
        click("studentInterfacesNoButton");
        numberField()->setText(QStringLiteral("9"));
        click("studentInterfacesTroubleshootingBackButton");
        click("studentInterfacesYesButton");
        QCOMPARE(radio("individualStudentRadioButton")->text(),
                 QStringLiteral("3 individual student station(s)"));
        QSignalSpy layout(wizard, &RoomLayoutWizardForm::layoutRoomAutomatically);
        radio("individualStudentRadioButton")->setChecked(true);
        click("stationSetupsplitNextButton");
        radio("vantryVB40RadioButton")->setChecked(true);
        click("microphoneSelectionNextButton");
        // The 9 typed before Back is not passed on; 0 is, and the three online stations are laid
        // out.
        QCOMPARE(layout.first().first().toInt(), 0);
        QCOMPARE(rows(1), grid(range(1, 3)));
    }

    void showingEmptiesTheField()
    {
        openWizard();
        // Text is put in the field while the wizard is on its welcome page; hiding and showing
        // must empty it again.
        numberField()->setText(QStringLiteral("12"));
        wizard->hide();
        wizard->show();
        QVERIFY(numberField()->text().isEmpty());
    }

    // ---- Into the room-layout view and out with the completion card --------

    void startRoomLayoutThenDone()
    {
        // Two stations online, laid out at (32, 16) and (224, 16).
        w->statePacket.onlineMask = 0x3;
        openWizard();
        runTo(QStringLiteral("roomLayoutPage"));
        QCOMPARE(rows(1), grid({1, 2}));

        // Start Room Layout hides the wizard, leaves no popup current, switches the title and
        // footer to the room-layout view and marks the Done button as reached from the wizard.
        click("roomLayoutModeButton");
        QVERIFY(wizard->isHidden());
        QVERIFY(!w->shownPopup());
        QCOMPARE(w->ui->titleStackedWidget->currentWidget(), w->ui->titleRoomSetupPage);
        QCOMPARE(w->ui->footerStackedWidget->currentWidget(), w->ui->footerRoomLayoutPage);
        QVERIFY(w->ui->roomLayoutDoneButton->property("cameFromWizard").toBool());
        for (StudentBox *box : w->visibleStationBoxes())
            QVERIFY(box->isMovable());

        // The teacher drags station 2; Done stores it and shows the card.
        w->visibleStationBoxes().at(1)->move(416, 96);
        click(w->ui->roomLayoutDoneButton);
        QCOMPARE(rows(1), (QList<Row>{{1, 32, 16}, {2, 416, 96}}));
        QCOMPARE(w->ui->titleStackedWidget->currentWidget(), w->ui->titlePlayPage);
        QVERIFY(w->wizardCompleteForm->isVisible());
        QCOMPARE(w->shownPopup(), static_cast<QWidget *>(w->wizardCompleteForm));
        // The card is placed at the window's centre, computed from both sizes.
        QCOMPARE(w->wizardCompleteForm->pos(),
                 MainWindow::centredPosition(w->size(), w->wizardCompleteForm->size()));
    }

    // The link falls silent while the wizard's room layout is shown: the
    // teacher is logged out. A room layout opened later from the settings
    // ends without the completion card.
    void logoutEndsTheWizardsRoomLayout()
    {
        w->statePacket.onlineMask = 0x3;
        openWizard();
        runTo(QStringLiteral("roomLayoutPage"));
        click("roomLayoutModeButton");
        QVERIFY(w->setupViewShown());

        // The test relies on this helper's result: the start screen is shown and the set-up view
        // is gone.
        lapsePairing(w);
        QVERIFY(w->loginSplash->isVisible());
        QVERIFY(!w->setupViewShown());

        // Back in through the start screen, then into the room layout from
        // the settings drop-down.
        w->loginAsTeacher(1, 1, false);
        // The start screen is hidden so that the following clicks reach the settings button and
        // its drop-down.
        w->loginSplash->hide();
        click(w->ui->settingsButton);
        click(in(w->settingsMenu, "roomLayoutButton"));
        QCOMPARE(w->ui->titleStackedWidget->currentWidget(), w->ui->titleRoomSetupPage);
        click(w->ui->roomLayoutDoneButton);
        QCOMPARE(w->ui->titleStackedWidget->currentWidget(), w->ui->titlePlayPage);
        // Done from a room layout opened through the settings leaves the completion card hidden;
        // the mark set by the earlier wizard run does not carry into this layout.
        QVERIFY(w->wizardCompleteForm->isHidden());
        QVERIFY(w->shownPopup() != static_cast<QWidget *>(w->wizardCompleteForm));
    }

    void completionCardButtons_data()
    {
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<bool>("logsOut");
        QTest::newRow("Teach a Class") << "cancelButton" << false;
        QTest::newRow("Add a Teacher") << "logOutButton" << true;
    }

    void completionCardButtons()
    {
        QFETCH(QString, buttonName);
        QFETCH(bool, logsOut);
        WizardCompleteForm *card = w->wizardCompleteForm;
        // The object names differ from the captions: cancelButton reads "Teach a Class" and
        // logOutButton reads "Add a Teacher".
        QCOMPARE(in(card, "cancelButton")->text(), QStringLiteral("Teach a Class"));
        QCOMPARE(in(card, "logOutButton")->text(), QStringLiteral("Add a Teacher"));

        w->statePacket.onlineMask = 0x3;
        openWizard();
        runTo(QStringLiteral("roomLayoutPage"));
        click("roomLayoutModeButton");
        click(w->ui->roomLayoutDoneButton);
        QVERIFY(card->isVisible());
        // After Done the window is in lecture mode, as expected for a logged-in teacher.
        QVERIFY(w->ui->lectureModeButton->isChecked());

        click(in(card, qPrintable(buttonName)));
        QVERIFY(card->isHidden());
        // Neither button alters the stored layout or the two shown boxes.
        QCOMPARE(rows(1), grid({1, 2}));
        QCOMPARE(w->visibleStationBoxes().size(), 2);
        QCOMPARE(w->ui->titleStackedWidget->currentWidget(), w->ui->titlePlayPage);
        if (logsOut) {
            // Logging out puts the lab in practice mode and shows the start
            // screen, where a teacher is added.
            QVERIFY(w->ui->practiceModeButton->isChecked());
            // The start screen may not exist, so its state is checked only when it does.
            if (w->loginSplash)
                QVERIFY(w->loginSplash->isVisible());
        } else {
            QVERIFY(w->ui->lectureModeButton->isChecked());
            // Teach a Class keeps teacher 1 in class 1.
            QCOMPARE(w->activeClassId, 1);
            if (w->loginSplash)
                QVERIFY(w->loginSplash->isHidden());
        }
    }

    // Teach a Class leaves the hidden card as the current popup, so a card
    // stacked later disables it; it must take input again the next time.
    void completionCardTakesInputWhenShownAgain()
    {
        WizardCompleteForm *card = w->wizardCompleteForm;
        w->showPopup(card);
        click(in(card, "cancelButton"));
        // The help dialog is stacked over the card, which is still the current popup even though
        // it is hidden, so the card is disabled.
        w->showHelpDialog(QStringLiteral("Help"), QStringLiteral("A message."));
        QVERIFY(!card->isEnabled());
        click(in(w->helpDialogForm, "okButton"));

        // Showing the card again must enable it; otherwise its buttons would ignore clicks.
        w->showPopup(card);
        QVERIFY(card->isVisible());
        QVERIFY(card->isEnabled());
    }

    void backgroundClick_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("staysOpen");
        QTest::newRow("room-layout wizard") << "RoomLayoutWizardForm" << true;
        QTest::newRow("station-assignment wizard") << "StationAssignmentWizard" << true;
        QTest::newRow("completion card") << "WizardCompleteForm" << false;
    }

    void backgroundClick()
    {
        QFETCH(QString, form);
        QFETCH(bool, staysOpen);
        QWidget *popup = w->overlayNamed(form);
        w->showPopup(popup);
        // The click lands two pixels inside the page's bottom-left corner, away from the centred
        // popup.
        QTest::mouseClick(w->ui->onlyPage, Qt::LeftButton, {}, QPoint(2, w->ui->onlyPage->height() - 2));
        QCOMPARE(popup->isVisible(), staysOpen);
        // Both wizards ignore a click on the background; the completion card closes, and no popup
        // is left current.
        QCOMPARE(w->shownPopup(), staysOpen ? popup : nullptr);
    }

    // ---- The station-assignment wizard ---------------------------------------

    void newClassShowsAssignmentWizard_data()
    {
        QTest::addColumn<bool>("next");
        QTest::newRow("Exit") << false;
        QTest::newRow("Next") << true;
    }

    void newClassShowsAssignmentWizard()
    {
        QFETCH(bool, next);
        StationAssignmentWizard *card = w->stationAssignmentWizard;
        // Two stations are stored for class 1, at ports 1 and 4.
        db()->addStudentBox(1, 32, 16, 1);
        db()->addStudentBox(4, 224, 16, 1);
        const int id = w->addClass(QStringLiteral("Choir"), 1, QStringLiteral("music"), 0);
        QVERIFY(id > 0);
        // The new class is recorded so that cleanup deletes it.
        classes << id;

        w->loginAsTeacher(1, id, false);
        QVERIFY(card->isVisible());
        QCOMPARE(w->shownPopup(), static_cast<QWidget *>(card));
        // The new class holds the same station rows as class 1.
        QCOMPARE(rows(id), (QList<Row>{{1, 32, 16}, {4, 224, 16}}));

        click(in(card, next ? "stationAssignmentModeButton" : "exitWizardButton"));
        QVERIFY(card->isHidden());
        QVERIFY(!w->shownPopup());
        QCOMPARE(w->visibleStationBoxes().size(), 2);
        if (next) {
            QCOMPARE(w->ui->titleStackedWidget->currentWidget(), w->ui->titleStationAssignmentPage);
            QCOMPARE(w->ui->footerStackedWidget->currentWidget(), w->ui->stationAssignmentPage);
        } else {
            QCOMPARE(w->ui->titleStackedWidget->currentWidget(), w->ui->titlePlayPage);
            QList<Student> students;
            db()->forEachStudent(id, [&](const Student &s) { students << s; });
            // Two new students for each copied station, not yet named.
            QCOMPARE(students.size(), 4);
        }

        // A later login to the same class finds its students: no wizard.
        w->leaveSetupModes();
        w->loginAsTeacher(1, 1, false);
        w->loginAsTeacher(1, id, false);
        // The students created earlier now exist, so the assignment wizard no longer appears.
        QVERIFY(card->isHidden());
    }

    void defaultClassNeverShowsAssignmentWizard()
    {
        // Class 1 is the default class, and logging into it never shows the assignment wizard.
        w->loginAsTeacher(1, 1, false);
        QVERIFY(w->stationAssignmentWizard->isHidden());
    }
};

// Runs the private slots in the order they are declared; the moc include below is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestWizards)
#include "tst_wizards.moc"
