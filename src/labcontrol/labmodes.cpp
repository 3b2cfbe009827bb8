// The lab modes: the lecture, practice and group buttons, All Call, Student
// Instruments and Clear Calls, and the one road from any of them (and from
// every other change the students would hear) to the packet: the student
// state list, the mix model and the send.
#include "console/mainwindow.h"

#include "console/studentbox.h"
#include "console/studentframe.h"
#include "datastore/welkodatabase.h"
#include "forms/settings/volumemenu.h"
#include "labcontrol/mixmaster.h"
#include "ui_mainwindow.h"
#include "ui_studentbox.h"

#include <QDebug>
#include <QIcon>
#include <QPushButton>
#include <QStyle>

namespace {

enum class LabMode { Lecture, Practice, Group };

// The volume menu's room and record sliders stand at 0 with their mute icons
// after a mode change, set without sending: the mode's own mix sends.
void showRoomAndRecordSilenced(MainWindow &w)
{
    // With no volume menu there are no sliders to update; the caller has already zeroed the
    // packet's room and record volumes either way.
    if (!w.volumeMenu)
        return;
    VolumeMenu::setSliderSilently(w.volumeMenu->roomSlider(), 0, w.volumeMenu->roomMuteIcon());
    VolumeMenu::setSliderSilently(w.volumeMenu->recordSlider(), 0, w.volumeMenu->recordMuteIcon());
}

// The Off image shows while the button is unchecked and the On image while it is checked; the
// empty QSize registers each file for every size, and size sets how large it is drawn.
void setModeIcon(QAbstractButton *button, const QString &off, const QString &on, QSize size)
{
    QIcon icon;
    icon.addFile(off, QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(on, QSize(), QIcon::Normal, QIcon::On);
    button->setIcon(icon);
    button->setIconSize(size);
}

// The steps the three mode buttons share; they differ in what they show and
// in what becomes of omitted students.
void switchLabMode(MainWindow &w, LabMode mode)
{
    Ui_MainWindow *ui = w.ui;
    if (mode == LabMode::Practice)
        qDebug("practice mode button clicked");

    // The group presets are shown only in group mode.
    ui->groupPresetFrame->setVisible(mode == LabMode::Group);

    // Exactly one mode button ends up checked, and mixStateChanged reads the mode back from these
    // checked states.
    ui->lectureModeButton->setChecked(mode == LabMode::Lecture);
    ui->practiceModeButton->setChecked(mode == LabMode::Practice);
    ui->groupModeButton->setChecked(mode == LabMode::Group);

    // The performance button is shown only in practice, but it is unchecked and performanceState
    // is reset in every mode, so a new mode never starts in performance.
    ui->performanceButton->setVisible(mode == LabMode::Practice);
    ui->performanceButton->setChecked(false);
    w.performanceState = 0;

    // Lecture shows the Student Instruments page; practice and group show All Call.
    ui->allCallStudentInstrumentsStack->setCurrentWidget(mode == LabMode::Lecture ? ui->studentInstrumentsPage
                                                                                  : ui->allCallPage);

    w.hideCurrentPopup();

    // While the scope lives, visibleStudentFrames hands back this one list instead of looking the
    // class up again for each call.
    const MainWindow::FrameListScope scope(w);
    for (StudentFrame *f : w.visibleStudentFrames()) {
        // Outside group mode every frame gets its default icon. In group mode only grouped frames
        // get their group icon; ungrouped frames keep the icon they had.
        if (mode != LabMode::Group)
            f->iconLabel->setPixmap(f->defaultIcon);
        else if (f->group != -1)
            f->iconLabel->setPixmap(f->groupIconForLabel());
        f->setSelected(false);
        f->enterMode(mode == LabMode::Lecture);
    }

    // Student Instruments is checked only in lecture, and All Call always starts off, so the mix
    // sent below sees no leftover switch.
    ui->studentInstrumentsButton->setChecked(mode == LabMode::Lecture);
    ui->allCallButton->setChecked(false);
    ui->performanceButton->setChecked(false);

    w.statePacket.roomVolume = 0;
    w.statePacket.recordVolume = 0;
    showRoomAndRecordSilenced(w);

    // The only send in a mode change: the sliders above were set without sending.
    w.mixStateChanged();
}

} // namespace

void MainWindow::mixStateChanged()
{
    qDebug("mixStateChanged");

    // Lecture wins over a performance button left checked.
    int mode = MIX_MASTER::NoMode;
    // The order decides which mode wins. Lecture and performance both checked gives LectureMode;
    // performance and practice both checked gives PerformanceMode; nothing checked gives NoMode.
    if (ui->lectureModeButton->isChecked())
        mode = MIX_MASTER::LectureMode;
    else if (ui->performanceButton->isChecked())
        mode = MIX_MASTER::PerformanceMode;
    else if (ui->practiceModeButton->isChecked())
        mode = MIX_MASTER::PracticeMode;
    else if (ui->groupModeButton->isChecked())
        mode = MIX_MASTER::GroupMode;

    const bool allCall = ui->allCallButton->isChecked();
    const bool studentInstruments = ui->studentInstrumentsButton->isChecked();
    const StudentStateList list = currentStudentState();

    // When no lesson is on, the mixer routes in its logged-out mode whatever mode is passed.
    mixer->adjustAudioMode(!lessonOn(), list, mode, studentInstruments, allCall);
    mixer->writeState(statePacket);
    // The gain is set after writeState, so the mix never overwrites it.
    statePacket.microphoneGain = db->getMicrophoneGain();
    sendStatePacket();
}

StudentStateList MainWindow::currentStudentState()
{
    StudentStateList list;
    // During a lesson there is one element per visible frame. The two half statuses are copied
    // only from frames that have an owner box.
    if (lessonOn()) {
        for (StudentFrame *f : visibleStudentFrames()) {
            StudentState s;
            s.station = f->stationNumber;
            s.state = f->status;
            s.subIndex = f->subIndex;
            s.group = f->group;
            if (f->owner) {
                s.stateA = f->owner->ui->studentBoxFrameSplit_0->status;
                s.stateB = f->owner->ui->studentBoxFrameSplit_1->status;
            }
            list.append(s);
        }
        return list;
    }

    qDebug("Getting current student state while logged out");
    auto [found, cls] = db->getClass(activeClassId);
    // A missing class falls back to a default Class, so its split flag decides the shape of the
    // list, and the stations are still read.
    if (!found) {
        qDebug("Current class is not valid while getting current student state");
        cls = Class();
    }
    // A structured binding cannot be captured before C++20; the init-capture
    // takes the class by reference all the same.
    const bool ok = db->forEachStudentStation(activeClassId, [&, &cls = cls](const StudentStation &row) {
        // A split class gives two elements per station row, one per half; otherwise it gives one.
        // Each element has status 0 and no group (-1).
        if (cls.split) {
            list.append(StudentState{row.port, 0, 1, -1, 0, 0});
            list.append(StudentState{row.port, 0, 2, -1, 0, 0});
        } else {
            list.append(StudentState{row.port, 0, 0, -1, 0, 0});
        }
    });
    // A failed read is only logged; the list returned may be partial or empty.
    if (!ok)
        qDebug("Error retrieving station students while getting current student state");
    return list;
}

QVector<StudentFrame *> MainWindow::visibleStudentFrames()
{
    // Inside a FrameListScope this returns a copy of the scoped list, without touching the
    // database.
    if (framesInScope)
        return *framesInScope;
    QVector<StudentFrame *> frames;
    // No box is visible while the window is being built; the class is not
    // looked up for nothing then.
    const QList<StudentBox *> boxes = visibleStationBoxes();
    if (boxes.isEmpty())
        return frames;
    const auto [found, cls] = db->getClass(activeClassId);
    // An unknown class yields no frames, so callers' loops do nothing.
    if (!found)
        return frames;
    for (StudentBox *box : boxes) {
        // A split class lists each box's split_0 frame, then its split_1 frame; these are the
        // frames currentStudentState reads as halves.
        if (cls.split) {
            frames.append(box->ui->studentBoxFrameSplit_0);
            frames.append(box->ui->studentBoxFrameSplit_1);
        } else {
            frames.append(box->ui->studentFrame);
        }
    }
    return frames;
}

// The list is taken while any outer scope is still installed, so a nested scope reuses the outer
// list. The destructor puts the outer pointer back, which relies on scopes ending in reverse
// order.
MainWindow::FrameListScope::FrameListScope(MainWindow &w)
    : window(w), outer(w.framesInScope), frames(w.visibleStudentFrames())
{
    w.framesInScope = &frames;
}

MainWindow::FrameListScope::~FrameListScope()
{
    window.framesInScope = outer;
}

void MainWindow::clearFrameSelection()
{
    const FrameListScope scope(*this);
    for (StudentFrame *f : visibleStudentFrames())
        f->setSelected(false);
}

void MainWindow::clearCallStatus()
{
    for (StudentBox *box : visibleStationBoxes())
        box->setStatusProperty("yellowStatus", false);
}

void MainWindow::updateClearCallsButton()
{
    // The button is hidden first and shown again only if at least one visible frame still has a
    // call; the loop stops at the first such frame.
    ui->clearCallsButton->hide();
    for (StudentFrame *f : visibleStudentFrames())
        if (f->property("yellowStatus").toBool()) {
            ui->clearCallsButton->show();
            return;
        }
}

void MainWindow::updateModeButtonsForClassType()
{
    const auto [found, cls] = db->getClass(activeClassId);
    // A class that is missing or is not a music class gets the language icons and the "Student
    // Stations" label.
    if (found && cls.type == music) {
        setModeIcon(ui->practiceModeButton, QStringLiteral(":/res/practice-icon-off.png"),
                    QStringLiteral(":/res/practice-icon-on.png"), QSize(40, 27));
        setModeIcon(ui->studentInstrumentsButton, QStringLiteral(":/res/student-instruments-off.png"),
                    QStringLiteral(":/res/student-instruments-on.png"), QSize(40, 27));
        ui->studentInstrumentsButton->setText(QStringLiteral("Student Instruments"));
    } else {
        setModeIcon(ui->practiceModeButton, QStringLiteral(":/res/practice-language-off.png"),
                    QStringLiteral(":/res/practice-language-on.png"), QSize(40, 27));
        setModeIcon(ui->studentInstrumentsButton, QStringLiteral(":/res/volume-off2.png"),
                    QStringLiteral(":/res/volume-on.png"), QSize(25, 25));
        ui->studentInstrumentsButton->setText(QStringLiteral("Student Stations"));
    }
}

void MainWindow::on_lectureModeButton_clicked()
{
    switchLabMode(*this, LabMode::Lecture);
}

void MainWindow::on_practiceModeButton_clicked()
{
    switchLabMode(*this, LabMode::Practice);
}

void MainWindow::on_groupModeButton_clicked()
{
    switchLabMode(*this, LabMode::Group);
}

// Both switches are read from their checked state by the mix.
void MainWindow::on_allCallButton_clicked()
{
    mixStateChanged();
}

void MainWindow::on_studentInstrumentsButton_clicked()
{
    mixStateChanged();
}

void MainWindow::on_clearCallsButton_clicked()
{
    // The call marks are cleared on the boxes before the mix is resent.
    clearCallStatus();
    mixStateChanged();
}

void setButtonColor(QPushButton *button, const QColor &color)
{
    // The colour is kept as a property for code that reads it back; unpolish and polish make the
    // style apply the new sheet right away.
    button->setProperty("color", color);
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: rgb(%1, %2, %3); }")
                              .arg(color.red())
                              .arg(color.green())
                              .arg(color.blue()));
    button->style()->unpolish(button);
    button->style()->polish(button);
}
