#pragma once

#include <QPoint>
#include <QPointF>
#include <QWidget>

namespace Ui {
class StudentBox;
}
class QLineEdit;
class QMouseEvent;

// The tile of one station on the room plan. It holds three student frames
// (whole station, half a, half b) of which its page shows one or two, carries
// the station's online and call marks, offers name edits while the teacher
// assigns stations, and can be dragged while the room is being laid out.
class StudentBox : public QWidget
{
    Q_OBJECT

public:
    StudentBox(int stationId, QWidget *parent = nullptr);
    ~StudentBox() override;

    Ui::StudentBox *ui = nullptr;
    int stationId = 0;
    int stationNumber = 0;
    bool split = false;
    bool movable = false;
    QPointF pressPos;
    QPoint pressWidgetPos;

    // Shows the station as one whole station or as two halves; a change
    // between the two forgets the lesson's marks of all three positions,
    // which are different students.
    void setSplit(bool value);
    // Each of its three positions forgets what the lesson left on it
    // (StudentFrame::forgetLesson).
    void forgetLesson();
    bool isMovable() const { return movable; }
    void savePosition();
    // Sets a look property on every frame that shows the station's state and
    // repaints them; "greenStatus" is the online mark, "yellowStatus" a call.
    void setStatusProperty(const char *name, bool value);

    // The tile's name edits, in the order Return walks them.
    QList<QLineEdit *> nameEdits() const;

public slots:
    void setMovable(bool value);
    void setStationAssignmentMode(bool mode);

private slots:
    void on_studentNameEdit_returnPressed();
    void on_studentNameEditSplit_0_returnPressed();
    void on_studentNameEditSplit_1_returnPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void focusNextNameEdit();
    void dragTo(const QPointF &local);
    void dropped();
};

// Selects the whole text of a line edit when it gets the focus, so a name
// typed next replaces the one shown.
class FocusEventFilter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
