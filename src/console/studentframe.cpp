#include "console/studentframe.h"

#include "console/groupcolors.h"
#include "console/mainwindow.h"
#include "console/pixmapfromicon.h"
#include "console/studentbox.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>

namespace {

const char *const LastRelease = "lastRelease";

void repolish(QWidget *w)
{
    // A widget not polished yet reads its properties when it first is (at the
    // latest when its window shows); redoing it now would only do it twice.
    if (!w->testAttribute(Qt::WA_WState_Polished))
        return;
    w->style()->unpolish(w);
    w->style()->polish(w);
}

// A mode change clears the mark of every frame, most of which carry none:
// only a mark that changes needs the style sheet's rules run again.
void markSelected(QWidget *w, bool on)
{
    const QVariant was = w->property("selected");
    w->setProperty("selected", on);
    if (!was.isValid() || was.toBool() != on)
        repolish(w);
}

} // namespace

QPixmap statusPicture(int status)
{
    switch (status) {
    case StudentFrame::None:
        return QPixmap();
    case StudentFrame::Listen:
        return pixmapFromIcon(QStringLiteral(":/res/headphones-nomic.png"));
    case StudentFrame::Talk:
        return pixmapFromIcon(QStringLiteral(":/res/headphones-mic.png"));
    case StudentFrame::Omitted:
        return pixmapFromIcon(QStringLiteral(":/res/omit.png"));
    default:
        return QPixmap();
    }
}

StudentFrame::StudentFrame(QWidget *parent)
    : QFrame(parent)
{
    installEventFilter(this);
    setProperty(LastRelease, quint64(0));
    pressTimer.setSingleShot(true);
    clickTimer.setSingleShot(true);
    connect(&pressTimer, &QTimer::timeout, this, &StudentFrame::onLongPress);
    connect(&clickTimer, &QTimer::timeout, this, &StudentFrame::onSingleClick);
}

StudentFrame::~StudentFrame()
{
    pressTimer.stop();
    clickTimer.stop();
}

void StudentFrame::initIcons()
{
    setSelected(false);
    if (iconLabel)
        defaultIcon = iconLabel->pixmap(Qt::ReturnByValue);
    if (statusLabel)
        statusLabel->setPixmap(QPixmap());
    groupIcon = pixmapFromIcon(QStringLiteral(":/res/group-person-icon.png"));
}

void StudentFrame::setStatus(int s)
{
    if (s >= None && s <= Omitted && statusLabel)
        statusLabel->setPixmap(statusPicture(s));
    status = s;
}

void StudentFrame::setSelected(bool on)
{
    markSelected(this, on);
    if (nameLabel)
        markSelected(nameLabel, on);

    MainWindow *w = MainWindow::instance;
    if (!w)
        return;
    QList<int> groups;
    bool anySelected = false;
    for (StudentFrame *f : w->visibleStudentFrames()) {
        if (!f->selectedMark)
            continue;
        anySelected = true;
        if (f->group != -1 && !groups.contains(f->group))
            groups.append(f->group);
    }
    if (!anySelected) {
        w->ui->footerStackedWidget->setCurrentWidget(w->ui->footerPlayPage);
        return;
    }
    const QList<QPushButton *> buttons =
        w->findChildren<QPushButton *>(QRegularExpression(QStringLiteral("groupActionButton_*")));
    for (int k = 0; k < buttons.size(); ++k) {
        QPushButton *b = buttons[k];
        b->hide();
        if (k < groups.size()) {
            const int g = groups[k];
            b->setProperty("group", g);
            b->show();
            // Only frames that passed setGroup's check carry a group number.
            setButtonColor(b, groupColors[g]);
        }
    }
    w->ui->footerStackedWidget->setCurrentWidget(w->ui->groupActionPage);
}

void StudentFrame::setGroup(int g)
{
    if (g != -1 && !isGroupNumber(g)) {
        // Restored files and the unit's copy are outside input: a number past
        // the colour table must not reach it.
        qDebug() << "setGroup: group out of range" << g;
        g = -1;
    }
    group = g;
    if (g == -1) {
        if (iconLabel)
            iconLabel->setPixmap(defaultIcon);
    } else {
        colorize(groupColors[g]);
    }
}

void StudentFrame::colorize(const QColor &color)
{
    if (!groupIcon.isNull()) {
        QPainter painter(&groupIcon);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(groupIcon.rect(), color);
    }
    if (iconLabel)
        iconLabel->setPixmap(groupIconForLabel());
}

