// The group preset panels in the real window: automatic groups, saving and
// renaming presets, recalling them, the order of the preset rows, and names
// shown as typed.
#include "labwindow.h"
#include "linktestsupport.h"

#include "console/studentbox.h"
#include "console/studentframe.h"
#include "datastore/welkodatabase.h"
#include "forms/login/loginsplashform.h"
#include "forms/settings/grouppresetrecallform.h"
#include "forms/settings/grouppresetsaveform.h"
#include "forms/settings/grouprenameform.h"
#include "forms/settings/settingsexpanded.h"
#include "forms/settings/settingsmenu.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>

#include <algorithm>

using Ints = QList<int>;

namespace {

Ints repeated(int n, int value)
{
    // Builds n copies of value. An n of 0 or less gives an empty list.
    Ints out;
    for (int i = 0; i < n; ++i)
        out << value;
    return out;
}

} // namespace

// One LabWindow serves every slot, and slots run in declaration order. Most slots call useClass to
// start from their own class. The lesson and group-mode state set in initTestCase, and restored at
// the end of renameCardGoesWithTheLesson, carries from one slot to the next.
class TestPresetForms : public QObject
{
    Q_OBJECT

    LabWindow *lab = nullptr;
    // Points at lab's window. It is set once in initTestCase and is not deleted separately.
    MainWindow *w = nullptr;

    GroupPresetSaveForm *saveForm() { return w->groupPresetSaveForm; }
    GroupPresetRecallForm *recallForm() { return w->groupPresetRecallForm; }
    // The rename card is reached through the save form's pointer, even though its parent widget is
    // the window itself.
    GroupRenameForm *renameForm() { return saveForm()->groupRenameForm; }

    template <class T = QPushButton>
    T *in(QWidget *form, const QString &name)
    {
        // findChild searches all descendants by object name.
        auto *widget = form->findChild<T *>(name);
        if (!widget)
            qFatal("no widget %s", qPrintable(name));
        return widget;
    }

    // The rows of a panel as the teacher sees them, top to bottom.
    template <class T>
    QList<T *> topToBottom(QWidget *form, const QString &prefix)
    {
        QList<T *> rows;
        for (T *widget : form->findChildren<T *>())
            if (widget->objectName().startsWith(prefix))
                rows << widget;
        // The rows are ordered by their position inside the panel, not by object name. Object
        // names do not follow screen order, as rowsFollowThePresetsTopToBottom shows.
        std::sort(rows.begin(), rows.end(), [form](T *a, T *b) {
            return a->mapTo(form, QPoint()).y() < b->mapTo(form, QPoint()).y();
        });
        return rows;
    }

    QList<GroupPreset> presetsOf(int classId)
    {
        QList<GroupPreset> out;
        // The presets come back in the store's order. Tests rely on this order when they take
        // .at(1) as the second row, and that order matches the panel rows top to bottom.
        w->db->forEachGroupPreset(classId, [&](const GroupPreset &p) { out << p; });
        return out;
    }

    // The group saved for each student id, -1 where the preset has no row.
    Ints savedGroups(int presetId, const QList<int> &studentIds)
    {
        Ints out;
        for (int id : studentIds) {
            // -2 marks "no row seen yet", so only a student's first preset row counts. Students
            // with no row come out as -1. For example, a store holding 1, 1, nothing and 0 gives
            // {1, 1, -1, 0}.
            int group = -2;
            w->db->forEachGroupPresetStudent(id, presetId, [&](const GroupPresetStudent &row) {
                if (group == -2)
                    group = row.index_;
            });
            out << (group == -2 ? -1 : group);
        }
        return out;
    }

    QList<int> studentIdsOnPlan()
    {
        QList<int> ids;
        // The ids follow lab->frames(), the same order that lab->groups() and setGroups use.
        for (StudentFrame *f : lab->frames())
            ids << f->studentId;
        return ids;
    }

    QList<int> studentIdsOf(int classId, bool split)
    {
        QList<int> ids;
        // With split set, each station yields two ids, so a split class with 3 stations gives 6.
        w->db->forEachStudentInterface(classId, split, [&](int id) { ids << id; });
        return ids;
    }

