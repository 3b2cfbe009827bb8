// Group actions in group mode, on the students selected by long presses: a
// new group, ungrouping, joining a group already among the selection, and
// cancelling. Every action but Cancel ends with no group of one left, the
// selection cleared and a new mix sent.
#include "console/mainwindow.h"

#include "console/groupcolors.h"
#include "console/studentframe.h"
#include "ui_mainwindow.h"

#include <QPushButton>

#include <array>

namespace {

bool isSelected(const StudentFrame *f)
{
    return f->property("selected").toBool();
}

} // namespace

void MainWindow::on_groupActionGroupButton_clicked()
{
    const QVector<StudentFrame *> frames = visibleStudentFrames();

    // The smallest number no visible student uses; with all of them in use
    // the selection joins the last group.
    std::array<bool, GroupCount> used{};
    for (const StudentFrame *f : frames)
        if (isGroupNumber(f->group))
            used[size_t(f->group)] = true;
    int newGroup = GroupCount - 1;
    for (int g = 0; g < GroupCount; ++g)
        if (!used[size_t(g)]) {
            newGroup = g;
            break;
        }

    for (StudentFrame *f : frames)
        if (isSelected(f))
            f->setGroup(newGroup);

    dissolveSingletonGroups();
    cancelGroupAction();
    mixStateChanged();
}

void MainWindow::on_groupActionUGButton_clicked()
{
    for (StudentFrame *f : visibleStudentFrames())
        if (isSelected(f))
            f->setGroup(-1);

    dissolveSingletonGroups();
    cancelGroupAction();
    mixStateChanged();
}

void MainWindow::on_groupActionCancelButton_clicked()
{
    cancelGroupAction();
}

void MainWindow::applyGroupActionButton(QPushButton *button)
{
    // A button is shown only after the selection gave it a group; one that
    // never got one has nothing to join.
    bool ok = false;
    const int g = button->property("group").toInt(&ok);
    if (ok && isGroupNumber(g)) {
        const FrameListScope scope(*this);
        for (StudentFrame *f : visibleStudentFrames())
            if (isSelected(f)) {
                f->setGroup(g);
                f->setSelected(false);
            }
    }

    dissolveSingletonGroups();
    cancelGroupAction();
    mixStateChanged();
}

void MainWindow::cancelGroupAction()
{
    const FrameListScope scope(*this);
    for (StudentFrame *f : visibleStudentFrames())
        f->setSelected(false);
    ui->footerStackedWidget->setCurrentWidget(ui->footerPlayPage);
}

void MainWindow::dissolveSingletonGroups()
{
    const QVector<StudentFrame *> frames = visibleStudentFrames();
    std::array<int, GroupCount> members{};
    for (const StudentFrame *f : frames)
        if (isGroupNumber(f->group))
            ++members[size_t(f->group)];
    for (StudentFrame *f : frames)
        if (isGroupNumber(f->group) && members[size_t(f->group)] == 1)
            f->setGroup(-1);
}
