// The login dialogs and the confirmations of the class settings and the
// start screen, in the real window on a fresh database: what each adds,
// renames or deletes, where it returns to, and the change-class drop-down's
// rows and handlers.
#include "logindlgwindow.h"
#include "testsupport.h"

#include "console/mainwindow.h"
#include "datastore/databasepaths.h"
#include "datastore/welkodatabase.h"
#include "forms/login/confirmdeleteclassform.h"
#include "forms/login/confirmdeleteteacherform.h"
#include "forms/login/confirmfactoryresetform.h"
#include "forms/login/editteachernameform.h"
#include "forms/login/loginaddclassform.h"
#include "forms/login/loginaddteacherform.h"
#include "forms/login/loginsplashform.h"
#include "forms/login/teacherchangeform.h"
#include "forms/settings/helpdialogform.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace logindlg;

// One window is built for the whole run and shared by every test; init returns it to the same
// state before each test.
class TestDialogs : public QObject
{
    Q_OBJECT

    MainWindow *w = nullptr;

    template<typename T = QWidget>
    T *child(QWidget *form, const char *name)
    {
        // Searches all descendants for the object name and returns nullptr when none matches.
        return form->findChild<T *>(QLatin1String(name));
    }

    // Fills the field, then submits either by Return in the field or by the OK button, so the data
    // rows can cover both paths.
    void submit(QWidget *form, const char *field, const char *okButton, const QString &text, bool viaReturn)
    {
        auto *edit = child<QLineEdit>(form, field);
        edit->setText(text);
        if (viaReturn)
            QTest::keyClick(edit, Qt::Key_Return);
        else
            child<QPushButton>(form, okButton)->click();
    }

    // Opens a card over the class settings panel, as the panel does.
    void stackOverSettings(QWidget *card)
    {
        // The settings panel is shown first so the card has the panel beneath it to return to.
        w->showPopup(settingsPanel(w));
        w->showStackedDialog(card);
    }

    // Object names use a two-digit, zero-padded index, e.g. row(3) looks up "classFrame_03".
    QFrame *row(int i) { return child<QFrame>(w->teacherChangeForm, qPrintable(QStringLiteral("classFrame_%1").arg(i, 2, 10, QLatin1Char('0')))); }
    QPushButton *rowButton(int i)
    {
        return child<QPushButton>(w->teacherChangeForm,
                                  qPrintable(QStringLiteral("classLoginButton_%1").arg(i, 2, 10, QLatin1Char('0'))));
    }

private slots:
    void initTestCase() { w = makeWindow(); }
    void cleanupTestCase() { delete w; }

    // Popups and the help dialog are closed before the store is reset, so no dialog from the
    // previous test is still showing.
    void init()
    {
        w->hideCurrentPopup();
        w->helpDialogForm->hide();
        resetStore(w);
    }

    void forms_areTheWindowsChildrenByClassName()
    {
        // Each overlay is found by its class name and must be the very pointer the window keeps.
        QCOMPARE(w->overlayNamed(QStringLiteral("LoginAddTeacherForm")), w->loginAddTeacherForm);
        QCOMPARE(w->overlayNamed(QStringLiteral("LoginAddClassForm")), w->loginAddClassForm);
        QCOMPARE(w->overlayNamed(QStringLiteral("TeacherChangeForm")), w->teacherChangeForm);
        QVERIFY(w->loginAddTeacherForm->isHidden());
        QVERIFY(w->teacherChangeForm->isHidden());
        // After a reset, the add-class form targets teacher 1 by default.
        QCOMPARE(w->loginAddClassForm->property("targetTeacherId").toInt(), 1);
    }

