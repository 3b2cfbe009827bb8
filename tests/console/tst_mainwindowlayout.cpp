// The main window's designed tree, built on a bare window: the names other
// code finds widgets by, the pages in their order, the fixed sizes and the
// state the tree starts in.
#include "app/consoleresources.h"
#include "ui_mainwindow.h"

#include <QMainWindow>
#include <QRegularExpression>
#include <QTest>

// Builds the designed tree with setupUi on a plain QMainWindow, so these checks see only what the
// form itself sets and not what the main window's constructor changes later. For example, the
// footer starts here on stationAssignmentPage, while the constructed window shows footerPlayPage.
class TestMainWindowLayout : public QObject
{
    Q_OBJECT

    QMainWindow *window = nullptr;
    // Held by value and set up once, so every slot checks the same tree. Because fixedSizesHold
    // shows and hides the window, the slots after it see a tree that has been laid out.
    Ui_MainWindow ui;

    // Returns the pages' object names by index, so a page moved in the designer changes this list.
    // An empty stack gives an empty list.
    QStringList pageNames(const QStackedWidget *stack)
    {
        QStringList names;
        for (int i = 0; i < stack->count(); ++i)
            names << stack->widget(i)->objectName();
        return names;
    }

private slots:
    void initTestCase()
    {
        initConsoleResources();
        window = new QMainWindow;
        ui.setupUi(window);
    }
    // Deleting the window frees every widget the ui struct points to, so nothing may touch ui
    // after this.
    void cleanupTestCase() { delete window; }

    // The trailing underscore is needed because a member function named window would clash with
    // the data member of that name.
    void window_()
    {
        QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(window->windowTitle(), QStringLiteral("TARVO ONDRIX5"));
        QCOMPARE(window->size(), QSize(1024, 768));
        QCOMPARE(window->minimumSize(), QSize(1024, 685));
        QCOMPARE(window->centralWidget(), ui.centralWidget);
    }

    // The unanchored pattern means "groupActionButton" followed by any number of underscores, so
    // it matches every name that contains that text. The comparison then pins the exact five names
    // in tree order, with no groupActionButton_03 among them.
    void groupActionButtonsInTreeOrder()
    {
        const auto buttons =
            window->findChildren<QPushButton *>(QRegularExpression(QStringLiteral("groupActionButton_*")));
        QStringList names;
        for (const QPushButton *b : buttons)
            names << b->objectName();
        QCOMPARE(names, (QStringList{"groupActionButton_00", "groupActionButton_01", "groupActionButton_02",
                                     "groupActionButton_04", "groupActionButton_05"}));
    }

    void pagesInOrder()
    {
        QCOMPARE(pageNames(ui.titleStackedWidget),
                 (QStringList{"titlePlayPage", "titleGroupPage", "titleTeacherClassPage",
                              "titleStationAssignmentPage", "titleRoomSetupPage"}));
        QCOMPARE(pageNames(ui.footerStackedWidget),
                 (QStringList{"footerPlayPage", "groupActionPage", "blankPage", "footerRoomLayoutPage",
                              "stationAssignmentPage"}));
        QCOMPARE(pageNames(ui.performanceStackedWidget), (QStringList{"clearCallsPage", "performancePage"}));
        QCOMPARE(pageNames(ui.allCallStudentInstrumentsStack),
                 (QStringList{"studentInstrumentsPage", "allCallPage"}));
    }

    // Records the tree before any code runs on it. The main window's constructor later moves the
    // footer to footerPlayPage and the call stack to studentInstrumentsPage, so these values only
    // hold on a bare window.
    void startState()
    {
        QCOMPARE(ui.titleStackedWidget->currentWidget(), ui.titlePlayPage);
        QCOMPARE(ui.footerStackedWidget->currentWidget(), ui.stationAssignmentPage);
        QCOMPARE(ui.performanceStackedWidget->currentWidget(), ui.performancePage);
        QCOMPARE(ui.allCallStudentInstrumentsStack->currentWidget(), ui.allCallPage);
        QVERIFY(ui.lectureModeButton->isChecked());
        QVERIFY(!ui.practiceModeButton->isChecked());
        QVERIFY(!ui.groupModeButton->isChecked());
        QVERIFY(ui.studentInstrumentsButton->isChecked());
        QVERIFY(!ui.allCallButton->isChecked());
        QVERIFY(!ui.clearCallsButton->isCheckable());
        QVERIFY(!ui.tarvoLogo->isEnabled());
        // QVERIFY2 reports the failing button's object name, because a plain loop would not say
        // which of the seven failed.
        for (QPushButton *b : {ui.groupPresetSaveButton, ui.groupPresetRecallButton, ui.teacherChangeButton,
                               ui.volumeButton, ui.settingsButton, ui.roomLayoutDoneButton,
                               ui.stationAssignmentDoneButton})
            QVERIFY2(b->isDefault(), qPrintable(b->objectName()));
        for (QPushButton *b : {ui.teacherChangeButton, ui.volumeButton, ui.settingsButton})
            QVERIFY2(b->isCheckable() && b->isFlat(), qPrintable(b->objectName()));
    }

