#include "console/studentbox.h"

#include "console/mainwindow.h"
#include "console/roomgeometry.h"
#include "console/studentframe.h"
#include "datastore/welkodatabase.h"
#include "ui_studentbox.h"

#include <QDebug>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>

StudentBox::StudentBox(int stationId, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::StudentBox)
    , stationId(stationId)
{
    ui->setupUi(this);

    ui->deleteButtonSplit->hide();
    ui->portNumber->hide();
    ui->portNumberSplit_0->hide();
    ui->portNumberSplit_1->hide();

    for (QWidget *w : {static_cast<QWidget *>(ui->headphoneLabel),
                       static_cast<QWidget *>(ui->headphoneLabelSplit_0),
                       static_cast<QWidget *>(ui->headphoneLabelSplit_1),
                       static_cast<QWidget *>(ui->studentFrame),
                       static_cast<QWidget *>(ui->studentFrameSplit),
                       static_cast<QWidget *>(ui->studentBoxFrameSplit_0),
                       static_cast<QWidget *>(ui->studentBoxFrameSplit_1)})
        w->installEventFilter(this);

    // One filter per box for the rest of the run, like the box itself.
    ui->studentNameEdit->installEventFilter(new FocusEventFilter(this));

    struct Role
    {
        StudentFrame *frame;
        bool half;
        QLabel *icon, *name, *status;
    };
    const Role roles[] = {
        {ui->studentFrame, false, ui->studentIcon, ui->studentNameLabel, ui->headphoneLabel},
        {ui->studentBoxFrameSplit_0, true, ui->studentIconSplit_0, ui->studentNameLabelSplit_0,
         ui->headphoneLabelSplit_0},
        {ui->studentBoxFrameSplit_1, true, ui->studentIconSplit_1, ui->studentNameLabelSplit_1,
         ui->headphoneLabelSplit_1},
    };
    for (const Role &r : roles) {
        r.frame->owner = this;
        r.frame->isHalf = r.half;
        r.frame->iconLabel = r.icon;
        r.frame->nameLabel = r.name;
        r.frame->statusLabel = r.status;
    }
    for (const Role &r : roles)
        r.frame->initIcons();
    ui->studentFrame->subIndex = 0;
    ui->studentBoxFrameSplit_0->subIndex = 1;
    ui->studentBoxFrameSplit_1->subIndex = 2;

    connect(ui->studentNameEdit, &QLineEdit::textChanged, ui->studentNameLabel, &QLabel::setText);
    connect(ui->studentNameEditSplit_0, &QLineEdit::textChanged, ui->studentNameLabelSplit_0,
            &QLabel::setText);
    connect(ui->studentNameEditSplit_1, &QLineEdit::textChanged, ui->studentNameLabelSplit_1,
            &QLabel::setText);

    ui->studentNameEdit->setAttribute(Qt::WA_MacShowFocusRect, false);

    // The whole station's status picture lies over its frame without being
    // inside it; a click on the picture is a click on the student.
    ui->headphoneLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
}

StudentBox::~StudentBox()
{
    delete ui;
}

void StudentBox::setSplit(bool value)
{
    // The whole station and its two positions are different students: the
    // frames put out of sight would otherwise bring their status, omission,
    // selection or group back when the box changes again.
    if (value != split)
        forgetLesson();
    ui->stackedWidget->setCurrentWidget(value ? ui->playPageSplit : ui->playPage);
    split = value;
}

void StudentBox::forgetLesson()
{
    for (StudentFrame *f : {ui->studentFrame, ui->studentBoxFrameSplit_0, ui->studentBoxFrameSplit_1})
        f->forgetLesson();
}

void StudentBox::setMovable(bool value)
{
    movable = value;
    ui->studentFrame->movable = value;
    ui->studentBoxFrameSplit_0->movable = value;
    ui->studentBoxFrameSplit_1->movable = value;
}

