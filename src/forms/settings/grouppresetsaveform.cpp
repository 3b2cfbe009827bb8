#include "forms/settings/grouppresetsaveform.h"
#include "ui_grouppresetsaveform.h"

#include "console/mainwindow.h"
#include "datastore/welkodatabase.h"
#include "forms/dialogtemplate.h"
#include "forms/settings/grouprenameform.h"
#include "forms/settings/presetwidgets.h"

#include <QLabel>
#include <QPushButton>
#include <QVariant>

GroupPresetSaveForm::GroupPresetSaveForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::GroupPresetSaveForm)
{
    ui->setupUi(this);
    DialogTemplate::apply(this, DialogTemplate::Look::PresetSaveCard);

    // Without a main window (a card looked at on its own) the card goes
    // with this form instead.
    MainWindow *w = MainWindow::instance;
    groupRenameForm = new GroupRenameForm(w ? static_cast<QWidget *>(w) : parent);
    if (w) {
        w->centreOver(groupRenameForm);
        groupRenameForm->move(groupRenameForm->pos() - QPoint(0, MainWindow::TypedTextLift));
    }
    groupRenameForm->hide();

    // Connected once; each show only refreshes the properties the pencils
    // carry, so a click opens the card once.
    const auto pencils
        = PresetWidgets::family<QPushButton>(this, QStringLiteral("groupSaveButton_*"));
    for (QPushButton *pencil : pencils)
        connect(pencil, &QPushButton::clicked, this, [this, pencil] { openRenameForm(pencil); });
}

GroupPresetSaveForm::~GroupPresetSaveForm()
{
    delete ui;
}

void GroupPresetSaveForm::setVisible(bool visible)
{
    MainWindow *w = MainWindow::instance;
    if (visible && w) {
        QList<GroupPreset> presets;
        w->db->forEachGroupPreset(w->currentClassId(),
                                  [&](const GroupPreset &p) { presets.append(p); });

        const auto labels
            = PresetWidgets::family<QLabel>(this, QStringLiteral("groupPresetLabel_*"));
        const auto pencils
            = PresetWidgets::family<QPushButton>(this, QStringLiteral("groupSaveButton_*"));
        for (int k = 0; k < labels.size(); ++k) {
            const bool has = k < presets.size();
            labels[k]->setText(has ? presets[k].name : QString());
            labels[k]->setVisible(has);
        }
        // A class short of presets (a database made elsewhere) gets rows
        // without a preset: their pencils are hidden and carry no id, so
        // they can never save into a preset of the class shown before.
        for (int k = 0; k < pencils.size(); ++k) {
            const bool has = k < presets.size();
            pencils[k]->setProperty("presetName", has ? presets[k].name : QString());
            pencils[k]->setProperty("rowid", has ? presets[k].id : 0);
            pencils[k]->setProperty("row_index", k);
            pencils[k]->setVisible(has);
        }
    }
    QWidget::setVisible(visible);
}

void GroupPresetSaveForm::openRenameForm(QPushButton *pencil)
{
    groupRenameForm->setProperty("rowid", pencil->property("rowid").toInt());
    auto *save = groupRenameForm->findChild<QPushButton *>(QStringLiteral("saveButton"));
    save->setProperty("presetName", pencil->property("presetName").toString());
    save->setProperty("row_index", pencil->property("row_index").toInt());
    MainWindow::instance->showPopup(groupRenameForm);
}

void GroupPresetSaveForm::on_cancelButton_clicked()
{
    MainWindow::instance->hidePopup(this);
}
