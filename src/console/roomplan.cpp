// The room plan: the station boxes of the current class on onlyPage, the
// automatic placements, and the room-layout and station-assignment views.
#include "console/mainwindow.h"

#include "console/roomgeometry.h"
#include "console/studentbox.h"
#include "console/studentframe.h"
#include "datastore/welkodatabase.h"
#include "forms/settings/settingsexpanded.h"
#include "forms/settings/settingsmenu.h"
#include "forms/settings/wizardcompleteform.h"
#include "ui_mainwindow.h"
#include "ui_studentbox.h"

#include <QAbstractButton>
#include <QDebug>
#include <QHash>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// Hides the settings drop-down and releases the entry that was pressed.
void hideDropDown(QWidget *menu, const QString &uncheck)
{
    if (menu) {
        menu->hide();
        if (auto *button = menu->findChild<QAbstractButton *>(uncheck))
            button->setChecked(false);
    }
}

// The groups of a station's three frames: the whole station, halves a and b.
using StationGroups = std::array<int, 3>;

// One station row of the class on a box: its ids, names and port labels, its
// place, and its frames' groups (cleared, or kept from the refresh before).
void showStation(StudentBox *box, const StudentStation &row, bool split, MainWindow::GroupsOnRefresh groups,
                 const StationGroups *kept, bool groupIconsShown)
{
    box->stationId = row.id;
    box->setSplit(split);

    Ui::StudentBox *b = box->ui;
    b->studentNameLabel->setText(row.name_0);
    b->studentNameEdit->setText(row.name_0);
    b->studentNameLabelSplit_0->setText(row.name_0);
    b->studentNameEditSplit_0->setText(row.name_0);
    b->studentNameLabelSplit_1->setText(row.name_1);
    b->studentNameEditSplit_1->setText(row.name_1);

    box->stationNumber = row.port;
    const std::array<StudentFrame *, 3> frames{b->studentFrame, b->studentBoxFrameSplit_0,
                                                b->studentBoxFrameSplit_1};
    for (StudentFrame *f : frames)
        f->stationNumber = row.port;
    b->studentFrame->studentId = row.student_0;
    b->studentBoxFrameSplit_0->studentId = row.student_0;
    b->studentBoxFrameSplit_1->studentId = row.student_1;
    for (size_t k = 0; k < frames.size(); ++k) {
        StudentFrame *f = frames[k];
        const int group = kept ? (*kept)[k] : -1;
        if (groups == MainWindow::GroupsOnRefresh::Keep && f->group == group)
            continue;
        f->setGroup(group);
        // Outside group work a group keeps its number but not its colour.
        if (group != -1 && !groupIconsShown && f->iconLabel)
            f->iconLabel->setPixmap(f->defaultIcon);
    }

    const QString port = QString::number(row.port);
    b->portNumber->setText(port);
    b->studentNumber->setText(port);
    b->portNumberSplit_0->setText(QStringLiteral("%1a").arg(row.port));
    b->portNumberSplit_1->setText(QStringLiteral("%1b").arg(row.port));

    box->move(row.x, row.y);
    box->show();
}

} // namespace

void MainWindow::createStationBoxes()
{
    for (int i = 0; i < RoomGeometry::MaxStations; ++i) {
        auto *box = new StudentBox(0, ui->onlyPage);
        box->hide();
        stationBoxes.push_back(box);
    }
}

void MainWindow::refreshStations(GroupsOnRefresh groups)
{
    auto [found, cls] = db->getClass(activeClassId);
    if (!found) {
        qDebug("Current class is not valid while refreshing stations");
        cls = Class();
    }

    // Boxes are handed out again in row order, so a group is kept with its
    // station, not with the box that showed it.
    QHash<int, StationGroups> keptGroups;
    if (groups == GroupsOnRefresh::Keep) {
        for (const StudentBox *box : visibleStationBoxes())
            keptGroups.insert(box->stationId, {box->ui->studentFrame->group,
                                               box->ui->studentBoxFrameSplit_0->group,
                                               box->ui->studentBoxFrameSplit_1->group});
    } else {
        // The name of a grouping goes with the grouping.
        ui->groupPresetNameLabel->clear();
    }
    const bool groupIconsShown = ui->groupModeButton->isChecked();

    endWhatASplitChangeEnds(cls.split != 0);

    for (StudentBox *box : stationBoxes)
        box->hide();

    auto cursor = stationBoxes.begin();
    // A structured binding cannot be captured before C++20; the init-capture
    // takes the class by reference all the same.
    const bool ok = db->forEachStudentStation(activeClassId, [&, &cls = cls](const StudentStation &row) {
        // A port past 32 has no bit in the unit's masks; such a row can only
        // come from a damaged or foreign file.
        if (!RoomGeometry::isStationNumber(row.port)) {
            qWarning() << "refreshStations: skipping station" << row.id << "with port" << row.port;
            return;
        }
        StudentBox *box;
        if (cursor == stationBoxes.end()) {
            box = new StudentBox(row.id, ui->onlyPage);
            stationBoxes.push_back(box);
        } else {
            box = *cursor++;
        }
        statePacket.classSplit = quint32(cls.split);
        const auto kept = keptGroups.constFind(row.id);
        showStation(box, row, cls.split != 0, groups, kept == keptGroups.cend() ? nullptr : &*kept,
                    groupIconsShown);
    });
    if (!ok) {
        qDebug("Error retrieving station students while refreshing stations");
        std::exit(1);
    }

    mixStateChanged();
    sendStatePacket();
}

