#pragma once

#include <QFrame>
#include <QPixmap>
#include <QTimer>

class QLabel;
class StudentBox;

// One student position of a station box: the whole station, or half a or b of
// a split one. It shows the person icon (in the group's colour while the
// student is in a group), the name and the status picture, and turns clicks,
// double clicks and long presses into the lab's actions.
class StudentFrame : public QFrame
{
    Q_OBJECT
    // Selected for a group action; the station box's style sheet paints it.
    // A declared property, so that the walks over every frame read it as a
    // plain member rather than looking a name up.
    Q_PROPERTY(bool selected MEMBER selectedMark)

public:
    enum Status { None = 0, Listen = 1, Talk = 2, Omitted = 3 };

    // A double click is two releases closer than this.
    static constexpr quint64 DoubleClickGapMs = 499;
    static constexpr int SingleClickDelayMs = 600;
    static constexpr int LongPressMs = 300;

    explicit StudentFrame(QWidget *parent = nullptr);
    ~StudentFrame() override;

    int studentId = 0;
    int stationNumber = 0;
    int group = -1;
    StudentBox *owner = nullptr;
    QPixmap defaultIcon;
    QPixmap groupIcon;
    int status = None;
    int subIndex = 0;
    QLabel *iconLabel = nullptr;
    QLabel *nameLabel = nullptr;
    QLabel *statusLabel = nullptr;
    bool isHalf = false;
    bool movable = false;
    bool selectedMark = false;
    QTimer pressTimer;
    QTimer clickTimer;

    // Takes the pictures the form gave the labels; called once by the box.
    void initIcons();
    void setStatus(int s);
    void setSelected(bool on);
    void setGroup(int g);
    // Forgets what a lesson left on this position: its status, that its
    // student was left out of the lecture before, its selection for a group
    // action and its group. The one road for every end of what the frame
    // showed (another class, a change between whole and split stations, a
    // room plan cleared); the footer is the caller's.
    void forgetLesson();
    // The lab's mode changes: back in a lecture, a student left out of the
    // one before practice or group work is left out again; leaving a
    // lecture, the frame remembers whether its student was.
    void enterMode(bool lecture);
    // Left out of the last lecture, to be left out again in the next.
    bool wasOmitted() const { return omittedFromLecture; }
    void colorize(const QColor &color);
    void propagateStatus();
    void onDoubleClick();

    // The group picture as the icon label shows it: half size for a half,
    // with the rim of withFigureRim.
    QPixmap groupIconForLabel() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool omittedFromLecture = false;
    mutable QPixmap shownGroupIcon;
    mutable qint64 shownGroupIconKey = 0;

    void onLongPress();
    void onSingleClick();
    void handleRelease(quint64 timestamp);

    // Where the press that may start a drag of a movable tile was, on the
    // screen (the frame moves with the tile), and whether the pointer has
    // since gone past the drag distance.
    QPointF pressScreenPos;
    bool dragged = false;
};

// The status pictures of StudentFrame::setStatus, by status 0..3; null for
// any other value.
QPixmap statusPicture(int status);

// A group's figure as a tile shows it: the same size, its edge drawn in the
// status ink and a white halo round it, so that every group colour stands out
// from white, calling and selected tiles.
QPixmap withFigureRim(const QPixmap &figure);
