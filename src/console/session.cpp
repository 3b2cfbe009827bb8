// The logged-in teacher and the class on the room plan: login and logout,
// the teacher and class changes that keep the start screen's lists current,
// and the factory reset.
#include "console/mainwindow.h"

#include "console/studentbox.h"
#include "console/studentframe.h"
#include "datastore/welkodatabase.h"
#include "forms/login/loginsplashform.h"
#include "forms/settings/stationassignmentwizard.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLabel>

int MainWindow::currentTeacherId() const
{
    return activeTeacherId;
}

int MainWindow::currentClassId() const
{
    return activeClassId;
}

Lookup<Teacher> MainWindow::currentTeacher() const
{
    return db->getTeacher(activeTeacherId);
}

void MainWindow::addTeacher(const QString &name)
{
    // The store refuses a seventeenth teacher and says so in the log.
    db->addTeacher(name);
    emit teacherRefresh();
}

void MainWindow::deleteTeacher(int teacherId)
{
    db->deleteTeacher(teacherId);
    emit teacherRefresh();
}

int MainWindow::addClass(const QString &name, int teacherId, const QString &type, int split)
{
    const int id = db->addClass(name, teacherId, type, split);
    emit refreshClasses(teacherId);
    return id;
}

void MainWindow::renameClass(int teacherId, int classId, const QString &name)
{
    db->updateClassName(classId, name);
    if (classId == activeClassId)
        ui->classNameLabel->setText(name);
    emit refreshClasses(teacherId);
}

// The room plan never shows a class that is gone: deleting the current one
// moves the console to the default teacher's default class, still logged in.
void MainWindow::deleteClass(int classId)
{
    db->deleteClass(classId);
    if (classId == activeClassId)
        loginAsTeacher(1, db->getDefaultClass(1), false);
    emit refreshClasses(activeTeacherId);
}

void MainWindow::loginAsTeacher(int teacherId, int classId, bool suppressWizard)
{
    qDebug().nospace() << "loginAsTeacher: " << teacherId << ", class: " << classId;
    // Nothing of the lesson before stays on screen, nor answers for it.
    lesson = Lesson{true, lesson.serial + 1};
    hideEveryPopup();
    clearCallStatus();
    // The boxes are reused from class to class: nothing the previous
    // class's students were left with (an omission to bring back in the
    // lecture, say) may stay on another class.
    if (classId != activeClassId)
        for (StudentBox *box : stationBoxes)
            box->forgetLesson();
    activeTeacherId = teacherId;
    activeClassId = classId;

    const auto [classFound, cls] = db->getClass(classId);
    const auto [teacherFound, teacher] = db->getTeacher(teacherId);
    ui->teacherNameLabel->setText(teacherFound ? teacher.name : QString());
    ui->classNameLabel->setText(classFound ? cls.name : QString());

    on_lectureModeButton_clicked();

    // A new class starts with the default class's room; the wizard then leads
    // the teacher to name its students. A class whose students could not be
    // read is not known to be new, and one that is not in the store has no
    // room to take stations: both are left alone.
    if (classId != 1 && classFound && classHasNoStudents(classId)) {
        copyRoomLayoutFromDefaultClass(classId);
        if (!suppressWizard && stationAssignmentWizard)
            showPopup(stationAssignmentWizard);
    }

    refreshStations();
    ui->groupPresetNameLabel->setText(QString());

    // No group colour of the previous class may stay on a frame.
    for (StudentFrame *frame : visibleStudentFrames())
        if (frame->iconLabel)
            frame->iconLabel->setPixmap(frame->defaultIcon);

    updateModeButtonsForClassType();

    // The next datagram of the paired unit then adds every online station
    // that has no box yet.
    lastGreenMask = 0;
}

// The teacher and class stay: the labels keep their texts and the next login
// replaces them.
void MainWindow::logoutTeacher()
{
    qDebug("logoutTeacher");
    // Nothing of the lesson stays on screen over the start screen, nor
    // answers for it; from here the mix is the logged-out one.
    lesson = Lesson{false, lesson.serial + 1};
    hideEveryPopup();
    statePacket.soundSelect = 0;
    clearCallStatus();
    ui->groupPresetNameLabel->setText(QString());
    on_practiceModeButton_clicked();
    // Before the start screen shows: on an empty room its showing begins the
    // first run, which puts up the room-layout title and a blank footer.
    leaveSetupModes();
    // A room layout the wizard opened ends here; the next one, opened from
    // the settings, ends without the completion card.
    ui->roomLayoutDoneButton->setProperty("cameFromWizard", false);
    if (loginSplash) {
        loginSplash->show();
        loginSplash->raise();
    }
    mixStateChanged();
    // The widget the teacher was typing in is gone with the room plan; the
    // next keys were meant for it, not for the start screen's buttons.
    parkKeyboard();
}

void MainWindow::setDemoMode(bool on)
{
    demoMode = on;
    // Demo mode runs without the unit: a copy asked for on the search page
    // must not come later and replace what the demo session works on.
    if (on)
        stopDatabaseDownloadRetry();
}

bool MainWindow::factoryReset()
{
    if (!db->factoryReset()) {
        // The store is closed or half made: nothing may be sent from it and
        // nothing more is done before the program ends.
        qWarning("factoryReset: the data store could not be reset, quitting");
        QCoreApplication::exit(0);
        return false;
    }
    // Demo mode is cleared only after the export, so a reset in demo mode
    // sends no copy.
    if (db->database().isOpen())
        exportDatabaseToTU();
    else
        qWarning("factoryReset: the data store is not open, nothing exported");
    demoMode = false;
    return true;
}

QList<Student> MainWindow::currentStudents() const
{
    // A failed visit gives what was read before it failed.
    QList<Student> students;
    db->forEachStudent(activeClassId, [&](const Student &s) { students.append(s); });
    return students;
}