    // Opens the rename card from the pencil of the given row (0 = top).
    void openPencil(int row)
    {
        // The pencils exist only on the save panel. Clicking one replaces that panel with the
        // rename card as the shown popup.
        w->showPopup(saveForm());
        auto pencils = topToBottom<QPushButton>(saveForm(), QStringLiteral("groupSaveButton_"));
        QTest::mouseClick(pencils.at(row), Qt::LeftButton);
        QVERIFY(renameForm()->isVisible());
        QVERIFY(saveForm()->isHidden());
        QCOMPARE(w->shownPopup(), static_cast<QWidget *>(renameForm()));
    }

    void typeAndSave(const QString &name)
    {
        auto *field = in<QLineEdit>(renameForm(), QStringLiteral("groupNameLineEdit"));
        // setText fills the field without typing. Clicking Save may close the card, or it may
        // switch to the confirm page when an own name would be replaced.
        field->setText(name);
        QTest::mouseClick(in(renameForm(), QStringLiteral("saveButton")), Qt::LeftButton);
    }

    QWidget *renamePage()
    {
        // The current page is either "editPage" or "confirmPage". Tests use it to tell whether a
        // save is waiting for confirmation.
        return in<QStackedWidget>(renameForm(), QStringLiteral("stackedWidget"))->currentWidget();
    }

private slots:
    void initTestCase()
    {
        lab = new LabWindow;
        w = lab->w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Group mode stays on for every later slot, and the preset frame is only visible in it.
        w->on_groupModeButton_clicked();
    }
    void cleanupTestCase() { delete lab; }

    void init()
    {
        // Each slot starts with no panel shown. The rename card is hidden on its own, apart from
        // the shown popup.
        w->hideCurrentPopup();
        renameForm()->hide();
        // Global presets are off by default, so a save touches only the current class.
        // globalPresetCopiesByPosition is the only slot that turns them on.
        w->db->setTeacherGlobalPreset(1, false);
    }

    // Runs first: the window as its constructor left it.
    void formsAreMadeWithTheWindowHidden()
    {
        // This depends on running before any slot opens a panel or names a grouping.
        QVERIFY(saveForm() && recallForm());
        QCOMPARE(saveForm()->objectName(), QStringLiteral("GroupPresetSaveForm"));
        QCOMPARE(recallForm()->objectName(), QStringLiteral("GroupPresetRecallForm"));
        QCOMPARE(saveForm()->parentWidget(), static_cast<QWidget *>(w));
        QCOMPARE(recallForm()->parentWidget(), static_cast<QWidget *>(w));
        QVERIFY(saveForm()->isHidden());
        QVERIFY(recallForm()->isHidden());
        QCOMPARE(renameForm()->parentWidget(), static_cast<QWidget *>(w));
        QCOMPARE(renameForm()->objectName(), QStringLiteral("GroupRenameForm"));
        QVERIFY(renameForm()->isHidden());
        QCOMPARE(w->ui->groupPresetNameLabel->text(), QString());
        QVERIFY(w->ui->groupPresetFrame->isVisible()); // group mode, set up by initTestCase
    }

    void titleBarButtonsToggleThePanels()
    {
        lab->useClass({1, 2});
        QTest::mouseClick(w->ui->groupPresetRecallButton, Qt::LeftButton);
        QVERIFY(recallForm()->isVisible());
        // Only one panel is shown at a time: opening the save panel closes the recall panel.
        QTest::mouseClick(w->ui->groupPresetSaveButton, Qt::LeftButton);
        QVERIFY(recallForm()->isHidden());
        QVERIFY(saveForm()->isVisible());
        // A second click on the button of the shown panel closes it, leaving no popup.
        QTest::mouseClick(w->ui->groupPresetSaveButton, Qt::LeftButton);
        QVERIFY(saveForm()->isHidden());
        QCOMPARE(w->shownPopup(), nullptr);
    }

