#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include "datastore/storewrites.h"

#include <functional>

QT_BEGIN_NAMESPACE
namespace Ui {
class SettingsExpanded;
}
class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;
QT_END_NAMESPACE

class ConfirmDeleteClassForm;
class ConfirmDeleteTeacherForm;
class EditTeacherNameForm;
class WelkoDatabaseInterface;

// The teacher-and-class settings: the logged-in teacher's name with rename
// and delete, the teacher's shared-presets switch, the headset switch, up to
// eight class rows (name, type, whole or split stations, delete), adding a
// class, importing one from a class sheet, and Done. Every change goes to the
// data store at once; Done sends the database to the Teacher Unit, and so
// does closing the panel any other way when something was written meanwhile.
class SettingsExpanded : public QWidget
{
    Q_OBJECT

public:
    SettingsExpanded(WelkoDatabaseInterface *db, QWidget *parent = nullptr);
    ~SettingsExpanded() override;

    Ui::SettingsExpanded *ui;
    // Cards of the main window that the panel opens over itself; it made
    // them and keeps them for the whole run.
    EditTeacherNameForm *editTeacherNameForm = nullptr;
    ConfirmDeleteTeacherForm *confirmDeleteTeacherForm = nullptr;
    ConfirmDeleteClassForm *confirmDeleteClassForm = nullptr;
    // The teacher whose classes the rows show, as of the last refresh.
    int teacherId = 1;
    WelkoDatabaseInterface *db;

    // Asks for the class sheet to import, by default through
    // platformdialogs::openFileName; an empty path cancels. Tests replace it
    // (or the platform dialog) so that no file dialog ever opens.
    std::function<QString(QWidget *parent)> chooseCsvFile;

    // The one page of the panel's stack that is ever shown.
    void selectTeacherClassPage();
    void applyClassSplit(int classId, int split);
    void importClassFromRows(const QList<QStringList> &rows, int teacherId);

public slots:
    void refreshClasses();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void on_settingsExpandedDoneButton_clicked();
    void on_globalPresetCheckBox_clicked(bool checked);
    void on_vantryHeadsetCheckBox_clicked(bool checked);
    void on_teacherNameEditButton_clicked();
    void on_deleteTeacherButton_clicked();
    void on_globalPresetHelpButton_clicked();
    void on_csvClassImportButton_clicked();

private:
    struct ClassRow
    {
        QFrame *frame = nullptr;
        QLineEdit *name = nullptr;
        QComboBox *type = nullptr;
        QPushButton *remove = nullptr;
        QPushButton *unsplit = nullptr;
        QPushButton *split = nullptr;
    };
    QVector<ClassRow> rows;

    void connectRow(const ClassRow &row);
    void fillRow(const ClassRow &row, int classId, const QString &name, int split,
                 const QString &type);
    void askToDeleteClass(const ClassRow &row);
    void addClass();
    void placeLifted(QWidget *dialog);
    void storeTypedName();
    void exportIfWritten();
    StoreWriteMark storeWrites() const;

    // Open from being shown until it is hidden for good: the cards stacked
    // over it send it show events of their own, also after it has hidden.
    bool open = false;
    // The data store's writes when the panel was opened.
    StoreWriteMark storeWritesAtOpen;
};
