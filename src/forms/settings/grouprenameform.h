#pragma once

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class GroupRenameForm;
}
QT_END_NAMESPACE

// The card that names a group preset and saves the room plan's groups into
// it. Over a preset that already carries a name of the teacher's own it asks
// once more before overwriting.
class GroupRenameForm : public QWidget
{
    Q_OBJECT

public:
    explicit GroupRenameForm(QWidget *parent = nullptr);
    ~GroupRenameForm() override;

    void setVisible(bool visible) override;

public slots:
    void on_saveButton_clicked();

private slots:
    void on_cancelButton_clicked();
    void on_groupNameLineEdit_returnPressed();

private:
    void save(int presetId, int rowIndex, const QString &name);

    Ui::GroupRenameForm *ui;
};