    void automaticGroups_data()
    {
        QTest::addColumn<int>("stations");
        QTest::addColumn<int>("split");
        QTest::addColumn<QString>("button");
        QTest::addColumn<Ints>("expected");
        QTest::addColumn<QString>("label");

        // -1 marks a position that belongs to no group.
        const int _ = -1;
        // Five positions make two full duets. The fifth position stays ungrouped.
        QTest::newRow("duets of 5") << 5 << 0 << "duetButton" << Ints{0, 0, 1, 1, _} << "Duet";
        QTest::newRow("quartets of 10")
            << 10 << 0 << "quartetButton" << Ints{0, 0, 0, 0, 1, 1, 1, 1, _, _} << "Quartet";
        // Three positions cannot fill a quartet, so every position stays ungrouped.
        QTest::newRow("quartets of 3") << 3 << 0 << "quartetButton" << Ints{_, _, _} << "Quartet";
        // A split class has two positions per station, so 3 stations give 6 entries.
        QTest::newRow("split class: each station's halves are a duet")
            << 3 << 1 << "duetButton" << Ints{0, 0, 1, 1, 2, 2} << "Duet";
        // Six positions give one quartet, and the last station's two positions are left over.
        QTest::newRow("split class in quartets: a station is left over")
            << 3 << 1 << "quartetButton" << Ints{0, 0, 0, 0, _, _} << "Quartet";
        QTest::newRow("nobody on the plan") << 0 << 0 << "duetButton" << Ints{} << "Duet";
        QTest::newRow("group all") << 4 << 0 << "groupAllButton" << Ints{0, 0, 0, 0} << "Group All";
        // 32 split stations give 64 positions, and all of them join group 0.
        QTest::newRow("group all, 64 positions")
            << 32 << 1 << "groupAllButton" << repeated(64, 0) << "Group All";
        // Ungrouping clears the grouping's name to empty.
        QTest::newRow("ungroup all") << 4 << 0 << "ungroupAllButton" << Ints{_, _, _, _} << "";
        // The scripted source always draws 0: order 3, 0, 1, 2.
        QTest::newRow("random duets of 4") << 4 << 0 << "randomButton" << Ints{0, 1, 1, 0}
                                           << "Random Duet";
        // One position cannot make a duet, and no draw is made for it.
        QTest::newRow("random duet of 1") << 1 << 0 << "randomButton" << Ints{_} << "Random Duet";
    }

    void automaticGroups()
    {
        QFETCH(int, stations);
        QFETCH(int, split);
        QFETCH(QString, button);
        QFETCH(Ints, expected);
        QFETCH(QString, label);

        QList<int> ports;
        for (int p = 1; p <= stations; ++p)
            ports << p;
        lab->useClass(ports, split);
        // Every position starts in group 9, everyone is selected, and the label reads "before".
        // This shows that each button replaces all groups, clears the selection and sets a new
        // label.
        lab->setGroups(repeated(lab->frames().size(), 9));
        for (StudentFrame *f : lab->frames())
            f->setSelected(true);
        w->ui->groupPresetNameLabel->setText(QStringLiteral("before"));

        int draws = 0;
        const auto keep = GroupPresetRecallForm::randomSource;
        // The stub counts the draws. The random order is then 3, 0, 1, 2, which pairs positions 3
        // and 0 into group 0 and positions 1 and 2 into group 1.
        GroupPresetRecallForm::randomSource = [&draws] { ++draws; return 0; };

        w->showPopup(recallForm());
        const quint32 before = lab->sequence();
        QTest::mouseClick(in(recallForm(), button), Qt::LeftButton);
        // The real source is put back right after the click, before any check can return early and
        // leave the stub in place.
        GroupPresetRecallForm::randomSource = keep;

        QCOMPARE(lab->groups(), expected);
        QCOMPARE(w->ui->groupPresetNameLabel->text(), label);
        // Whatever the button, one mix is sent, so the sequence moves by exactly 1.
        QCOMPARE(lab->sequence() - before, 1u); // one mix, sent once
        QVERIFY(recallForm()->isHidden());
        QCOMPARE(w->shownPopup(), nullptr);
        for (StudentFrame *f : lab->frames())
            QVERIFY(!f->property("selected").toBool());
        // A random grouping draws once fewer than there are positions: 4 positions make 3 draws.
        // std::max keeps an empty plan at 0 instead of -1.
        QCOMPARE(draws, button == "randomButton" ? std::max(0, expected.size() - 1) : 0);
    }

