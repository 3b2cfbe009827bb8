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

QPixmap withFigureRim(const QPixmap &figure)
{
    if (figure.isNull())
        return figure;
    // The figure's own edge, one pixel at display size, becomes a line of the
    // status ink, and a white ring two pixels wide goes round it (as round
    // the talking badge): the ink reads on white and calling (yellow) tiles
    // and the ring on a selected (blue) one, whatever the group's colour.
    // The ring is two pixels so that where the edge falls between pixels
    // the blend of ink and white still has solid white beside it.
    static const QColor Ink(0x33, 0x37, 0x3d);
    const int r = qMax(1, qRound(figure.devicePixelRatio()));
    const int ring = 2 * r;
    const QImage in = figure.toImage().convertToFormat(QImage::Format_ARGB32);
    const int w = in.width();
    const int h = in.height();
    auto alphaAt = [&](int x, int y) {
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : qAlpha(in.pixel(x, y));
    };
    QImage out(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int grown = 0;
            int shrunk = 255;
            for (int dy = -ring; dy <= ring; ++dy) {
                for (int dx = -ring; dx <= ring; ++dx) {
                    const int a = alphaAt(x + dx, y + dy);
                    grown = qMax(grown, a);
                    if (qAbs(dx) <= r && qAbs(dy) <= r)
                        shrunk = qMin(shrunk, a);
                }
            }
            const QRgb own = in.pixel(x, y);
            // Halo, then ink where the figure is, then the figure's colour
            // where it is whole around: each layer drawn over the one below.
            const double layers[3][4] = {
                {grown / 255.0, 255, 255, 255},
                {qAlpha(own) / 255.0, double(Ink.red()), double(Ink.green()), double(Ink.blue())},
                {shrunk / 255.0, double(qRed(own)), double(qGreen(own)), double(qBlue(own))},
            };
            double a = 0, pr = 0, pg = 0, pb = 0; // premultiplied
            for (const auto &l : layers) {
                pr = l[1] * l[0] + pr * (1 - l[0]);
                pg = l[2] * l[0] + pg * (1 - l[0]);
                pb = l[3] * l[0] + pb * (1 - l[0]);
                a = l[0] + a * (1 - l[0]);
            }
            out.setPixel(x, y, a <= 0 ? qRgba(0, 0, 0, 0)
                                      : qRgba(qRound(pr / a), qRound(pg / a), qRound(pb / a), qRound(a * 255)));
        }
    }
    QPixmap shown = QPixmap::fromImage(out);
    shown.setDevicePixelRatio(figure.devicePixelRatio());
    return shown;
}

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

void StudentFrame::forgetLesson()
{
    setStatus(None);
    omittedFromLecture = false;
    markSelected(this, false);
    if (nameLabel)
        markSelected(nameLabel, false);
    setGroup(-1);
}

void StudentFrame::enterMode(bool lecture)
{
    if (lecture) {
        setStatus(omittedFromLecture ? Omitted : None);
        omittedFromLecture = false;
    } else {
        if (status == Omitted)
            omittedFromLecture = true;
        setStatus(None);
    }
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
    if (groupIcon.isNull())
        return groupIcon;
    // Every press of Group shows each picture again: it is drawn once per
    // colour (painting the picture changes its cache key).
    if (shownGroupIconKey != groupIcon.cacheKey()) {
        const QPixmap figure = !isHalf ? groupIcon
                                       : groupIcon.scaled(qRound(groupIcon.width() / 2.0),
                                                          qRound(groupIcon.height() / 2.0),
                                                          Qt::IgnoreAspectRatio, Qt::FastTransformation);
        shownGroupIcon = withFigureRim(figure);
        shownGroupIconKey = groupIcon.cacheKey();
    }
    return shownGroupIcon;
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
