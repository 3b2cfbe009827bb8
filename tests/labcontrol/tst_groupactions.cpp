// Group actions on the students selected in group mode: New Group, Ungroup,
// the coloured group buttons and Cancel, with the groups of one that every
// action but Cancel dissolves.
#include "labwindow.h"

#include "console/studentframe.h"
#include "forms/settings/grouppresetrecallform.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using Ints = QList<int>;

// Data-driven checks of the group actions, all run against one LabWindow; each test first reloads
// a class with useClass, so no grouping or selection carries over from the previous test.
class TestGroupActions : public QObject
{
    Q_OBJECT

    LabWindow *lab = nullptr;
    MainWindow *w = nullptr;

    // Maps a row's action text to its button; for "button N" the number after the space indexes
    // the coloured list, so "button 1" clicks groupActionButton_01.
    QPushButton *actionButton(const QString &action)
    {
        Ui_MainWindow *ui = w->ui;
        if (action == "new")
            return ui->groupActionGroupButton;
        if (action == "ungroup")
            return ui->groupActionUGButton;
        if (action == "cancel")
            return ui->groupActionCancelButton;
        QPushButton *coloured[] = {ui->groupActionButton_00, ui->groupActionButton_01, ui->groupActionButton_02,
                                   ui->groupActionButton_04, ui->groupActionButton_05};
        return coloured[action.section(' ', 1).toInt()];
    }

