#include "forms/login/teacherchangeform.h"
#include "ui_teacherchangeform.h"

#include "console/mainwindow.h"
#include "datastore/welkodatabase.h"
#include "forms/dialogtemplate.h"
#include "ui_mainwindow.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>

#include <algorithm>

namespace {

template<typename T>
QList<T *> sortedFamily(const QWidget *form, const QString &pattern)
{
    QList<T *> members = form->findChildren<T *>(QRegularExpression(pattern));
    std::sort(members.begin(), members.end(),
              [](const T *a, const T *b) { return a->objectName() < b->objectName(); });
    return members;
}

// The sheet draws no line under the row marked last; it reads the property
// again only when the frame is polished anew.
void markLast(QWidget *frame, bool last)
{
    frame->setProperty("last", last);
    frame->style()->unpolish(frame);
    frame->style()->polish(frame);
}

} // namespace

TeacherChangeForm::TeacherChangeForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::TeacherChangeForm)
{
    ui->setupUi(this);
    DialogTemplate::apply(this, DialogTemplate::Look::DropDown);
}

TeacherChangeForm::~TeacherChangeForm()
{
    delete ui;
}

// Setting the checked state emits no click, so the button's own slot does not
// run again.
void TeacherChangeForm::setVisible(bool visible)
{
    if (MainWindow *window = MainWindow::instance)
        if (window->ui)
            window->ui->teacherChangeButton->setChecked(visible);
    QWidget::setVisible(visible);
}

void TeacherChangeForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (MainWindow *window = MainWindow::instance)
        refreshClasses(window->currentTeacherId());
}

void TeacherChangeForm::refreshClasses(int teacherid)
{
    const QList<QPushButton *> buttons = sortedFamily<QPushButton>(this, QStringLiteral("classLoginButton_*"));
    const QList<QFrame *> frames = sortedFamily<QFrame>(this, QStringLiteral("classFrame_*"));

    // A failed visit leaves the list short: the rows it did not reach stay hidden.
    QList<Class> classes;
    if (MainWindow *window = MainWindow::instance)
        window->db->forEachClass(teacherid, [&](const Class &c) { classes.append(c); });

    QFrame *lastShown = nullptr;
    for (int i = 0; i < buttons.size() && i < frames.size(); ++i) {
        QPushButton *button = buttons.at(i);
        QFrame *frame = frames.at(i);
        frame->hide();
        button->hide();
        if (i < classes.size()) {
            const Class &c = classes.at(i);
            // A name is shown as typed; "&" would otherwise make a shortcut.
            button->setText(QString(c.name).replace(QLatin1Char('&'), QLatin1String("&&")));
            button->disconnect();
            const int classid = c.id;
            connect(button, &QPushButton::clicked, this, [this, teacherid, classid] { classClicked(teacherid, classid); });
            button->show();
            frame->show();
            lastShown = frame;
        }
        markLast(frame, false);
    }
    if (lastShown)
        markLast(lastShown, true);

    // Rows hidden while the form itself is being shown do not tell the
    // layouts, which would keep the old height: the drop-down is sized
    // to the rows shown now.
    ui->classListFrame->layout()->invalidate();
    ui->classListFrame->updateGeometry();
    ui->outerFrame->updateGeometry();
    layout()->activate();
}

// Logging in to the class already shown logs in to it again. The
// station-assignment wizard may follow for a class without students.
void TeacherChangeForm::classClicked(int teacherid, int classid)
{
    MainWindow *window = MainWindow::instance;
    if (!window)
        return;
    window->loginAsTeacher(teacherid, classid, false);
    window->hidePopup(this);
}
