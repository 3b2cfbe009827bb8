#include "forms/settings/grouprenameform.h"
#include "ui_grouprenameform.h"

#include "console/mainwindow.h"
#include "console/studentframe.h"
#include "datastore/welkodatabase.h"
#include "forms/dialogtemplate.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QVariant>

namespace {

// The names the data store gives new presets; saving over one of them needs
// no confirmation.
const QString DefaultPrefix = QStringLiteral("Custom Preset");

} // namespace

GroupRenameForm::GroupRenameForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::GroupRenameForm)
{
    ui->setupUi(this);
    DialogTemplate::apply(this);
    ui->stackedWidget->setCurrentWidget(ui->editPage);
}

GroupRenameForm::~GroupRenameForm()
{
    delete ui;
}

void GroupRenameForm::setVisible(bool visible)
{
    if (visible && MainWindow::instance) {
        ui->stackedWidget->setCurrentWidget(ui->editPage);
        const auto preset = MainWindow::instance->db->getGroupPreset(property("rowid").toInt());
        // A default name is offered as an empty field to type into; a name
        // of the teacher's own is shown for editing.
        if (preset.second.name.startsWith(DefaultPrefix, Qt::CaseSensitive)) {
            ui->groupNameLineEdit->clear();
            ui->groupNameLineEdit->setFocus();
        } else {
            ui->groupNameLineEdit->setText(preset.second.name);
        }
    }
    QWidget::setVisible(visible);
}

void GroupRenameForm::on_cancelButton_clicked()
{
    MainWindow::instance->hidePopup(this);
}

void GroupRenameForm::on_groupNameLineEdit_returnPressed()
{
    on_saveButton_clicked();
}

void GroupRenameForm::on_saveButton_clicked()
{
    const QString oldName = ui->saveButton->property("presetName").toString();
    const QString newName = ui->groupNameLineEdit->text();
    if (newName.isEmpty())
        return;

    if (!oldName.startsWith(DefaultPrefix, Qt::CaseInsensitive)
        && ui->stackedWidget->currentWidget() == ui->editPage) {
        ui->confirmLabel->setText(
            QStringLiteral("Confirm the saving of preset %1 over %2. The old preset is lost.")
                .arg(newName, oldName));
        ui->stackedWidget->setCurrentWidget(ui->confirmPage);
        return;
    }

    save(property("rowid").toInt(), ui->saveButton->property("row_index").toInt(), newName);
}

void GroupRenameForm::save(int presetId, int rowIndex, const QString &name)
{
    MainWindow *w = MainWindow::instance;
    WelkoDatabase *db = w->db;

    // Only a preset of the class on the room plan takes its groups: an id
    // that is stale or names no preset would leave rows that belong to no
    // preset of this class.
    const auto preset = db->getGroupPreset(presetId);
    if (!preset.first || preset.second.class_id != w->currentClassId()) {
        qDebug() << "group preset save refused, no preset" << presetId << "in class"
                 << w->currentClassId();
        w->hidePopup(this);
        return;
    }

    const auto teacher = w->currentTeacher();
    const QVector<StudentFrame *> frames = w->visibleStudentFrames();

    db->beginTransaction();
    db->deleteGroupPresetStudents(presetId);
    for (const StudentFrame *frame : frames)
        db->addGroupPresetStudent(presetId, frame->studentId, frame->group);
    db->commitTransaction();

    if (teacher.second.global_preset) {
        // The teacher's other classes take the same preset by position.
        // Their presets are collected first so that no write runs while the
        // query that lists them is still being read.
        QList<GroupPreset> others;
        db->beginTransaction();
        db->forEachGroupPresetForTeacher(w->currentTeacherId(), presetId, rowIndex + 1,
                                         [&](const GroupPreset &p) { others.append(p); });
        for (const GroupPreset &other : others) {
            const bool split = db->getClass(other.class_id).second.split;
            QList<int> ids;
            db->forEachStudentInterface(other.class_id, split, [&](int id) { ids.append(id); });
            db->deleteGroupPresetStudents(other.id);
            for (int k = 0; k < ids.size() && k < frames.size(); ++k)
                db->addGroupPresetStudent(other.id, ids[k], frames[k]->group);
        }
        db->commitTransaction();
    }

    db->updateGroupPresetName(presetId, name);
    w->hidePopup(this);
    w->ui->groupPresetNameLabel->setText(name);
    if (teacher.second.global_preset)
        db->updateGroupPresetNameForTeacher(w->currentTeacherId(), rowIndex + 1, name);
    w->exportDatabaseToTU();
}
