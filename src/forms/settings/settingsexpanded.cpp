#include "forms/settings/settingsexpanded.h"
#include "ui_settingsexpanded.h"

#include "console/lessontoken.h"
#include "console/mainwindow.h"
#include "datastore/storewrites.h"
#include "datastore/welkodatabase.h"
#include "forms/dialogtemplate.h"
#include "forms/login/confirmdeleteclassform.h"
#include "forms/login/confirmdeleteteacherform.h"
#include "forms/login/editteachernameform.h"
#include "forms/login/loginaddclassform.h"
#include "forms/platformdialogs.h"
#include "forms/settings/csvclassfile.h"
#include "forms/settings/helpdialogform.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QHideEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVariant>

namespace {

const char *const RowId = "rowid";

template<typename T>
T *firstNamed(QWidget *under, const QRegularExpression &pattern)
{
    const QList<T *> found = under->findChildren<T *>(pattern);
    return found.isEmpty() ? nullptr : found.first();
}

QString panelStyleSheet()
{
    return DialogTemplate::styleSheet(DialogTemplate::Look::SettingsPanel)
        + QStringLiteral("QLineEdit {\n\tpadding: 5px;\n}\n"
                         "QCheckBox {\n\tmargin-left: 3px;\n\tpadding-bottom: 7px;\n}\n"
                         "QCheckBox::indicator:unchecked {\n\timage: url(:/res/checkbox-unchecked.png);\n}\n"
                         "QCheckBox::indicator:checked {\n\timage: url(:/res/checkbox-checked.png);\n}\n");
}

QString defaultCsvChooser(QWidget *parent)
{
    return platformdialogs::openFileName(parent, QStringLiteral("Import Class from CSV"), QString(),
                                         QStringLiteral("CSV Files (*.csv)"));
}

} // namespace

SettingsExpanded::SettingsExpanded(WelkoDatabaseInterface *db, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SettingsExpanded)
    , db(db)
    , chooseCsvFile(defaultCsvChooser)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("SettingsExpanded"));
    DialogTemplate::apply(this, DialogTemplate::Look::SettingsPanel);
    setStyleSheet(panelStyleSheet());

    // The cards belong to the window, so they can lie over the panel and
    // stay when it hides; they are placed once here, then only shown and
    // hidden.
    QWidget *window = MainWindow::instance ? static_cast<QWidget *>(MainWindow::instance) : parent;
    editTeacherNameForm = new EditTeacherNameForm(window);
    placeLifted(editTeacherNameForm);
    editTeacherNameForm->hide();
    confirmDeleteTeacherForm = new ConfirmDeleteTeacherForm(window);
    placeLifted(confirmDeleteTeacherForm);
    confirmDeleteTeacherForm->hide();
    confirmDeleteClassForm = new ConfirmDeleteClassForm(window);
    placeLifted(confirmDeleteClassForm);
    confirmDeleteClassForm->hide();

    ui->stackedWidget->setCurrentWidget(ui->teacherClassPage);

    const QList<QFrame *> frames =
        ui->teacherClassPage->findChildren<QFrame *>(QRegularExpression(QStringLiteral("classEditFrame_*")));
    // Compiled once, not once per row.
    const QRegularExpression nameEdit(QStringLiteral("classNameLineEdit_*"));
    const QRegularExpression typeBox(QStringLiteral("typeComboBox*"));
    const QRegularExpression removeButton(QStringLiteral("classDeleteButton_*"));
    const QRegularExpression unsplitButton(QStringLiteral("^unsplitButton_*"));
    const QRegularExpression splitButton(QStringLiteral("^splitButton_*"));
    for (QFrame *frame : frames) {
        ClassRow row;
        row.frame = frame;
        row.name = firstNamed<QLineEdit>(frame, nameEdit);
        row.type = firstNamed<QComboBox>(frame, typeBox);
        row.remove = firstNamed<QPushButton>(frame, removeButton);
        row.unsplit = firstNamed<QPushButton>(frame, unsplitButton);
        row.split = firstNamed<QPushButton>(frame, splitButton);
        if (!row.name || !row.type || !row.remove || !row.unsplit || !row.split) {
            qWarning() << "SettingsExpanded: incomplete class row" << frame->objectName();
            frame->hide();
            continue;
        }
        connectRow(row);
        frame->hide();
        rows.append(row);
    }

    connect(ui->classAddButton, &QPushButton::clicked, this, &SettingsExpanded::addClass);

    installEventFilter(this);
    if (MainWindow::instance)
        MainWindow::instance->installEventFilter(this);
}