    // Splitting the class on the plan in the class settings dissolves its
    // groups, and the name of the grouping goes with them.
    void splittingTheClassClearsThePresetName()
    {
        lab->useClass({1, 2, 3, 4});
        w->showPopup(recallForm());
        QTest::mouseClick(in(recallForm(), QStringLiteral("quartetButton")), Qt::LeftButton);
        QCOMPARE(lab->groups(), (Ints{0, 0, 0, 0}));
        QCOMPARE(w->ui->groupPresetNameLabel->text(), QStringLiteral("Quartet"));

        QTest::mouseClick(w->ui->settingsButton, Qt::LeftButton);
        QTest::mouseClick(in(w->settingsMenu, QStringLiteral("teacherClassStudentButton")), Qt::LeftButton);
        QVERIFY(w->settingsExpanded->isVisible());
        // The class name finds its row in the expanded settings. The split button is the one whose
        // name starts with "splitButton" in that same row.
        const QString name = w->db->getClass(lab->classId()).second.name;
        QPushButton *split = nullptr;
        for (QLineEdit *edit : w->settingsExpanded->findChildren<QLineEdit *>())
            if (edit->text() == name)
                split = edit->parentWidget()->findChildren<QPushButton *>(QRegularExpression("^splitButton")).value(0);
        QVERIFY(split);
        QTest::mouseClick(split, Qt::LeftButton);

        // Splitting 4 stations gives 8 positions, all ungrouped, and the name label is cleared.
        QCOMPARE(lab->groups(), repeated(8, -1));
        QCOMPARE(w->ui->groupPresetNameLabel->text(), QString());
        w->hideCurrentPopup();
    }

