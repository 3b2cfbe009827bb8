/*
 * The recall panel sets the group of each visible student frame on the main window: from a stored
 * preset, all into group 0, all ungrouped (-1), or in automatic runs of two or four, shuffled or
 * in plan order. Each show refills the preset buttons from the current class's presets, while
 * their click handlers are bound once and read the preset's id from a button property. Each
 * grouping path calls mixStateChanged once the frames are set and hides the panel; cancel only
 * hides it.
 */
#include "forms/settings/grouppresetrecallform.h"
#include "ui_grouppresetrecallform.h"

#include "console/mainwindow.h"
#include "console/studentframe.h"
#include "datastore/welkodatabase.h"
#include "forms/dialogtemplate.h"
#include "forms/settings/presetwidgets.h"
#include "ui_mainwindow.h"

#include <QVariant>

#include <cstdlib>

namespace {

// Names of the properties kept on each preset button; RowId holds the preset's database id, or 0
// when the button has none.
const char *const RowId = "rowid";
// The preset's name as typed; the button's text has its "&" doubled.
const char *const PresetName = "presetName";

} // namespace

// std::rand returns 0 or more, meeting the rule of RandomSource.
AutoGrouping::RandomSource GroupPresetRecallForm::randomSource = [] { return std::rand(); };

GroupPresetRecallForm::GroupPresetRecallForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::GroupPresetRecallForm)
{
    ui->setupUi(this);
    DialogTemplate::apply(this);

    // Connected once: the show only refills texts and ids, so clicks never
    // recall twice.
    for (QPushButton *button : presetButtons())
        connect(button, &QPushButton::clicked, this, [this, button] { recall(button); });
}

GroupPresetRecallForm::~GroupPresetRecallForm()
{
    delete ui;
}

QList<QPushButton *> GroupPresetRecallForm::presetButtons() const
{
    return PresetWidgets::family<QPushButton>(this, QStringLiteral("groupPresetButton_*"));
}

void GroupPresetRecallForm::setVisible(bool visible)
{
    MainWindow *w = MainWindow::instance;
    // The buttons are refilled only on showing; hiding reads nothing from the database.
    if (visible && w) {
        QList<GroupPreset> presets;
        // The k-th preset visited goes to the k-th button in the order presetButtons returns.
        w->db->forEachGroupPreset(w->currentClassId(),
                                  [&](const GroupPreset &p) { presets.append(p); });
        const QList<QPushButton *> buttons = presetButtons();
        for (int k = 0; k < buttons.size(); ++k) {
            QPushButton *button = buttons[k];
            // A class short of presets (a database made elsewhere) leaves
            // its surplus buttons pointing at no preset, never at one of the
            // class shown before; recalling through them ungroups everyone.
            const bool has = k < presets.size();
            button->setProperty(RowId, has ? presets[k].id : 0);
            button->setProperty(PresetName, has ? presets[k].name : QString());
            button->setText(has ? PresetWidgets::asButtonText(presets[k].name) : QString());
            button->setVisible(has);
        }
    }
    QWidget::setVisible(visible);
}

void GroupPresetRecallForm::recall(QPushButton *button)
{
    MainWindow *w = MainWindow::instance;
    // Each frame then asks for its own row in this preset; a student with no row gets -1.
    const int presetId = button->property(RowId).toInt();
    for (StudentFrame *frame : w->visibleStudentFrames()) {
        bool seen = false;
        int group = -1;
        // Should a preset hold two rows for one student, the first decides.
        w->db->forEachGroupPresetStudent(frame->studentId, presetId,
                                         [&](const GroupPresetStudent &row) {
                                             if (!seen)
                                                 group = row.index_;
                                             seen = true;
                                         });
        frame->setGroup(group);
    }
    // Called once, after every frame has its new group.
    w->mixStateChanged();
    // The label takes the raw name, not the button's text with doubled "&".
    w->ui->groupPresetNameLabel->setText(button->property(PresetName).toString());
    w->hidePopup(this);
}

void GroupPresetRecallForm::on_cancelButton_clicked()
{
    // Groups and the label stay as they were.
    MainWindow::instance->hidePopup(this);
}

void GroupPresetRecallForm::setEveryGroup(int group, const QString &label)
{
    MainWindow *w = MainWindow::instance;
    // The label, then every frame, then the main window's mix state, and only then the panel
    // closes and the selection is cleared.
    w->ui->groupPresetNameLabel->setText(label);
    for (StudentFrame *frame : w->visibleStudentFrames())
        frame->setGroup(group);
    w->mixStateChanged();
    w->hidePopup(this);
    w->clearFrameSelection();
}

void GroupPresetRecallForm::on_groupAllButton_clicked()
{
    setEveryGroup(0, ui->groupAllButton->text());
}

void GroupPresetRecallForm::on_ungroupAllButton_clicked()
{
    // An empty label: no preset or grouping is named.
    setEveryGroup(-1, QString());
}

void GroupPresetRecallForm::autoGroupAction(QPushButton *button, int groupSize, bool shuffle)
{
    MainWindow *w = MainWindow::instance;
    // The automatic grouping's own button text becomes the label.
    w->ui->groupPresetNameLabel->setText(button->text());
    w->hidePopup(this);
    // Grouping runs after the panel is hidden.
    autoGroup(groupSize, shuffle);
    w->clearFrameSelection();
}

void GroupPresetRecallForm::on_duetButton_clicked()
{
    // Pairs in plan order; randomButton makes shuffled pairs, quartetButton fours in plan order.
    autoGroupAction(ui->duetButton, 2, false);
}

void GroupPresetRecallForm::on_randomButton_clicked()
{
    autoGroupAction(ui->randomButton, 2, true);
}

void GroupPresetRecallForm::on_quartetButton_clicked()
{
    autoGroupAction(ui->quartetButton, 4, false);
}

void GroupPresetRecallForm::autoGroup(int groupSize, bool shuffle)
{
    MainWindow *w = MainWindow::instance;
    const QVector<StudentFrame *> frames = w->visibleStudentFrames();
    QVector<int> current;
    current.reserve(frames.size());
    // Each frame's present group is kept for positions that no numbered group reaches.
    for (const StudentFrame *frame : frames)
        current.append(frame->group);

    // The plain path needs no order, since consecutiveGroups builds the identity itself.
    const QVector<int> order = shuffle
        ? AutoGrouping::shuffledOrder(frames.size(), randomSource)
        : QVector<int>();
    const QVector<int> groups = shuffle
        ? AutoGrouping::groupsInOrder(current, order, groupSize)
        : AutoGrouping::consecutiveGroups(current, groupSize);
    // groups has the length of current, which is frames.size(), so each i is in range. Example:
    // seven frames in fours give frames 0 to 3 group 0 and frames 4 to 6 group -1.
    for (int i = 0; i < frames.size(); ++i)
        frames[i]->setGroup(groups[i]);
    w->mixStateChanged();
}