SettingsExpanded::~SettingsExpanded()
{
    delete ui;
}

void SettingsExpanded::placeLifted(QWidget *dialog)
{
    if (!MainWindow::instance)
        return;
    MainWindow::instance->centreOver(dialog);
    dialog->move(dialog->x(), dialog->y() - MainWindow::TypedTextLift);
}

// Every handler reads the class id from the row at the time of the event:
// a refresh may have put another class into the row since it was connected.
void SettingsExpanded::connectRow(const ClassRow &row)
{
    QLineEdit *name = row.name;
    QComboBox *type = row.type;
    QPushButton *unsplit = row.unsplit;
    QPushButton *split = row.split;
    auto classId = [name] { return name->property(RowId).toInt(); };

    connect(name, &QLineEdit::editingFinished, this, [name, classId] {
        MainWindow *w = MainWindow::instance;
        w->renameClass(w->currentTeacherId(), classId(), name->text());
    });
    connect(unsplit, &QPushButton::clicked, this, [this, unsplit, split, classId] {
        // The press toggled it; it stays the checked one of the pair.
        split->setChecked(false);
        unsplit->setChecked(true);
        applyClassSplit(classId(), 0);
    });
    connect(split, &QPushButton::clicked, this, [this, unsplit, split, classId] {
        unsplit->setChecked(false);
        split->setChecked(true);
        applyClassSplit(classId(), 1);
    });
    connect(row.remove, &QPushButton::clicked, this, [this, row] { askToDeleteClass(row); });
    connect(type, &QComboBox::currentTextChanged, this, [this, type, classId] {
        const int id = classId();
        db->setClassType(id, type->currentIndex() == 0 ? QStringLiteral("music")
                                                        : QStringLiteral("language"));
        MainWindow *w = MainWindow::instance;
        if (id == w->currentClassId())
            w->updateModeButtonsForClassType();
    });
}

void SettingsExpanded::refreshClasses()
{
    MainWindow *w = MainWindow::instance;
    const auto [teacherFound, teacher] = w->currentTeacher();
    Q_UNUSED(teacherFound)
    teacherId = w->currentTeacherId();
    const quint8 gain = db->getMicrophoneGain();

    for (const ClassRow &row : qAsConst(rows))
        row.frame->hide();

    // A row's type selector writes the type it shows back to the store, so
    // the rows are filled only once the store's query has ended.
    QList<Class> classes;
    db->forEachClass(teacherId, [&](const Class &c) { classes.append(c); });
    // The store holds at most eight classes per teacher; a database made
    // elsewhere may hold more, and those beyond the eighth are not shown.
    for (int k = 0; k < classes.size(); ++k) {
        const Class &c = classes.at(k);
        if (k < rows.size())
            fillRow(rows.at(k), c.id, c.name, c.split, c.type);
        else
            qDebug() << "refreshClasses: no row for class" << c.id;
    }

    ui->vantryHeadsetCheckBox->setChecked(gain == 0);
    ui->globalPresetCheckBox->setChecked(teacher.global_preset);

    const bool defaultTeacher = teacherId == 1;
    ui->csvClassImportButton->setVisible(!defaultTeacher);
    ui->classAddButton->setVisible(!defaultTeacher);
    ui->classDeleteButton_0->setVisible(!defaultTeacher);
}

// The order matters: the type selector's change notification reads the
// class id set first.
void SettingsExpanded::fillRow(const ClassRow &row, int classId, const QString &name, int split,
                               const QString &type)
{
    row.name->setProperty(RowId, classId);
    row.name->setText(name);
    const bool locked = name == QLatin1String("Default Class");
    row.name->setReadOnly(locked);
    row.name->setEnabled(!locked);
    row.type->setCurrentIndex(type.toLower() == QLatin1String("music") ? 0 : 1);
    row.unsplit->setChecked(split == 0);
    row.split->setChecked(split != 0);
    row.frame->show();
}

