#pragma once

#include <QWidget>

class LessonToken;

QT_BEGIN_NAMESPACE
namespace Ui {
class ConfirmDatabaseRestoreForm;
}
QT_END_NAMESPACE

// "Database Restore": lets the user pick a backup file, checks it, and puts
// it in the place of the live database, which then goes to the Teacher Unit.
// A child of the start screen, shown and raised from its About page outside
// the popup functions. The file dialog is reached through
// platformdialogs::openFileName.
class ConfirmDatabaseRestoreForm : public QWidget
{
    Q_OBJECT

public:
    explicit ConfirmDatabaseRestoreForm(QWidget *parent = nullptr);
    ~ConfirmDatabaseRestoreForm() override;

private slots:
    void on_restoreButton_clicked();
    void on_cancelButton_clicked();

private:
    void restoreFrom(const QString &path, const LessonToken &lesson);

    Ui::ConfirmDatabaseRestoreForm *ui;
};