void StudentBox::setStationAssignmentMode(bool mode)
{
    ui->stackedWidget->setCurrentWidget(mode ? ui->setupPage : ui->playPage);
}

void StudentBox::savePosition()
{
    if (MainWindow *w = MainWindow::instance)
        w->db->updateStationCoordinates(stationId, x(), y());
}

void StudentBox::setStatusProperty(const char *name, bool value)
{
    for (QWidget *f : {static_cast<QWidget *>(ui->studentFrame),
                       static_cast<QWidget *>(ui->studentBoxFrameSplit_0),
                       static_cast<QWidget *>(ui->studentBoxFrameSplit_1),
                       static_cast<QWidget *>(ui->studentBoxFrameSetup),
                       static_cast<QWidget *>(ui->studentBoxFrameSetupSplit_0),
                       static_cast<QWidget *>(ui->studentBoxFrameSetupSplit_1)}) {
        // Working the style sheet out again is what a mark costs, and every
        // login and log out clears the marks of every box: a frame that
        // holds the value already keeps its look.
        if (f->property(name) == QVariant(value))
            continue;
        f->setProperty(name, value);
        f->style()->unpolish(f);
        f->style()->polish(f);
    }
    if (MainWindow *w = MainWindow::instance)
        w->updateClearCallsButton();
}

QList<QLineEdit *> StudentBox::nameEdits() const
{
    if (split)
        return {ui->studentNameEditSplit_0, ui->studentNameEditSplit_1};
    return {ui->studentNameEdit};
}

void StudentBox::on_studentNameEdit_returnPressed()
{
    focusNextNameEdit();
}

void StudentBox::on_studentNameEditSplit_0_returnPressed()
{
    focusNextNameEdit();
}

void StudentBox::on_studentNameEditSplit_1_returnPressed()
{
    focusNextNameEdit();
}

void StudentBox::focusNextNameEdit()
{
    MainWindow *w = MainWindow::instance;
    if (!w)
        return;
    QList<QLineEdit *> edits;
    for (StudentBox *box : w->visibleStationBoxes())
        edits += box->nameEdits();
    const int i = edits.indexOf(qobject_cast<QLineEdit *>(sender()));
    if (i >= 0 && i + 1 < edits.size())
        edits[i + 1]->setFocus(Qt::OtherFocusReason);
}

bool StudentBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Gesture || event->type() == QEvent::GestureOverride)
        qDebug() << event;

    if (!movable || (watched != ui->studentFrame && watched != ui->studentFrameSplit))
        return false;

    switch (event->type()) {
    case QEvent::MouseButtonPress:
        pressPos = static_cast<QMouseEvent *>(event)->localPos();
        pressWidgetPos = pos();
        raise();
        break;
    case QEvent::MouseMove:
        dragTo(static_cast<QMouseEvent *>(event)->localPos());
        break;
    case QEvent::MouseButtonRelease:
        dropped();
        break;
    default:
        break;
    }
    return false;
}

void StudentBox::mouseMoveEvent(QMouseEvent *)
{
    // Drags are followed through the frames' events only.
}

void StudentBox::dragTo(const QPointF &local)
{
    const QWidget *room = parentWidget();
    if (!room)
        return;
    if (const auto target = RoomGeometry::dragTarget(pos(), local, pressPos, size(), room->size()))
        move(*target);
}

void StudentBox::dropped()
{
    // Tiles may overlap in part; only one lying exactly on another would hide
    // it, so that drop is refused. Every tile is a child of the room.
    const QWidget *room = parentWidget();
    if (!room)
        return;
    for (const StudentBox *other : room->findChildren<StudentBox *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (other != this && !other->isHidden() && other->geometry() == geometry()) {
            move(pressWidgetPos);
            return;
        }
    }
}

bool FocusEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn)
        if (auto *edit = qobject_cast<QLineEdit *>(watched))
            edit->selectAll();
    return false;
}