QPixmap StudentFrame::groupIconForLabel() const
{
    if (!isHalf || groupIcon.isNull())
        return groupIcon;
    // Every press of Group shows each half's picture again: it is scaled once
    // per colour (painting the picture changes its cache key).
    if (halfGroupIconKey != groupIcon.cacheKey()) {
        halfGroupIcon = groupIcon.scaled(qRound(groupIcon.width() / 2.0), qRound(groupIcon.height() / 2.0),
                                         Qt::IgnoreAspectRatio, Qt::FastTransformation);
        halfGroupIconKey = groupIcon.cacheKey();
    }
    return halfGroupIcon;
}

void StudentFrame::propagateStatus()
{
    MainWindow *w = MainWindow::instance;
    if (!w || !w->ui->groupModeButton->isChecked() || group == -1)
        return;
    const QPixmap picture = statusLabel ? statusLabel->pixmap(Qt::ReturnByValue) : QPixmap();
    for (StudentFrame *f : w->visibleStudentFrames()) {
        if (f == this || f->group != group)
            continue;
        if (f->statusLabel)
            f->statusLabel->setPixmap(picture);
        f->status = status;
    }
}

void StudentFrame::onDoubleClick()
{
    if (movable)
        return;
    MainWindow *w = MainWindow::instance;
    if (!w)
        return;
    const bool lecture = w->ui->lectureModeButton->isChecked();
    const bool practice = w->ui->practiceModeButton->isChecked();
    const bool groupMode = w->ui->groupModeButton->isChecked();
    const bool performance = w->ui->performanceButton->isChecked();

    // In practice and group work the teacher attends to one student at a time.
    if ((practice && !performance) || groupMode) {
        for (StudentFrame *f : w->visibleStudentFrames())
            if (f != this)
                f->setStatus(None);
    }

    switch (status) {
    case Listen:
        setStatus(Talk);
        break;
    case Talk:
        setStatus(None);
        if (owner)
            owner->setStatusProperty("yellowStatus", false);
        break;
    case None:
        setStatus(lecture || property("yellowStatus").toBool() ? Talk : Listen);
        break;
    default:
        break;
    }
    propagateStatus();
    w->mixStateChanged();
}

void StudentFrame::onLongPress()
{
    MainWindow *w = MainWindow::instance;
    if (!w || w->ui->titleStackedWidget->currentWidget() != w->ui->titlePlayPage)
        return;
    if (w->ui->groupModeButton->isChecked()) {
        setSelected(!property("selected").toBool());
    } else if (w->ui->lectureModeButton->isChecked()) {
        if (status == None)
            setStatus(Omitted);
        else if (status == Omitted)
            setStatus(None);
        w->mixStateChanged();
    }
}

void StudentFrame::onSingleClick()
{
    if (status != Omitted)
        setStatus(None);
    if (owner)
        owner->setStatusProperty("yellowStatus", false);
    propagateStatus();
    if (MainWindow *w = MainWindow::instance)
        w->mixStateChanged();
}

void StudentFrame::handleRelease(quint64 timestamp)
{
    const quint64 last = property(LastRelease).toULongLong();
    // Unsigned on purpose: a clock that went backwards gives a huge gap, never
    // a double click.
    const quint64 elapsed = timestamp - last;
    if (elapsed <= DoubleClickGapMs) {
        onDoubleClick();
        setProperty(LastRelease, quint64(0));
        clickTimer.stop();
    } else {
        setProperty(LastRelease, timestamp);
        clickTimer.start(SingleClickDelayMs);
    }
    pressTimer.stop();
}

bool StudentFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != this)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        pressScreenPos = static_cast<QMouseEvent *>(event)->screenPos();
        dragged = false;
        // A second press while the first is still being timed cancels the
        // long press instead of restarting it.
        if (pressTimer.isActive())
            pressTimer.stop();
        else
            pressTimer.start(LongPressMs);
        break;
    case QEvent::MouseMove: {
        const auto *move = static_cast<QMouseEvent *>(event);
        if (movable && move->buttons() != Qt::NoButton
            && (move->screenPos() - pressScreenPos).manhattanLength() >= QApplication::startDragDistance())
            dragged = true;
        break;
    }
    case QEvent::MouseButtonRelease:
        if (dragged) {
            // The teacher moved the tile: no click, and no half of a double
            // click either.
            dragged = false;
            pressTimer.stop();
            setProperty(LastRelease, quint64(0));
        } else {
            handleRelease(static_cast<QMouseEvent *>(event)->timestamp());
        }
        break;
    default:
        break;
    }
    return false;
}