    void addTeacher_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fromLogin");
        QTest::addColumn<bool>("viaReturn");
        QTest::addColumn<bool>("added");
        QTest::addColumn<bool>("staysOpen");
        QTest::addColumn<bool>("backToSettings");
        QTest::newRow("name, start screen") << "Anna" << true << false << true << false << false;
        QTest::newRow("name by Return") << "Anna" << true << true << true << false << false;
        // Three spaces count as a name and are added. Only the empty string keeps the dialog open.
        QTest::newRow("spaces are a name") << "   " << true << false << true << false << false;
        QTest::newRow("empty, start screen") << "" << true << false << false << true << false;
        QTest::newRow("empty by Return") << "" << true << true << false << true << false;
        QTest::newRow("name, settings") << "Anna" << false << false << true << false << true;
    }
    void addTeacher()
    {
        QFETCH(QString, name);
        QFETCH(bool, fromLogin);
        QFETCH(bool, viaReturn);
        QFETCH(bool, added);
        QFETCH(bool, staysOpen);
        QFETCH(bool, backToSettings);

        // A successful add must emit teacherRefresh exactly once; a refused one must not emit it
        // at all.
        QSignalSpy refreshed(w, &MainWindow::teacherRefresh);
        QWidget *form = w->loginAddTeacherForm;
        // The fromlogin property decides where the dialog returns: to the start screen, or back to
        // the settings panel.
        form->setProperty("fromlogin", fromLogin);
        w->showPopup(form);
        submit(form, "teacherNameLineEdit", "teacherAddButton", name, viaReturn);

        // A nonzero id counts as added. The empty name matches no teacher, because the only
        // remaining one is "Default Teacher".
        QCOMPARE(teacherNamed(w, name) != 0, added);
        QCOMPARE(refreshed.count(), added ? 1 : 0);
        QCOMPARE(form->isVisible(), staysOpen);
        QCOMPARE(w->shownPopup() == settingsPanel(w), backToSettings);
        // The field is emptied in every row, including the ones where the dialog stays open.
        QVERIFY(child<QLineEdit>(form, "teacherNameLineEdit")->text().isEmpty());
    }

    void addTeacher_seventeenthIsRefusedButTheDialogCloses()
    {
        // Ids 2 to 16 add 15 teachers, which with the default one makes 16.
        for (int i = 2; i <= 16; ++i)
            w->db->addTeacher(QStringLiteral("T%1").arg(i));
        QCOMPARE(teacherNames(w).size(), 16);
        QWidget *form = w->loginAddTeacherForm;
        form->setProperty("fromlogin", true);
        w->showPopup(form);
        // A seventeenth name is not stored, yet the dialog still closes.
        submit(form, "teacherNameLineEdit", "teacherAddButton", QStringLiteral("Seventeen"), false);
        QCOMPARE(teacherNames(w).size(), 16);
        QVERIFY(!form->isVisible());
    }

    void addClass_goesToTheTargetTeacherAsMusicUnsplit_data()
    {
        QTest::addColumn<bool>("fromLogin");
        QTest::addColumn<bool>("viaReturn");
        QTest::newRow("start screen, OK") << true << false;
        QTest::newRow("start screen, Return") << true << true;
        QTest::newRow("settings, OK") << false << false;
    }
    void addClass_goesToTheTargetTeacherAsMusicUnsplit()
    {
        QFETCH(bool, fromLogin);
        QFETCH(bool, viaReturn);
        w->db->addTeacher(QStringLiteral("Anna"));
        const int anna = teacherNamed(w, QStringLiteral("Anna"));
        QSignalSpy refreshed(w, &MainWindow::refreshClasses);

        QWidget *form = w->loginAddClassForm;
        // targetTeacherId chooses whose list receives the new class, here Anna rather than the
        // default teacher.
        form->setProperty("targetTeacherId", anna);
        form->setProperty("fromlogin", fromLogin);
        w->showPopup(form);
        // The ampersand checks that the name is stored exactly as typed.
        submit(form, "classNameLineEdit", "classAddButton", QStringLiteral("Choir & Band"), viaReturn);

        QCOMPARE(classNames(w, anna), QStringList{QStringLiteral("Choir & Band")});
        QList<Class> classes;
        w->db->forEachClass(anna, [&](const Class &c) { classes << c; });
        QCOMPARE(classes.first().type, QStringLiteral("music"));
        QCOMPARE(classes.first().split, 0);
        QCOMPARE(refreshed.count(), 1);
        // refreshClasses carries the teacher id as its first argument, which must be Anna's.
        QCOMPARE(refreshed.first().first().toInt(), anna);
        QVERIFY(!form->isVisible());
        QCOMPARE(w->shownPopup() == settingsPanel(w), !fromLogin);
    }

    void addClass_ninthIsRefusedButTheDialogCloses()
    {
        // Classes 2 to 8 add seven to the default class, making eight for teacher 1.
        for (int i = 2; i <= 8; ++i)
            w->db->addClass(QStringLiteral("C%1").arg(i), 1, QStringLiteral("music"), 0);
        QCOMPARE(classNames(w, 1).size(), 8);
        QWidget *form = w->loginAddClassForm;
        form->setProperty("targetTeacherId", 1);
        form->setProperty("fromlogin", true);
        w->showPopup(form);
        submit(form, "classNameLineEdit", "classAddButton", QStringLiteral("Ninth"), false);
        QCOMPARE(classNames(w, 1).size(), 8);
        QVERIFY(!form->isVisible());
    }

    void addClass_emptyNameFromSettingsStaysInFront()
    {
        QWidget *form = w->loginAddClassForm;
        form->setProperty("fromlogin", false);
        // Stacked over the settings panel, an empty name leaves the card visible and adds nothing.
        stackOverSettings(form);
        submit(form, "classNameLineEdit", "classAddButton", QString(), false);
        QVERIFY(form->isVisible());
        QCOMPARE(classNames(w, 1).size(), 1);
        // Hidden by hand, since the submit left it open.
        form->hide();
    }

    void cancel_emptiesTheFieldAndReturnsWhereItCameFrom_data()
    {
        QTest::addColumn<bool>("fromLogin");
        QTest::newRow("start screen") << true;
        QTest::newRow("settings") << false;
    }
    void cancel_emptiesTheFieldAndReturnsWhereItCameFrom()
    {
        QFETCH(bool, fromLogin);
        // Both add forms are run through the same steps. The casts give the initializer list a
        // single element type.
        for (QWidget *form : {static_cast<QWidget *>(w->loginAddTeacherForm), static_cast<QWidget *>(w->loginAddClassForm)}) {
            form->setProperty("fromlogin", fromLogin);
            w->showPopup(form);
            // findChild with no name takes the first line edit, which is each form's name field.
            form->findChild<QLineEdit *>()->setText(QStringLiteral("half typed"));
            child<QPushButton>(form, "cancelButton")->click();
            QVERIFY(!form->isVisible());
            QVERIFY(form->findChild<QLineEdit *>()->text().isEmpty());
            QCOMPARE(w->shownPopup() == settingsPanel(w), !fromLogin);
            // The popup is closed between the two forms so the second one starts from nothing
            // shown.
            w->hideCurrentPopup();
        }
        QCOMPARE(teacherNames(w).size(), 1);
        QCOMPARE(classNames(w, 1).size(), 1);
    }

    void changeClass_rowsFollowTheTeachersClasses_data()
    {
        // Zero, three and eight classes for the eight row frames the change-class form holds.
        QTest::addColumn<int>("classes");
        QTest::newRow("none") << 0;
        QTest::newRow("three") << 3;
        QTest::newRow("eight") << 8;
    }
    void changeClass_rowsFollowTheTeachersClasses()
    {
        QFETCH(int, classes);
        w->db->addTeacher(QStringLiteral("Anna"));
        const int anna = teacherNamed(w, QStringLiteral("Anna"));
        for (int i = 0; i < classes; ++i)
            w->db->addClass(QStringLiteral("Class <%1>").arg(i), anna, QStringLiteral("music"), 0);
        // The active teacher decides whose classes the form lists.
        w->activeTeacherId = anna;

        w->showPopup(w->teacherChangeForm);
        // The title button stays checked while the form is open and unchecks when it closes.
        QVERIFY(w->ui->teacherChangeButton->isChecked());
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(row(i)->isVisible(), i < classes);
            // Only the final visible row carries "last". With zero classes, classes - 1 is -1, so
            // no row has it.
            QCOMPARE(row(i)->property("last").toBool(), i == classes - 1);
            if (i < classes)
                QCOMPARE(rowButton(i)->text(), QStringLiteral("Class <%1>").arg(i));
        }
        w->hidePopup(w->teacherChangeForm);
        QVERIFY(!w->ui->teacherChangeButton->isChecked());
    }

    void changeClass_shrinksToItsRows()
    {
        // Opens the form, reads its height, and closes it again.
        auto heightShown = [this] {
            w->showPopup(w->teacherChangeForm);
            const int h = w->teacherChangeForm->height();
            w->hideCurrentPopup();
            return h;
        };
        w->db->addClass(QStringLiteral("Two"), 1, QStringLiteral("music"), 0);
        const int two = heightShown();
        w->db->addClass(QStringLiteral("Three"), 1, QStringLiteral("music"), 0);
        const int three = heightShown();
        // Each extra row adds 40 pixels. With two rows (the default class and Two) the height must
        // be below 46 + 3 * 40 = 166, so hidden rows take no space.
        QCOMPARE(three, two + 40);
        QVERIFY2(two < 46 + 3 * 40, qPrintable(QString::number(two)));
    }

    void changeClass_eachButtonKeepsOneHandlerForItsClass()
    {
        w->db->addTeacher(QStringLiteral("Anna"));
        const int anna = teacherNamed(w, QStringLiteral("Anna"));
        const int first = w->db->addClass(QStringLiteral("First"), anna, QStringLiteral("music"), 0);
        const int second = w->db->addClass(QStringLiteral("Second"), anna, QStringLiteral("music"), 0);
        w->activeTeacherId = anna;

        // The form is reopened three times. Each opening must leave exactly one connection per
        // button, and clicks alternate first, second, first.
        for (int round = 0; round < 3; ++round) {
            w->showPopup(w->teacherChangeForm);
            // receivers counts every connection, so a handler added again on each opening would
            // show as 2 here.
            QCOMPARE(clickHandlers(rowButton(0)), 1);
            QCOMPARE(clickHandlers(rowButton(1)), 1);
            rowButton(round % 2)->click();
            // round % 2 picks the row clicked: round 1 gives second, rounds 0 and 2 give first.
            QCOMPARE(w->currentClassId(), round % 2 ? second : first);
            QCOMPARE(w->currentTeacherId(), anna);
            QVERIFY(!w->teacherChangeForm->isVisible());
            QVERIFY(!w->ui->teacherChangeButton->isChecked());
        }
        // The class already current logs in again.
        w->showPopup(w->teacherChangeForm);
        // Clicking the class that is already current still logs in and leaves it current.
        rowButton(0)->click();
        QCOMPARE(w->currentClassId(), first);
    }

    void changeClass_titleButtonOpensAndClosesIt()
    {
        // The same title button opens the form as the shown popup and closes it on a second click.
        w->ui->teacherChangeButton->click();
        QVERIFY(w->teacherChangeForm->isVisible());
        QCOMPARE(w->shownPopup(), static_cast<QWidget *>(w->teacherChangeForm));
        w->ui->teacherChangeButton->click();
        QVERIFY(!w->teacherChangeForm->isVisible());
        QVERIFY(!w->ui->teacherChangeButton->isChecked());
    }

    void editTeacherName()
    {
        // The form is built on the stack as the window's child and hidden until stacked; it is
        // destroyed when the test returns.
        EditTeacherNameForm form(w);
        form.hide();
        w->db->addTeacher(QStringLiteral("Anna"));
        const int anna = teacherNamed(w, QStringLiteral("Anna"));
        w->activeTeacherId = anna;
        auto *edit = child<QLineEdit>(&form, "teacherNameLineEdit");

        // Text left from earlier must be cleared when the card is shown.
        edit->setText(QStringLiteral("left over"));
        stackOverSettings(&form);
        QVERIFY(edit->text().isEmpty());

        // Empty: nothing happens.
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(form.isVisible());
        QCOMPARE(w->currentTeacher().second.name, QStringLiteral("Anna"));

        // The name with markup is stored and shown on the title label as typed.
        submit(&form, "teacherNameLineEdit", "okButton", QStringLiteral("Anna <B>"), true);
        QCOMPARE(w->currentTeacher().second.name, QStringLiteral("Anna <B>"));
        QCOMPARE(w->ui->teacherNameLabel->text(), QStringLiteral("Anna <B>"));
        QVERIFY(!form.isVisible());
        QCOMPARE(w->shownPopup(), settingsPanel(w));

        // Reopening starts with an empty field again. Cancel returns to settings without renaming.
        stackOverSettings(&form);
        QVERIFY(edit->text().isEmpty());
        child<QPushButton>(&form, "cancelButton")->click();
        QVERIFY(!form.isVisible());
        QCOMPARE(w->shownPopup(), settingsPanel(w));
        QCOMPARE(w->currentTeacher().second.name, QStringLiteral("Anna <B>"));
    }

    void deleteTeacher_logsOutAndRemovesEverything()
    {
        ConfirmDeleteTeacherForm form(w);
        form.hide();
        // A name containing markup tests the question label below.
        w->db->addTeacher(QStringLiteral("<i>Anna</i>"));
        const int anna = teacherNamed(w, QStringLiteral("<i>Anna</i>"));
        const int cls = w->db->addClass(QStringLiteral("Choir"), anna, QStringLiteral("music"), 0);
        startScreen(w)->hide();
        w->loginAsTeacher(anna, cls, true);

        stackOverSettings(&form);
        auto *question = child<QLabel>(&form, "deleteTeacherLabel");
        QCOMPARE(question->text(), QStringLiteral("Are you sure you want to delete teacher <i>Anna</i>?"));
        // Plain text format keeps the tags visible instead of rendering them.
        QCOMPARE(question->textFormat(), Qt::PlainText);

        child<QPushButton>(&form, "teacherDeleteButton")->click();
        QCOMPARE(teacherNamed(w, QStringLiteral("<i>Anna</i>")), 0);
        // getClass reports false in its first member once the class is gone with its teacher.
        QVERIFY(!w->db->getClass(cls).first);
        // The start screen coming back shows the teacher was logged out. It is hidden again for
        // the tests that follow.
        QVERIFY(startScreen(w)->isVisible());
        startScreen(w)->hide();
        form.hide();
    }

    void deleteTeacher_cancelReturnsToSettings()
    {
        ConfirmDeleteTeacherForm form(w);
        form.hide();
        stackOverSettings(&form);
        // Cancel only returns to the settings panel; the default teacher stays.
        child<QPushButton>(&form, "cancelButton")->click();
        QVERIFY(!form.isVisible());
        QCOMPARE(w->shownPopup(), settingsPanel(w));
        QCOMPARE(teacherNames(w).size(), 1);
    }

    void deleteClass_data()
    {
        QTest::addColumn<bool>("press");
        QTest::addColumn<bool>("giveId");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("delete") << true << true << true;
        QTest::newRow("cancel") << false << true << false;
        // Without a classid property, pressing delete removes nothing.
        QTest::newRow("delete without a class id") << true << false << false;
    }
    void deleteClass()
    {
        QFETCH(bool, press);
        QFETCH(bool, giveId);
        QFETCH(bool, deleted);
        ConfirmDeleteClassForm form(w);
        form.hide();
        const int cls = w->db->addClass(QStringLiteral("Choir"), 1, QStringLiteral("music"), 0);
        if (giveId)
            form.setProperty("classid", uint(cls));
        form.setProperty("classname", QStringLiteral("Old name"));
        // Setting classname twice checks that the label follows the latest value, shown literally
        // with its ampersand and tag.
        form.setProperty("classname", QStringLiteral("Choir & <b>"));
        stackOverSettings(&form);
        QCOMPARE(child<QLabel>(&form, "deleteClassLabel")->text(),
                 QStringLiteral("Are you sure you want to delete class Choir & <b>?"));
        child<QPushButton>(&form, press ? "classDeleteButton" : "cancelButton")->click();
        // getClass's first member is false once the class is gone, which must happen only in the
        // delete row.
        QCOMPARE(!w->db->getClass(cls).first, deleted);
        QVERIFY(!form.isVisible());
        QCOMPARE(w->shownPopup(), settingsPanel(w));
    }

    void factoryReset_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("viaReturn");
        QTest::addColumn<bool>("reset");
        // "YES" must match exactly after surrounding blanks are trimmed; any other case fails.
        QTest::newRow("YES") << "YES" << false << true;
        QTest::newRow("YES between blanks, Return") << "  YES " << true << true;
        QTest::newRow("yes") << "yes" << false << false;
        QTest::newRow("Yes by Return") << "Yes" << true << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void factoryReset()
    {
        QFETCH(QString, word);
        QFETCH(bool, viaReturn);
        QFETCH(bool, reset);
        startScreen(w)->show();
        auto *form = startScreen(w)->factoryResetDialog;
        w->db->addTeacher(QStringLiteral("Anna"));
        // Demo mode is switched on so a successful reset can be seen switching it off.
        w->setDemoMode(true);
        auto *edit = child<QLineEdit>(form, "factoryResetLineEdit");
        // Stale text must be cleared when the dialog is shown.
        edit->setText(QStringLiteral("stale"));
        form->show();
        QVERIFY(edit->text().isEmpty());

        submit(form, "factoryResetLineEdit", "factoryResetButton", word, viaReturn);

        // The help dialog reports the outcome either way, and its title tells success from
        // failure.
        QVERIFY(w->helpDialogForm->isVisible());
        auto *title = child<QLabel>(w->helpDialogForm, "label_2");
        if (reset) {
            QCOMPARE(title->text(), QStringLiteral("Success!"));
            // A reset leaves only the default teacher and leaves demo mode.
            QCOMPARE(teacherNames(w), QStringList{QStringLiteral("Default Teacher")});
            QVERIFY(!w->inDemoMode());
            QVERIFY(!form->isVisible());
        } else {
            QCOMPARE(title->text(), QStringLiteral("There was a problem!"));
            QCOMPARE(teacherNamed(w, QStringLiteral("Anna")) != 0, true);
            QVERIFY(w->inDemoMode());
            QVERIFY(form->isVisible());
            // After a failure, text typed in the meantime is cleared by the OK on the message, and
            // the reset dialog stays open.
            edit->setText(QStringLiteral("typed meanwhile"));
            child<QPushButton>(w->helpDialogForm, "okButton")->click();
            QVERIFY(edit->text().isEmpty());
            QVERIFY(form->isVisible());
        }
        // Everything opened here is hidden so the next test starts clean.
        w->helpDialogForm->hide();
        form->hide();
        startScreen(w)->hide();
    }

    void factoryReset_cancelOnlyHides()
    {
        startScreen(w)->show();
        auto *form = startScreen(w)->factoryResetDialog;
        w->db->addTeacher(QStringLiteral("Anna"));
        form->show();
        // Even with YES typed, cancel only hides the dialog and removes nothing.
        child<QLineEdit>(form, "factoryResetLineEdit")->setText(QStringLiteral("YES"));
        child<QPushButton>(form, "cancelButton")->click();
        QVERIFY(!form->isVisible());
        QVERIFY(teacherNamed(w, QStringLiteral("Anna")) != 0);
        startScreen(w)->hide();
    }

    // The disk fills while the new schema is written: the reset failed, the
    // store is closed with the half-made file gone, as after any failed
    // start, and the program ends without a word of success.
    void factoryReset_schemaFailureReportsNoSuccess()
    {
        startScreen(w)->show();
        auto *form = startScreen(w)->factoryResetDialog;
        w->db->addTeacher(QStringLiteral("Anna"));
        // The help dialog is hidden first so the check after the loop means no message appeared.
        w->helpDialogForm->hide();
        form->show();
        child<QLineEdit>(form, "factoryResetLineEdit")->setText(QStringLiteral("YES"));

        // The application's own loop, which a request to end the program
        // leaves at once and which is ready to run again afterwards.
        bool limited = false;
        QPushButton *button = child<QPushButton>(form, "factoryResetButton");
        // Runs once the loop below is running. The size limit lives only inside this lambda, so it
        // covers just the click, and limited records whether the system could apply it.
        QTimer::singleShot(0, form, [button, &limited] {
            testsupport::FileSizeLimit full(0);
            limited = full.isActive();
            button->click();
        });
        // If nothing ends the loop within five seconds, it exits with 7 and the comparison below
        // fails instead of hanging.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        guard.start(5000);
        // A reset that fails must end the loop with code 0, as a request to end the program does.
        QCOMPARE(QCoreApplication::exec(), 0);
        // The skip comes after the loop, since only running the click shows whether a limit could
        // be set.
        if (!limited)
            QSKIP("no file-size limit on this system");
        QVERIFY(!w->db->database().isOpen());
        // The half-written live database file must be gone.
        QVERIFY(!QFile::exists(databaseFilePath(QLatin1String(LIVE_DATABASE_FILE))));
        QVERIFY(!w->helpDialogForm->isVisible());

        // The store made whole again for the tests after this one.
        w->db->closeDatabase();
        QVERIFY(w->db->factoryReset());
        form->hide();
        startScreen(w)->hide();
    }

    // Last, since the store stays closed: a reset that fails ends the program
    // and must not tell the teacher it succeeded.
    void factoryReset_failureReportsNoSuccess()
    {
        startScreen(w)->show();
        auto *form = startScreen(w)->factoryResetDialog;
        // mkpath makes the journal path a folder holding a subfolder, so it cannot be removed like
        // a file.
        const QString journal = databaseFilePath(QStringLiteral("ondrix5.db-journal"));
        // A folder where the reset must remove a file makes the reset fail.
        QVERIFY(QDir().mkpath(journal + QStringLiteral("/keep")));
        form->show();
        child<QLineEdit>(form, "factoryResetLineEdit")->setText(QStringLiteral("YES"));

        // A local loop. It returns 0 only if the failed reset ends it; the five-second timer exits
        // it with 7.
        QEventLoop loop;
        QPushButton *button = child<QPushButton>(form, "factoryResetButton");
        QTimer::singleShot(0, form, [button] { button->click(); });
        QTimer::singleShot(5000, &loop, [&loop] { loop.exit(7); });
        QCOMPARE(loop.exec(), 0);
        QVERIFY(!w->helpDialogForm->isVisible());
        // The folder is removed so no blocking journal is left behind in the data folder.
        QVERIFY(QDir(journal).removeRecursively());
    }
};

// QTEST_MAIN supplies the application object, whose loop the schema-failure test runs.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