    void unstyledButtons()
    {
        for (QPushButton *b : {ui.tarvoLogo, ui.teacherChangeButton, ui.volumeButton, ui.settingsButton})
            QVERIFY2(b->property("unstyled").toBool(), qPrintable(b->objectName()));
        // isValid() is false only when the property is absent, which is stricter than checking
        // that it is set to false.
        QVERIFY(!ui.roomLayoutDoneButton->property("unstyled").isValid());
    }

    void fixedSizesHold_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("minimum") << QSize(1024, 685);
        QTest::newRow("designed") << QSize(1024, 768);
        QTest::newRow("large") << QSize(1600, 1000);
    }
    // Each row resizes the same window, so rows start from the previous row's size.
    // qWaitForWindowExposed makes sure a layout pass has run before any geometry is read.
    void fixedSizesHold()
    {
        QFETCH(QSize, windowSize);
        window->resize(windowSize);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(ui.onlyPage->size(), QSize(1024, 650));
        QCOMPARE(ui.titleHFrame->height(), 50);
        QCOMPARE(ui.footerHFrame->height(), 52);
        // The room stays centred in what the title bar and footer leave.
        const int spare = ui.onlyPageBorder->width() - ui.onlyPage->width();
        QVERIFY(qAbs(ui.onlyPage->x() - spare / 2) <= 1);
        // Hiding the window lets the next row's show produce a fresh exposure to wait for.
        window->hide();
    }

    // Each row is named after the widget it checks. "\n" in an expected text means the button
    // shows two lines.
    void texts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        const QList<QPair<const char *, const char *>> rows{
            {"teacherLabel", "Teacher"},
            {"classLabel", "Class"},
            {"classNameLabel", "Spanish"},
            {"presetLabel", "Preset"},
            {"groupPresetNameLabel", "Preset Name"},
            {"groupPresetSaveButton", "Save\nPreset"},
            {"groupPresetRecallButton", "Recall\nPreset"},
            {"label_9", "Group"},
            {"label_3", "Teacher and Class"},
            {"label", "Station Assignment"},
            {"label_2", "Room Layout"},
            {"performanceButton", "Performance"},
            {"lectureModeButton", "Lecture"},
            {"practiceModeButton", "Practice"},
            {"groupModeButton", "Group"},
            {"clearCallsButton", "Clear Calls"},
            {"studentInstrumentsButton", "Student Instruments"},
            {"allCallButton", "All Call"},
            {"groupActionGroupButton", "New Group"},
            {"groupActionUGButton", "Ungroup"},
            {"label_4", "Add to Group:"},
            {"groupActionButton_04", "4"},
            {"groupActionCancelButton", "Cancel"},
            {"label_5", "Select and drag to move the stations around the room."},
            {"roomLayoutDoneButton", "Done"},
            {"label_6", "Enter the student names for each station."},
            {"stationAssignmentDoneButton", "Done"},
        };
        for (const auto &r : rows)
            QTest::newRow(r.first) << QString::fromLatin1(r.first) << QString::fromLatin1(r.second);
    }
    void texts()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        // The search is recursive and takes the first match. A QLabel and a button both have a
        // "text" property; an object without one gives an invalid QVariant, so the comparison
        // fails.
        QObject *o = window->findChild<QObject *>(name);
        QVERIFY(o);
        QCOMPARE(o->property("text").toString(), text);
    }

    // Plain text makes markup in a typed name show literally, whereas AutoText or RichText would
    // interpret it.
    void labelsArePlainText()
    {
        // The teacher, class and preset labels show names people typed.
        for (QLabel *l : {ui.teacherNameLabel, ui.classNameLabel, ui.groupPresetNameLabel})
            QCOMPARE(l->textFormat(), Qt::PlainText);
    }

    void fonts()
    {
        QCOMPARE(ui.teacherLabel->font().pointSize(), 16);
        QVERIFY(ui.teacherLabel->font().bold());
        QCOMPARE(ui.label_5->font().pointSize(), 18);
        QCOMPARE(ui.label_5->font().family(), QStringLiteral("Arial"));
        QCOMPARE(ui.lectureModeButton->font().pointSize(), 14);
        QCOMPARE(ui.label_9->font().pointSize(), 17);
        QVERIFY(ui.label_9->font().bold());
    }

    void iconSizes()
    {
        QCOMPARE(ui.tarvoLogo->iconSize(), QSize(128, 44));
        QCOMPARE(ui.settingsButton->iconSize(), QSize(25, 25));
        QCOMPARE(ui.performanceButton->iconSize(), QSize(40, 30));
        QCOMPARE(ui.lectureModeButton->iconSize(), QSize(40, 27));
        QCOMPARE(ui.clearCallsButton->iconSize(), QSize(26, 26));
        QCOMPARE(ui.allCallButton->iconSize(), QSize(21, 30));
        QCOMPARE(ui.lectureModeButton->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QCOMPARE(ui.lectureModeButton->focusPolicy(), Qt::ClickFocus);
    }
};

// QTEST_MAIN with widgets in use creates a QApplication, which the QMainWindow needs.
QTEST_MAIN(TestMainWindowLayout)
#include "tst_mainwindowlayout.moc"