void SettingsExpanded::selectTeacherClassPage()
{
    ui->stackedWidget->setCurrentWidget(ui->teacherClassPage);
}

void SettingsExpanded::applyClassSplit(int classId, int split)
{
    db->setClassSplit(classId, split);
    MainWindow *w = MainWindow::instance;
    if (classId == w->currentClassId())
        w->refreshStations();
}

// A teacher keeps at least one class: with one delete button on screen, or
// none, the press does nothing.
void SettingsExpanded::askToDeleteClass(const ClassRow &row)
{
    int shown = 0;
    for (QPushButton *b : findChildren<QPushButton *>(QRegularExpression(QStringLiteral("classDeleteButton_*"))))
        shown += b->isVisible();
    if (shown <= 1)
        return;
    confirmDeleteClassForm->setProperty("classid", row.name->property(RowId).toInt());
    confirmDeleteClassForm->setProperty("classname", row.name->text());
    MainWindow::instance->showStackedDialog(confirmDeleteClassForm);
}

void SettingsExpanded::addClass()
{
    MainWindow *w = MainWindow::instance;
    LoginAddClassForm *dialog = w->loginAddClassForm;
    if (!dialog)
        return;
    dialog->targetTeacherId = teacherId;
    dialog->setProperty("fromlogin", false);
    w->showStackedDialog(dialog);
}

void SettingsExpanded::on_teacherNameEditButton_clicked()
{
    MainWindow::instance->showStackedDialog(editTeacherNameForm);
}

void SettingsExpanded::on_deleteTeacherButton_clicked()
{
    MainWindow::instance->showStackedDialog(confirmDeleteTeacherForm);
}

void SettingsExpanded::on_globalPresetCheckBox_clicked(bool checked)
{
    db->setTeacherGlobalPreset(teacherId, checked);
}

// Gain 0 suits the VB40 headsets, 1 any other headset.
void SettingsExpanded::on_vantryHeadsetCheckBox_clicked(bool checked)
{
    db->setMicrophoneGain(checked ? 0 : 1);
    MainWindow::instance->mixStateChanged();
}

void SettingsExpanded::on_globalPresetHelpButton_clicked()
{
    MainWindow::instance->showHelpDialog(
        QStringLiteral("Help"),
        QStringLiteral("One set of group presets are shared among all the teacher's classes when Global Preset is enabled."),
        [] {});
}

void SettingsExpanded::on_settingsExpandedDoneButton_clicked()
{
    // A class name still being typed is stored by its row when the field
    // loses the focus, before the copy goes out.
    setFocus(Qt::OtherFocusReason);
    MainWindow *w = MainWindow::instance;
    w->exportDatabaseToTU();
    w->hidePopup(this);
}

// A class name still being typed is stored by its row when the field loses
// the focus; a hidden panel loses it only after its hide event.
void SettingsExpanded::storeTypedName()
{
    QWidget *focused = QApplication::focusWidget();
    if (focused && isAncestorOf(focused))
        focused->clearFocus();
}

// The title bar's buttons, a mode button or a logout close the panel without
// Done; what was written meanwhile goes to the unit all the same, or the next
// pairing would bring the unit's older copy back over it. Nothing goes when
// nothing was written, nor again after a copy that already holds it (Done's).
// A closed store (the window being torn down) has nothing to send.
void SettingsExpanded::exportIfWritten()
{
    const StoreWriteMark writes = storeWrites();
    if (!writes.isSet() || writes == storeWritesAtOpen)
        return;
    MainWindow *w = MainWindow::instance;
    if (w && writes != w->storeWritesAtExport)
        w->exportDatabaseToTU();
}

StoreWriteMark SettingsExpanded::storeWrites() const
{
    const auto *store = dynamic_cast<const WelkoDatabase *>(db);
    return store ? storeWriteMark(*store) : StoreWriteMark();
}

