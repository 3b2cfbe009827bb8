#pragma once

// A card that keeps, while hidden, what the teacher typed or chose in it.
// When the end of a lesson hides it (MainWindow::hideEveryPopup), it is put
// back as it first opened: what was left in it belonged to that lesson, and
// the next teacher's typing would be joined to it.
class LessonCard
{
public:
    virtual void startAfresh() = 0;

protected:
    ~LessonCard() = default;
};
