#pragma once

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class GroupPresetSaveForm;
}
QT_END_NAMESPACE

class GroupRenameForm;
class QPushButton;

// The "Save Group Preset" panel: the current class's six presets, each with
// a pencil that opens the rename card, which saves the room plan's groups
// into that preset under a new name.
class GroupPresetSaveForm : public QWidget
{
    Q_OBJECT

public:
    explicit GroupPresetSaveForm(QWidget *parent = nullptr);
    ~GroupPresetSaveForm() override;

    void setVisible(bool visible) override;

private slots:
    void on_cancelButton_clicked();

private:
    void openRenameForm(QPushButton *pencil);

    Ui::GroupPresetSaveForm *ui;

public:
    // A child of the main window, like every overlay, so that it is placed
    // and kept open the way the window treats its cards.
    GroupRenameForm *groupRenameForm = nullptr;
};