    void randomDuetsGoOnInTheSequence()
    {
        lab->useClass({1, 2, 3, 4, 5, 6});
        QList<int> drawn;
        int next = 0;
        const auto keep = GroupPresetRecallForm::randomSource;
        // Each draw records the next number in the sequence.
        GroupPresetRecallForm::randomSource = [&] { drawn << next; return next++; };
        GroupPresetRecallForm::autoGroup(2, true);
        GroupPresetRecallForm::autoGroup(2, true);
        GroupPresetRecallForm::randomSource = keep;
        // With 6 positions, each call draws 5 times. The second call carries on from 5 rather than
        // starting over at 0.
        QCOMPARE(drawn, (Ints{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        Ints groups = lab->groups();
        // The groups are sorted because their order on the plan depends on the draws. Only the
        // group sizes are checked.
        std::sort(groups.begin(), groups.end());
        QCOMPARE(groups, (Ints{0, 0, 1, 1, 2, 2}));
    }

    void saveThenRecall()
    {
        lab->useClass({1, 2, 3, 4});
        const int _ = -1;
        lab->setGroups({1, 1, _, 0});
        const QList<int> ids = studentIdsOnPlan();

        // This saves into the second preset row.
        openPencil(1);
        auto *field = in<QLineEdit>(renameForm(), QStringLiteral("groupNameLineEdit"));
        QVERIFY(field->text().isEmpty()); // a default name is not offered for editing
        QCOMPARE(renamePage()->objectName(), QStringLiteral("editPage"));
        typeAndSave(QStringLiteral("Brass & Winds"));

        QVERIFY(renameForm()->isHidden());
        QCOMPARE(w->shownPopup(), nullptr);
        QCOMPARE(w->ui->groupPresetNameLabel->text(), QStringLiteral("Brass & Winds"));
        const GroupPreset second = presetsOf(lab->classId()).at(1);
        QCOMPARE(second.name, QStringLiteral("Brass & Winds"));
        // The saved rows match the plan exactly, including -1 for the student left out.
        QCOMPARE(savedGroups(second.id, ids), (Ints{1, 1, _, 0}));

        // A student who joins after the save is ungrouped by the recall.
        w->db->addStudentBox(9, 32, 200, lab->classId());
        w->refreshStations();
        QCOMPARE(lab->frames().size(), 5);
        // A fifth station now exists, and every position is set to group 4, so the recall's effect
        // is visible.
        lab->setGroups({4, 4, 4, 4, 4});
        StudentFrame *selected = lab->frames().at(2);
        selected->setSelected(true);

        w->showPopup(recallForm());
        auto buttons = topToBottom<QPushButton>(recallForm(), QStringLiteral("groupPresetButton_"));
        // QPushButton text treats a single & as a shortcut mark. The name is therefore shown with
        // && so that one & appears.
        QCOMPARE(buttons.at(1)->text(), QStringLiteral("Brass && Winds"));
        const quint32 before = lab->sequence();
        QTest::mouseClick(buttons.at(1), Qt::LeftButton);

        // The new student has no row in the preset, so the recall ungroups them instead of leaving
        // them in group 4.
        QCOMPARE(lab->groups(), (Ints{1, 1, _, 0, _}));
        QCOMPARE(w->ui->groupPresetNameLabel->text(), QStringLiteral("Brass & Winds"));
        QCOMPARE(lab->sequence() - before, 1u);
        QVERIFY(recallForm()->isHidden());
        // Unlike the automatic groups, a recall keeps the selection.
        QVERIFY(selected->property("selected").toBool()); // a recall keeps the selection
        selected->setSelected(false);
    }

    void savingWithNobodyOnThePlanEmptiesThePreset()
    {
        lab->useClass({1, 2});
        lab->setGroups({3, 3});
        const QList<int> ids = studentIdsOnPlan();
        openPencil(0);
        typeAndSave(QStringLiteral("Pair"));
        const int presetId = presetsOf(lab->classId()).at(0).id;
        // The first save stores both students in group 3.
        QCOMPARE(savedGroups(presetId, ids), (Ints{3, 3}));

        // The same class with its stations off the plan.
        for (StudentBox *box : w->visibleStationBoxes())
            box->hide();
        // Hiding the boxes takes every station off the plan.
        QVERIFY(lab->frames().isEmpty());
        openPencil(0);
        typeAndSave(QStringLiteral("Empty"));
        // "Pair" is a name of the teacher's own: confirmed first.
        QCOMPARE(renamePage()->objectName(), QStringLiteral("confirmPage"));
        QTest::mouseClick(in(renameForm(), QStringLiteral("saveButton")), Qt::LeftButton);
        // Saving with nobody on the plan removes the preset's rows. The counting loop below
        // confirms that no row is left.
        QCOMPARE(savedGroups(presetId, ids), (Ints{-1, -1}));
        int rows = 0;
        for (int id : ids)
            w->db->forEachGroupPresetStudent(id, presetId, [&](const GroupPresetStudent &) { ++rows; });
        QCOMPARE(rows, 0);
        w->refreshStations();
    }

    void rename_data()
    {
        QTest::addColumn<QString>("oldName");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("confirms");

        // A default name is not offered for editing, and it is replaced without asking.
        QTest::newRow("default name") << "Custom Preset 3" << "" << false;
        // The default check for the field is case-sensitive, so this name is shown. Saving over it
        // still does not ask.
        QTest::newRow("default name in lower case: shown, saved without asking")
            << "custom preset 3" << "custom preset 3" << false;
        QTest::newRow("a name of the teacher's own asks first") << "Strings" << "Strings" << true;
        // Markup in an old name is shown in the field as literal text.
        QTest::newRow("markup in a name is only text") << "<b>Loud</b>" << "<b>Loud</b>" << true;
    }

    void rename()
    {
        QFETCH(QString, oldName);
        QFETCH(QString, shown);
        QFETCH(bool, confirms);

        lab->useClass({1, 2});
        lab->setGroups({0, 0});
        const GroupPreset third = presetsOf(lab->classId()).at(2);
        // This sets the third preset's current name for the case.
        w->db->updateGroupPresetName(third.id, oldName);

        openPencil(2);
        auto *field = in<QLineEdit>(renameForm(), QStringLiteral("groupNameLineEdit"));
        QCOMPARE(field->text(), shown);

        typeAndSave(QStringLiteral("Brass"));
        if (confirms) {
            QVERIFY(renameForm()->isVisible());
            QCOMPARE(renamePage()->objectName(), QStringLiteral("confirmPage"));
            auto *confirm = in<QLabel>(renameForm(), QStringLiteral("confirmLabel"));
            QCOMPARE(confirm->text(),
                     QStringLiteral("Confirm the saving of preset Brass over %1. The old preset is lost.")
                         .arg(oldName));
            QCOMPARE(confirm->textFormat(), Qt::PlainText);
            // Until the save is confirmed, the store still holds the old name.
            QCOMPARE(w->db->getGroupPreset(third.id).second.name, oldName);
            QTest::mouseClick(in(renameForm(), QStringLiteral("saveButton")), Qt::LeftButton);
        }
        QVERIFY(renameForm()->isHidden());
        QCOMPARE(w->db->getGroupPreset(third.id).second.name, QStringLiteral("Brass"));
        QCOMPARE(savedGroups(third.id, studentIdsOnPlan()), (Ints{0, 0}));

        // The next opening starts on the name page again.
        openPencil(2);
        // After a confirmed save, the card reopens on the edit page. The new name is not a default
        // name, so it is shown.
        QCOMPARE(renamePage()->objectName(), QStringLiteral("editPage"));
        QCOMPARE(field->text(), QStringLiteral("Brass"));
    }

    void cancelOnTheConfirmationLeavesThePreset()
    {
        lab->useClass({1, 2});
        lab->setGroups({0, 0});
        const GroupPreset first = presetsOf(lab->classId()).at(0);
        w->db->updateGroupPresetName(first.id, QStringLiteral("Strings"));
        openPencil(0);
        typeAndSave(QStringLiteral("Brass"));
        QCOMPARE(renamePage()->objectName(), QStringLiteral("confirmPage"));
        QTest::mouseClick(in(renameForm(), QStringLiteral("cancelButton")), Qt::LeftButton);
        QVERIFY(renameForm()->isHidden());
        QCOMPARE(w->db->getGroupPreset(first.id).second.name, QStringLiteral("Strings"));
        // Cancelling writes nothing: neither the name nor any group rows.
        QCOMPARE(savedGroups(first.id, studentIdsOnPlan()), (Ints{-1, -1}));
    }

    void emptyNameOrReturn()
    {
        lab->useClass({1});
        const GroupPreset fourth = presetsOf(lab->classId()).at(3);
        openPencil(3);
        typeAndSave(QString());
        // An empty name is not saved. The card stays open on the edit page, and the default name
        // is kept.
        QVERIFY(renameForm()->isVisible());
        QCOMPARE(renamePage()->objectName(), QStringLiteral("editPage"));
        QCOMPARE(w->db->getGroupPreset(fourth.id).second.name, QStringLiteral("Custom Preset 4"));

        auto *field = in<QLineEdit>(renameForm(), QStringLiteral("groupNameLineEdit"));
        field->setText(QStringLiteral("Solo"));
        // Return saves just like the button. A default name is replaced without a confirm step.
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(renameForm()->isHidden());
        QCOMPARE(w->db->getGroupPreset(fourth.id).second.name, QStringLiteral("Solo"));
    }

    // The rename card goes with the lesson: whatever ends it takes the card
    // away, and what the teacher goes on typing renames no preset (nor one
    // in the unit's copy that may replace the store before the next lesson).
    void renameCardGoesWithTheLesson_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("pairing timeout") << "pairing timeout";
        QTest::newRow("another console taking the unit over") << "takeover";
    }
    void renameCardGoesWithTheLesson()
    {
        QFETCH(QString, road);
        // The window must be active so that the typed keys reach the field.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        lab->useClass({1, 2});
        const GroupPreset third = presetsOf(lab->classId()).at(2);
        openPencil(2);
        auto *field = in<QLineEdit>(renameForm(), QStringLiteral("groupNameLineEdit"));
        field->setFocus();
        // Partly typed text is left in the field when the lesson ends.
        QTest::keyClicks(field, "Bra");

        if (road == QLatin1String("pairing timeout"))
            lapsePairing(w);
        else
            takeOverFromAnotherConsole(w);
        // Both ways out of the lesson show the login splash and take the rename card away.
        QVERIFY(w->loginSplash->isVisible());
        QVERIFY(renameForm()->isHidden());
        QTest::keyClick(w->windowHandle(), 's');
        QTest::keyClick(w->windowHandle(), Qt::Key_Return);
        // Keys pressed after the lesson ended rename nothing: the third preset keeps its old name.
        QCOMPARE(w->db->getGroupPreset(third.id).second.name, third.name);
        QVERIFY(renameForm()->isHidden());
        QVERIFY(!w->shownPopup());

        // Logged in again, in group work, for the tests after.
        lab->showStartScreen(false);
        w->on_groupModeButton_clicked();
    }

    void globalPresetCopiesByPosition()
    {
        lab->useClass({1, 2, 3});
        const int _ = -1;
        lab->setGroups({2, _, 2});
        // Another class of the teacher with fewer positions, a split one
        // with more, and a class of another teacher.
        const int fewer = w->db->addClass(QStringLiteral("Fewer"), 1, QStringLiteral("music"), 0);
        // Fewer has two stations, one position fewer than the three on the plan.
        w->db->addStudentBox(1, 32, 16, fewer);
        w->db->addStudentBox(2, 224, 16, fewer);
        const int more = w->db->addClass(QStringLiteral("More"), 1, QStringLiteral("music"), 1);
        // More is the split class: its three stations give six ids.
        for (int p = 1; p <= 3; ++p)
            w->db->addStudentBox(p, 32 + 192 * p, 16, more);
        w->db->addTeacher(QStringLiteral("Other"));
        int otherTeacher = 0;
        w->db->forEachTeacher([&](const Teacher &t) {
            if (t.name == QLatin1String("Other"))
                otherTeacher = t.id;
        });
        const int foreign = w->db->addClass(QStringLiteral("Foreign"), otherTeacher, QStringLiteral("music"), 0);
        w->db->addStudentBox(1, 32, 16, foreign);

        // With global presets on for teacher 1, saving row 1 copies the groups by position into
        // row 1 of each of that teacher's classes.
        w->db->setTeacherGlobalPreset(1, true);
        openPencil(1);
        typeAndSave(QStringLiteral("Trios"));

        const GroupPreset fewerSecond = presetsOf(fewer).at(1);
        QCOMPARE(fewerSecond.name, QStringLiteral("Trios"));
        // Fewer takes the first two of the values {2, -1, 2}. The third value has no position to
        // land in.
        QCOMPARE(savedGroups(fewerSecond.id, studentIdsOf(fewer, false)), (Ints{2, _}));
        const GroupPreset moreSecond = presetsOf(more).at(1);
        const QList<int> moreIds = studentIdsOf(more, true);
        QCOMPARE(moreIds.size(), 6);
        int rows = 0;
        for (int id : moreIds)
            w->db->forEachGroupPresetStudent(id, moreSecond.id, [&](const GroupPresetStudent &) { ++rows; });
        // Only the first three of More's six positions get a row, matching the three values saved.
        QCOMPARE(rows, 3); // the surplus students get no row
        QCOMPARE(savedGroups(moreSecond.id, moreIds), (Ints{2, _, 2, _, _, _}));
        // Only the second presets change, and only this teacher's.
        QCOMPARE(presetsOf(more).at(0).name, QStringLiteral("Custom Preset 1"));
        QCOMPARE(presetsOf(foreign).at(1).name, QStringLiteral("Custom Preset 2"));
        // The other teacher's class keeps its default name and gets no rows.
        QCOMPARE(savedGroups(presetsOf(foreign).at(1).id, studentIdsOf(foreign, false)), (Ints{_}));
        QCOMPARE(presetsOf(1).at(1).name, QStringLiteral("Trios"));

        w->db->deleteClass(fewer);
        w->db->deleteClass(more);
        w->db->deleteTeacher(otherTeacher);
    }

    void rowsFollowThePresetsTopToBottom()
    {
        lab->useClass({1, 2});
        const QList<GroupPreset> presets = presetsOf(lab->classId());
        for (int k = 0; k < presets.size(); ++k)
            w->db->updateGroupPresetName(presets[k].id, QStringLiteral("P%1").arg(k + 1));

        w->showPopup(recallForm());
        const auto buttons = topToBottom<QPushButton>(recallForm(), QStringLiteral("groupPresetButton_"));
        QCOMPARE(buttons.size(), 6);
        // Second from the top is named ..._02, yet shows the second preset.
        QCOMPARE(buttons.at(1)->objectName(), QStringLiteral("groupPresetButton_02"));
        for (int k = 0; k < 6; ++k) {
            QCOMPARE(buttons[k]->text(), QStringLiteral("P%1").arg(k + 1));
            // Each button carries the id of its preset in the "rowid" property. A click resolves
            // the preset by this id, not by the button's name.
            QCOMPARE(buttons[k]->property("rowid").toInt(), presets[k].id);
        }
        w->showPopup(saveForm());
        const auto labels = topToBottom<QLabel>(saveForm(), QStringLiteral("groupPresetLabel_"));
        const auto pencils = topToBottom<QPushButton>(saveForm(), QStringLiteral("groupSaveButton_"));
        QCOMPARE(labels.size(), 6);
        for (int k = 0; k < 6; ++k) {
            QCOMPARE(labels[k]->text(), QStringLiteral("P%1").arg(k + 1));
            QCOMPARE(pencils[k]->property("rowid").toInt(), presets[k].id);
            // The pencil's row_index and presetName properties describe the row that the rename
            // card will edit.
            QCOMPARE(pencils[k]->property("row_index").toInt(), k);
            QCOMPARE(pencils[k]->property("presetName").toString(), QStringLiteral("P%1").arg(k + 1));
        }
    }

    void showsFollowTheClassAndNeverStackHandlers()
    {
        lab->useClass({1, 2});
        const int first = lab->classId();
        // Showing the panels again and again must not stack up connections. The single mix counted
        // below depends on that.
        for (int i = 0; i < 4; ++i) {
            w->showPopup(recallForm());
            w->showPopup(saveForm());
        }
        // The new class brings its own presets, and the panels show them on their next opening.
        lab->useClass({1, 2}); // a new class: its own presets
        QVERIFY(lab->classId() != first);
        lab->setGroups({5, 5});
        openPencil(0);
        typeAndSave(QStringLiteral("Once"));
        const GroupPreset top = presetsOf(lab->classId()).at(0);
        QCOMPARE(top.name, QStringLiteral("Once"));
        QCOMPARE(savedGroups(top.id, studentIdsOnPlan()), (Ints{5, 5}));

        lab->setGroups({-1, -1});
        w->showPopup(recallForm());
        auto buttons = topToBottom<QPushButton>(recallForm(), QStringLiteral("groupPresetButton_"));
        QCOMPARE(buttons.at(0)->property("rowid").toInt(), top.id);
        const quint32 before = lab->sequence();
        QTest::mouseClick(buttons.at(0), Qt::LeftButton);
        // One click sends one mix, so the sequence moves by 1.
        QCOMPARE(lab->sequence() - before, 1u); // one recall, one mix
        QCOMPARE(lab->groups(), (Ints{5, 5}));
    }

    void namesAreShownAsTyped()
    {
        lab->useClass({1});
        const GroupPreset first = presetsOf(lab->classId()).at(0);
        const QString name = QStringLiteral("<i>Rock</i> & Roll");
        w->db->updateGroupPresetName(first.id, name);

        w->showPopup(saveForm());
        auto *label = topToBottom<QLabel>(saveForm(), QStringLiteral("groupPresetLabel_")).at(0);
        QCOMPARE(label->text(), name);
        // The label is plain text, so the markup appears as characters instead of italics.
        QCOMPARE(label->textFormat(), Qt::PlainText);

        w->showPopup(recallForm());
        auto *button = topToBottom<QPushButton>(recallForm(), QStringLiteral("groupPresetButton_")).at(0);
        // The button doubles the & so that one & is shown. The markup itself stays literal.
        QCOMPARE(button->text(), QStringLiteral("<i>Rock</i> && Roll"));
        QTest::mouseClick(button, Qt::LeftButton);
        // The title label gets the name unchanged and also shows it as plain text.
        QCOMPARE(w->ui->groupPresetNameLabel->text(), name);
        QCOMPARE(w->ui->groupPresetNameLabel->textFormat(), Qt::PlainText);
    }

    void renameCardSitsHigherAfterResize()
    {
        w->resize(w->size() + QSize(60, 40));
        // The pending resize is handled here, so the panels are placed again before their
        // positions are checked.
        QCoreApplication::processEvents();
        const QPoint centred = MainWindow::centredPosition(w->size(), renameForm()->size());
        // The rename card sits TypedTextLift pixels above centre. The other two panels stay
        // centred.
        QCOMPARE(renameForm()->pos(), centred - QPoint(0, MainWindow::TypedTextLift));
        QCOMPARE(saveForm()->pos(), MainWindow::centredPosition(w->size(), saveForm()->size()));
        QCOMPARE(recallForm()->pos(), MainWindow::centredPosition(w->size(), recallForm()->size()));
    }

    void backgroundClickKeepsTheRenameCard()
    {
        lab->useClass({1});
        openPencil(0);
        // A click on the page background at (5, 5) leaves the rename card open.
        QTest::mouseClick(w->ui->onlyPage, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(renameForm()->isVisible());
        w->hideCurrentPopup();
        w->showPopup(saveForm());
        QTest::mouseClick(w->ui->onlyPage, Qt::LeftButton, {}, QPoint(5, 5));
        // The same click closes the save panel.
        QVERIFY(saveForm()->isHidden());
    }
};

// The panels are real widgets, so a full QApplication is needed.
QTEST_MAIN(TestPresetForms)
#include "tst_presetforms.moc"