// The class shown changes between whole and split stations: every student
// shown is another one now, and forgets the lesson (the groups a refresh
// keeps were taken before); a performance ends with the states it gave, or
// the next press would take it on from where it was. The footer's group
// actions go with a selection; nothing else of the footer changes, so a
// set-up view keeps its own.
void MainWindow::endWhatASplitChangeEnds(bool splitClass)
{
    const QList<StudentBox *> shown = visibleStationBoxes();
    const bool splitChanges = std::any_of(shown.begin(), shown.end(),
                                          [splitClass](const StudentBox *box) { return box->split != splitClass; });
    if (!splitChanges)
        return;
    performanceClickTimer.stop();
    performanceState = 0;
    ui->performanceButton->setChecked(false);
    bool selected = false;
    for (StudentBox *box : shown) {
        Ui::StudentBox *b = box->ui;
        for (const StudentFrame *f : {b->studentFrame, b->studentBoxFrameSplit_0, b->studentBoxFrameSplit_1})
            selected = selected || f->selectedMark;
        box->forgetLesson();
    }
    if (selected)
        ui->footerStackedWidget->setCurrentWidget(ui->footerPlayPage);
}

void MainWindow::clearRoomPlan()
{
    for (StudentBox *box : stationBoxes) {
        box->hide();
        box->forgetLesson();
    }
    ui->footerStackedWidget->setCurrentWidget(ui->footerPlayPage);
}

bool MainWindow::classHasNoStudents(int classId)
{
    int rows = 0;
    const bool ok = db->forEachStudent(classId, [&](const Student &) { ++rows; });
    return ok && rows == 0;
}

void MainWindow::copyRoomLayoutFromDefaultClass(int classId)
{
    // A failed read is no proof that the class is empty: copying then could
    // give it a second set of stations.
    if (!classHasNoStudents(classId)) {
        qDebug() << "copyRoomLayoutFromDefaultClass: class" << classId
                 << "is not known to be empty, nothing copied";
        return;
    }
    // Nothing is written while the store's query is still open. A read that
    // breaks off copies nothing: part of the room would give the class
    // stations, and it would never be copied again.
    QList<Station> stations;
    if (!db->forEachStation(1, [&](const Station &s) { stations.append(s); })) {
        qWarning() << "copyRoomLayoutFromDefaultClass: default class stations not read, nothing copied into class"
                   << classId;
        return;
    }
    for (const Station &s : qAsConst(stations)) {
        if (!RoomGeometry::isStationNumber(s.port)) {
            qWarning() << "copyRoomLayoutFromDefaultClass: skipping station" << s.id << "with port"
                       << s.port;
            continue;
        }
        db->addStudentBox(s.port, s.x, s.y, classId);
    }
}

QList<int> MainWindow::onlineStationIndexes() const
{
    return RoomGeometry::indexesOfMask(statePacket.onlineMask);
}

QList<StudentBox *> MainWindow::visibleStationBoxes() const
{
    // "Visible" is the box's own flag, not whether it is on screen now: the
    // start screen covers the room while the wizards lay it out.
    QList<StudentBox *> out;
    for (StudentBox *box : stationBoxes)
        if (!box->isHidden())
            out.append(box);
    return out;
}

void MainWindow::autoLayoutStations(int count)
{
    refreshStations();
    const QList<StudentBox *> boxes = visibleStationBoxes();

    QList<int> indexes;
    if (count > 0) {
        if (count > RoomGeometry::MaxStations) {
            qDebug() << "autoLayoutStations: only" << RoomGeometry::MaxStations << "of" << count
                     << "stations exist";
            count = RoomGeometry::MaxStations;
        }
        for (int i = 0; i < count; ++i)
            indexes.append(i);
    } else if (count == 0) {
        indexes = onlineStationIndexes();
    }

    RoomGeometry::AutoLayoutCursor cell;
    for (int i : indexes) {
        // A station that already has a tile keeps its stored place; it still
        // takes its cell in the sequence, so the new ones land where a fresh
        // layout would put them.
        const bool present = std::any_of(boxes.begin(), boxes.end(), [&](const StudentBox *b) {
            return b->stationNumber == i + 1;
        });
        if (!present)
            db->addStudentBox(i + 1, cell.cell().x(), cell.cell().y(), activeClassId);
        cell.advance(ui->onlyPage->size());
    }

    refreshStations();
}

