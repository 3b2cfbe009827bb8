#pragma once

#include "forms/settings/autogrouping.h"

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class GroupPresetRecallForm;
}
QT_END_NAMESPACE

class QPushButton;

// The "Recall Group Preset" panel: sets the group of every student on the
// room plan at once, automatically (duets, random duets, quartets, all in
// one group, none) or from one of the current class's six presets.
class GroupPresetRecallForm : public QWidget
{
    Q_OBJECT

public:
    explicit GroupPresetRecallForm(QWidget *parent = nullptr);
    ~GroupPresetRecallForm() override;

    void setVisible(bool visible) override;

    // Groups the visible student frames in runs of groupSize, in room-plan
    // order or, with shuffle, in an order drawn from randomSource; then
    // recomputes the mix.
    static void autoGroup(int groupSize, bool shuffle);

    // Where Random Duet draws from: the C library's generator, unseeded, so
    // one run's random duets follow each other in its sequence. Tests put a
    // source of their own here.
    static AutoGrouping::RandomSource randomSource;

private slots:
    void on_cancelButton_clicked();
    void on_duetButton_clicked();
    void on_randomButton_clicked();
    void on_quartetButton_clicked();
    void on_groupAllButton_clicked();
    void on_ungroupAllButton_clicked();

private:
    QList<QPushButton *> presetButtons() const;
    void recall(QPushButton *button);
    void autoGroupAction(QPushButton *button, int groupSize, bool shuffle);
    void setEveryGroup(int group, const QString &label);

    Ui::GroupPresetRecallForm *ui;
};
