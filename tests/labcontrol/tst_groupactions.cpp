// Group actions on the students selected in group mode: New Group, Ungroup,
// the coloured group buttons and Cancel, with the groups of one that every
// action but Cancel dissolves.
#include "labwindow.h"

#include "console/studentframe.h"
#include "ui_mainwindow.h"

#include <QPushButton>
#include <QTest>

using Ints = QList<int>;

class TestGroupActions : public QObject
{
    Q_OBJECT

    LabWindow *lab = nullptr;
    MainWindow *w = nullptr;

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

    void checkNothingSelected()
    {
        for (StudentFrame *f : lab->frames())
            QVERIFY(!f->property("selected").toBool());
        QCOMPARE(w->ui->footerStackedWidget->currentWidget(), w->ui->footerPlayPage);
    }

private slots:
    void initTestCase()
    {
        lab = new LabWindow;
        w = lab->w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    void cleanupTestCase() { delete lab; }

    void actions_data()
    {
        QTest::addColumn<Ints>("groups");
        QTest::addColumn<Ints>("selected");
        QTest::addColumn<QString>("action");
        QTest::addColumn<Ints>("expected");
        QTest::addColumn<int>("packets");

        const int _ = -1;
        QTest::newRow("new group: the smallest free number")
            << Ints{0, 0, 1, 1, 3, 3, _, _} << Ints{6, 7} << "new" << Ints{0, 0, 1, 1, 3, 3, 2, 2} << 1;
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
        QTest::newRow("second coloured button: the group seen second")
            << Ints{3, 3, _, 7, 7, _, _, _} << Ints{0, 2, 3} << "button 1" << Ints{7, _, 7, 7, 7, _, _, _} << 1;
        QTest::newRow("nothing selected: only groups of one go")
            << Ints{6, _, 2, 2, _, _, _, _} << Ints{} << "new" << Ints{_, _, 2, 2, _, _, _, _} << 1;
        QTest::newRow("ungroup with nothing selected")
            << Ints{6, _, 2, 2, _, _, _, _} << Ints{} << "ungroup" << Ints{_, _, 2, 2, _, _, _, _} << 1;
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

        lab->useClass({1, 2, 3, 4, 5, 6, 7, 8});
        QTest::mouseClick(w->ui->groupModeButton, Qt::LeftButton);
        lab->setGroups(groups);
        const auto frames = lab->frames();
        for (int i : selected)
            frames[i]->setSelected(true);
        if (!selected.isEmpty())
            QCOMPARE(w->ui->footerStackedWidget->currentWidget(), w->ui->groupActionPage);

        const quint32 before = lab->sequence();
        actionButton(action)->click();

        QCOMPARE(lab->groups(), expected);
        checkNothingSelected();
        QCOMPARE(int(lab->sequence() - before), packets);
        if (packets)
            QVERIFY(sameMix(w->statePacket, lab->expectedMix(3)));
    }

    // 64 students of a split class can fill every group number; a new
    // group then joins the last one.
    void allNumbersInUseJoinTheLastGroup()
    {
        QList<int> ports;
        for (int port = 1; port <= 32; ++port)
            ports << port;
        lab->useClass(ports, 1);
        const auto frames = lab->frames();
        QCOMPARE(frames.size(), 64);
        QList<int> groups;
        for (int i = 0; i < 64; ++i)
            groups << i / 2;
        lab->setGroups(groups);
        frames[0]->setSelected(true);
        frames[1]->setSelected(true);

        w->ui->groupActionGroupButton->click();

        groups[0] = groups[1] = 31;
        QCOMPARE(lab->groups(), groups);
        checkNothingSelected();
    }
};

QTEST_MAIN(TestGroupActions)
#include "tst_groupactions.moc"