void MainWindow::addNewlyOnlineStations()
{
    QList<int> present;
    for (const StudentBox *box : visibleStationBoxes())
        present.append(box->stationNumber - 1);

    bool added = false;
    for (int i : onlineStationIndexes()) {
        if (present.contains(i))
            continue;
        QVector<QRect> tiles;
        for (const StudentBox *box : visibleStationBoxes())
            tiles.append(box->geometry());
        const auto cell = RoomGeometry::firstFreeCell(ui->onlyPage->size(), tiles);
        if (!cell)
            continue; // tried again on the next change of the online mask
        db->addStudentBox(i + 1, cell->x(), cell->y(), activeClassId);
        // Group work goes on: the newcomer joins ungrouped, everybody else
        // stays in the group they are in.
        refreshStations(GroupsOnRefresh::Keep);
        added = true;
    }
    if (added)
        exportDatabaseToTU();
}

void MainWindow::saveStationPositions()
{
    db->beginTransaction();
    for (StudentBox *box : visibleStationBoxes())
        box->savePosition();
    db->commitTransaction();
}

void MainWindow::enterRoomLayoutMode()
{
    hideDropDown(settingsMenu, QStringLiteral("roomLayoutButton"));
    // Whichever popup led here, none stays over the set-up view.
    hideCurrentPopup();

    ui->titleStackedWidget->setCurrentWidget(ui->titleRoomSetupPage);
    ui->footerStackedWidget->setCurrentWidget(ui->footerRoomLayoutPage);

    for (StudentBox *box : visibleStationBoxes()) {
        Ui::StudentBox *b = box->ui;
        b->portNumber->show();
        b->portNumberSplit_0->show();
        b->portNumberSplit_1->show();
        b->studentIcon->hide();
        b->studentIconSplit_0->hide();
        b->studentIconSplit_1->hide();
        box->setMovable(true);
    }
}

void MainWindow::enterStationAssignmentMode()
{
    hideDropDown(settingsMenu, QStringLiteral("stationAssignmentButton"));
    hideCurrentPopup();
    if (settingsExpanded)
        settingsExpanded->hide();

    ui->titleStackedWidget->setCurrentWidget(ui->titleStationAssignmentPage);
    ui->footerStackedWidget->setCurrentWidget(ui->stationAssignmentPage);

    bool first = true;
    for (StudentBox *box : visibleStationBoxes()) {
        Ui::StudentBox *b = box->ui;
        QLineEdit *edit = box->split ? b->studentNameEditSplit_0 : b->studentNameEdit;
        b->stackedWidget->setCurrentWidget(box->split ? b->setupPageSplit : b->setupPage);
        if (first) {
            edit->selectAll();
            edit->setFocus(Qt::OtherFocusReason);
            first = false;
        }
        b->portNumberSetupSplit_0->setText(b->portNumberSplit_0->text());
        b->portNumberSetupSplit_1->setText(b->portNumberSplit_1->text());
        box->setMovable(false);
    }
}

void MainWindow::leaveSetupModes()
{
    ui->titleStackedWidget->setCurrentWidget(ui->titlePlayPage);
    ui->footerStackedWidget->setCurrentWidget(ui->footerPlayPage);

    for (StudentBox *box : visibleStationBoxes()) {
        Ui::StudentBox *b = box->ui;
        b->portNumber->hide();
        b->portNumberSplit_0->hide();
        b->portNumberSplit_1->hide();
        b->studentIcon->show();
        b->studentIconSplit_0->show();
        b->studentIconSplit_1->show();
        b->stackedWidget->setCurrentWidget(box->split ? b->playPageSplit : b->playPage);
        // The student may still be talking or listening.
        b->headphoneLabel->setPixmap(statusPicture(b->studentFrame->status));
        box->setMovable(false);
    }
}

bool MainWindow::setupViewShown() const
{
    const QWidget *title = ui->titleStackedWidget->currentWidget();
    return title == ui->titleRoomSetupPage || title == ui->titleStationAssignmentPage;
}

void MainWindow::on_stationAssignmentDoneButton_clicked()
{
    for (StudentBox *box : visibleStationBoxes()) {
        Ui::StudentBox *b = box->ui;
        if (box->split)
            db->updateStudentNames(box->stationId, b->studentNameEditSplit_0->text(),
                                   b->studentNameEditSplit_1->text());
        else
            db->updateStudentName(box->stationId, b->studentNameEdit->text());
    }
    leaveSetupModes();
    exportDatabaseToTU();
}

void MainWindow::on_roomLayoutDoneButton_clicked()
{
    saveStationPositions();
    leaveSetupModes();
    exportDatabaseToTU();

    const bool cameFromWizard = ui->roomLayoutDoneButton->property("cameFromWizard").toBool();
    ui->roomLayoutDoneButton->setProperty("cameFromWizard", false);
    if (cameFromWizard && wizardCompleteForm)
        showPopup(wizardCompleteForm);
}