void SettingsExpanded::showEvent(QShowEvent *event)
{
    // A card stacked over the panel disabled it.
    setEnabled(true);
    MainWindow *w = MainWindow::instance;
    const auto [found, teacher] = w->currentTeacher();
    ui->teacherNameLabel->setText(found ? teacher.name : QString());
    refreshClasses();
    const bool defaultTeacher = w->currentTeacherId() == 1;
    ui->teacherNameEditButton->setVisible(!defaultTeacher);
    ui->deleteTeacherButton->setVisible(!defaultTeacher);
    // Counted after the refresh, which writes back the types it shows.
    if (!open && isVisible()) {
        open = true;
        storeWritesAtOpen = storeWrites();
    }
    QWidget::showEvent(event);
}

void SettingsExpanded::hideEvent(QHideEvent *event)
{
    // A minimised window leaves the panel open.
    const bool closing = open && !event->spontaneous();
    // The window being torn down closes the store first, and takes no name.
    if (closing && storeWrites().isSet())
        storeTypedName();
    MainWindow *w = MainWindow::instance;
    if (w && w->helpDialogForm)
        w->helpDialogForm->hide();
    editTeacherNameForm->hide();
    confirmDeleteTeacherForm->hide();
    confirmDeleteClassForm->hide();
    // The add-class dialog when it was opened over the panel, not from the
    // start screen.
    if (w && w->loginAddClassForm
        && w->loginAddClassForm->property("showDialogStacked_parent").value<QWidget *>() == this)
        w->loginAddClassForm->hide();
    // A card returning to the panel shows it over itself, which hides it for
    // a moment: only a panel that is still hidden when the event loop turns
    // has been closed.
    if (closing) {
        QTimer::singleShot(0, this, [this] {
            if (!open || isVisible())
                return;
            open = false;
            exportIfWritten();
        });
    }
    QWidget::hideEvent(event);
}

bool SettingsExpanded::eventFilter(QObject *watched, QEvent *event)
{
    // The teacher-name dialog is the window's child: it follows the window's
    // size, which the panel's own does not.
    if (event->type() == QEvent::Resize && (watched == this || watched == MainWindow::instance))
        placeLifted(editTeacherNameForm);
    return QWidget::eventFilter(watched, event);
}

// ---- Class sheet import -----------------------------------------------------

// The file dialog runs while the link goes on: the class goes to the teacher
// who asked, and only while the lesson it was asked in goes on.
void SettingsExpanded::on_csvClassImportButton_clicked()
{
    const LessonToken lesson(this);
    const QString path = chooseCsvFile ? chooseCsvFile(this) : QString();
    if (path.isEmpty() || !lesson.stillHolds("importClassFromCsv"))
        return;
    QList<QStringList> sheetRows;
    switch (CsvClassFile::readFile(path, &sheetRows)) {
    case CsvClassFile::ReadResult::NotOpened:
        return;
    case CsvClassFile::ReadResult::TooLong:
        qWarning() << "importClassFromCsv: its first lines run past 1 MiB, no class sheet, nothing imported:" << path;
        return;
    case CsvClassFile::ReadResult::Read:
        break;
    }
    importClassFromRows(sheetRows, lesson.teacherId());
}

void SettingsExpanded::importClassFromRows(const QList<QStringList> &rows, int teacherId)
{
    CsvClassFile::ImportedClass sheet;
    if (!CsvClassFile::describe(rows, &sheet)) {
        qWarning("importClassFromRows: no class name, type and split cells, nothing imported");
        return;
    }

    MainWindow *w = MainWindow::instance;
    const int classId = w->addClass(sheet.name, teacherId, sheet.type, sheet.split ? 1 : 0);
    if (classId == 0) {
        // Refused (the teacher has eight classes): there is nothing to lay
        // out or name.
        refreshClasses();
        return;
    }
    w->copyRoomLayoutFromDefaultClass(classId);

    QVector<StudentNameAtPort> names;
    for (const CsvClassFile::StudentLine &line : qAsConst(sheet.lines)) {
        // In a split class position b goes in before position a.
        if (sheet.split && !line.name1.isEmpty())
            names.append({1, line.port1, line.name1});
        if (!line.name0.isEmpty())
            names.append({0, line.port0, line.name0});
    }
    db->nameStudentsAtPorts(classId, names);

    refreshClasses();
}