    // Run after every action: no frame may still report the "selected" property, and the footer
    // must be back on the play page.
    void checkNothingSelected()
    {
        for (StudentFrame *f : lab->frames())
            QVERIFY(!f->property("selected").toBool());
        QCOMPARE(w->ui->footerStackedWidget->currentWidget(), w->ui->footerPlayPage);
    }

private slots:
    // The window is shown and exposed before any test so that mouse clicks reach real, visible
    // buttons.
    void initTestCase()
    {
        lab = new LabWindow;
        w = lab->w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    void cleanupTestCase() { delete lab; }

    // Each row gives one group per frame (-1 meaning none), the selected frame indices, the
    // action, the groups expected afterwards, and how far the packet sequence must advance.
    void actions_data()
    {
        QTest::addColumn<Ints>("groups");
        QTest::addColumn<Ints>("selected");
        QTest::addColumn<QString>("action");
        QTest::addColumn<Ints>("expected");
        QTest::addColumn<int>("packets");

        // A short name for -1 keeps the eight columns of each row aligned.
        const int _ = -1;
        // Groups 0, 1 and 3 are taken, so frames 6 and 7 get 2, the smallest unused number.
        QTest::newRow("new group: the smallest free number")
            << Ints{0, 0, 1, 1, 3, 3, _, _} << Ints{6, 7} << "new" << Ints{0, 0, 1, 1, 3, 3, 2, 2} << 1;
        // Frames 0 and 3 leave group 2, which keeps frames 1 and 2; the new pair takes 0 because
        // it is free.
        QTest::newRow("new group out of a group of three leaves two")
            << Ints{2, 2, 2, _, _, _, _, _} << Ints{0, 3} << "new" << Ints{0, 2, 2, 0, _, _, _, _} << 1;
        QTest::newRow("new group out of a pair dissolves the pair")
            << Ints{2, 2, _, _, _, _, _, _} << Ints{0, 3} << "new" << Ints{0, _, _, 0, _, _, _, _} << 1;
        QTest::newRow("a new group of one dissolves at once")
            << Ints{_, _, _, _, _, _, _, _} << Ints{5} << "new" << Ints{_, _, _, _, _, _, _, _} << 1;
        QTest::newRow("ungroup: the member left alone goes too")
            << Ints{4, 4, _, _, _, _, _, _} << Ints{0} << "ungroup" << Ints{_, _, _, _, _, _, _, _} << 1;
        QTest::newRow("ungroup a whole group, others stay")
            << Ints{4, 4, 4, 7, 7, _, _, _} << Ints{0, 1, 2} << "ungroup" << Ints{_, _, _, 7, 7, _, _, _} << 1;
        QTest::newRow("coloured button joins the selected member's group")
            << Ints{5, 5, _, _, _, _, _, _} << Ints{1, 2} << "button 0" << Ints{5, 5, 5, _, _, _, _, _} << 1;
        // Selected groups in frame order are 3 (frame 0) then 7 (frame 3), so button 1 means 7;
        // frame 1, left alone in 3, is dissolved.
        QTest::newRow("second coloured button: the group seen second")
            << Ints{3, 3, _, 7, 7, _, _, _} << Ints{0, 2, 3} << "button 1" << Ints{7, _, 7, 7, 7, _, _, _} << 1;
        // Frame 0 is alone in group 6 and is dissolved even though nothing was selected.
        QTest::newRow("nothing selected: only groups of one go")
            << Ints{6, _, 2, 2, _, _, _, _} << Ints{} << "new" << Ints{_, _, 2, 2, _, _, _, _} << 1;
        QTest::newRow("ungroup with nothing selected")
            << Ints{6, _, 2, 2, _, _, _, _} << Ints{} << "ungroup" << Ints{_, _, 2, 2, _, _, _, _} << 1;
        // Cancel is the one action that keeps frame 2's group of one and advances the sequence by
        // zero.
        QTest::newRow("cancel changes no group and sends nothing")
            << Ints{1, 1, 6, _, _, _, _, _} << Ints{0, 3} << "cancel" << Ints{1, 1, 6, _, _, _, _, _} << 0;
    }
    void actions()
    {
        QFETCH(Ints, groups);
        QFETCH(Ints, selected);
        QFETCH(QString, action);
        QFETCH(Ints, expected);
        QFETCH(int, packets);

        // Eight ports without splitting give the eight frames that each row describes.
        lab->useClass({1, 2, 3, 4, 5, 6, 7, 8});
        // Group mode is entered before groups and selection are applied.
        QTest::mouseClick(w->ui->groupModeButton, Qt::LeftButton);
        lab->setGroups(groups);
        const auto frames = lab->frames();
        for (int i : selected)
            frames[i]->setSelected(true);
        // Selecting any frame must bring up the action page; with an empty selection the footer is
        // not checked here.
        if (!selected.isEmpty())
            QCOMPARE(w->ui->footerStackedWidget->currentWidget(), w->ui->groupActionPage);

        // The unsigned difference stays correct across wraparound before it is cast to int for the
        // comparison.
        const quint32 before = lab->sequence();
        actionButton(action)->click();

        QCOMPARE(lab->groups(), expected);
        checkNothingSelected();
        QCOMPARE(int(lab->sequence() - before), packets);
        if (packets)
            QVERIFY(sameMix(w->statePacket, lab->expectedMix(3)));
    }

    // A station with no tile comes online during group work (the link then
    // adds it to the plan): it joins ungrouped, everybody else stays in their
    // group with its colour, the preset's name stays, and the mix goes out
    // with the groups in place.
    void groupsStayWhenAStationComesOnline_data()
    {
        // With split set, each station contributes two frames instead of one.
        QTest::addColumn<int>("split");
        QTest::newRow("whole stations") << 0;
        QTest::newRow("split stations") << 1;
    }
    void groupsStayWhenAStationComesOnline()
    {
        QFETCH(int, split);
        lab->useClass({1, 2, 3, 4}, split);
        QTest::mouseClick(w->ui->groupModeButton, Qt::LeftButton);
        // Recalling the duet preset pairs neighbouring frames, giving {0,0,1,1} for whole stations
        // and four pairs when split.
        QTest::mouseClick(w->ui->groupPresetRecallButton, Qt::LeftButton);
        QTest::mouseClick(w->groupPresetRecallForm->findChild<QPushButton *>(QStringLiteral("duetButton")),
                          Qt::LeftButton);
        const Ints grouped = lab->groups();
        QCOMPARE(grouped, split ? (Ints{0, 0, 1, 1, 2, 2, 3, 3}) : (Ints{0, 0, 1, 1}));
        QCOMPARE(w->ui->groupPresetNameLabel->text(), QStringLiteral("Duet"));

        w->statePacket.onlineMask = 0x2F; // stations 1 to 4 and 6
        const quint32 before = lab->sequence();
        w->addNewlyOnlineStations();

        // The newly online station's frames are appended ungrouped at the end: one frame, or two
        // when split, while every earlier frame keeps its number.
        QCOMPARE(lab->groups(), grouped + (split ? Ints{-1, -1} : Ints{-1}));
        QCOMPARE(w->ui->groupPresetNameLabel->text(), QStringLiteral("Duet"));
        QVERIFY(w->ui->groupModeButton->isChecked());
        // Only a change is required here, not a particular packet count.
        QVERIFY(lab->sequence() != before);
        QVERIFY(sameMix(w->statePacket, lab->expectedMix(3)));
        // Each frame must show its default icon when ungrouped and its group icon otherwise, so
        // the group colours survive the addition.
        for (StudentFrame *f : lab->frames()) {
            const QPixmap shown = f->iconLabel->pixmap(Qt::ReturnByValue);
            QCOMPARE(shown.toImage(), (f->group == -1 ? f->defaultIcon : f->groupIconForLabel()).toImage());
        }
    }

    // 64 students of a split class can fill every group number; a new
    // group then joins the last one.
    void allNumbersInUseJoinTheLastGroup()
    {
        // Thirty-two split ports produce the 64 frames checked below.
        QList<int> ports;
        for (int port = 1; port <= 32; ++port)
            ports << port;
        lab->useClass(ports, 1);
        const auto frames = lab->frames();
        QCOMPARE(frames.size(), 64);
        QList<int> groups;
        // i / 2 pairs the frames as 0,0,1,1,…,31,31, so every group number from 0 to 31 is taken.
        for (int i = 0; i < 64; ++i)
            groups << i / 2;
        lab->setGroups(groups);
        frames[0]->setSelected(true);
        frames[1]->setSelected(true);

        w->ui->groupActionGroupButton->click();

        // With no free number, frames 0 and 1 join group 31, making it four strong, and group 0 is
        // left empty rather than reused.
        groups[0] = groups[1] = 31;
        QCOMPARE(lab->groups(), groups);
        checkNothingSelected();
    }
};

QTEST_MAIN(TestGroupActions)
#include "tst_groupactions.moc"
