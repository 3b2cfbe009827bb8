// Performance mode, reached from practice through the performance button: a
// double click moves the whole class from off to listen to talk and back to
// off; a single click ends the performance.
#include "console/mainwindow.h"

#include "console/studentframe.h"
#include "ui_mainwindow.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace {

const char *const LastRelease = "lastPerformanceButtonRelease";

} // namespace

bool MainWindow::filterPerformanceButtonEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // The button never toggles itself: its checked state follows
        // performanceState alone.
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // A click takes the focus, and the keys that click a button would
        // then toggle it behind performanceState's back.
        const int key = static_cast<QKeyEvent *>(event)->key();
        return key == Qt::Key_Space || key == Qt::Key_Select;
    }
    case QEvent::MouseButtonRelease: {
        const quint64 timestamp = static_cast<QMouseEvent *>(event)->timestamp();
        // Unsigned on purpose: a clock that went backwards gives a huge gap,
        // never a double click.
        const quint64 elapsed = timestamp - property(LastRelease).toULongLong();
        if (elapsed <= StudentFrame::DoubleClickGapMs) {
            cyclePerformanceState();
            setProperty(LastRelease, quint64(0));
            performanceClickTimer.stop();
        } else {
            setProperty(LastRelease, timestamp);
            performanceClickTimer.start(StudentFrame::SingleClickDelayMs);
        }
        return true;
    }
    default:
        return false;
    }
}

void MainWindow::cyclePerformanceState()
{
    performanceClickTimer.stop();

    if (performanceState == 0 || performanceState == 1) {
        ++performanceState;
        ui->performanceButton->setChecked(true);
    } else {
        performanceState = 0;
        ui->performanceButton->setChecked(false);
    }

    const int status = performanceState == 1   ? StudentFrame::Listen
                       : performanceState == 2 ? StudentFrame::Talk
                                               : StudentFrame::None;
    const FrameListScope scope(*this);
    for (StudentFrame *f : visibleStudentFrames()) {
        f->iconLabel->setPixmap(f->defaultIcon);
        f->setSelected(false);
        f->setStatus(status);
    }

    mixStateChanged();
}

void MainWindow::endPerformance()
{
    ui->performanceButton->setChecked(false);
    performanceClickTimer.stop();
    if (performanceState != 0) {
        performanceState = 0;
        on_practiceModeButton_clicked();
    }
    mixStateChanged();
}
