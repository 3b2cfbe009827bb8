#pragma once

#include <QPointer>
#include <QWidget>

// The lesson a modal dialog's answer belongs to.
//
// The desktop's dialogs run an event loop of their own, and the heartbeat,
// the link and the transfer go on meanwhile: the teacher may be logged out
// when the unit falls silent, the unit's copy may replace the store, the form
// that asked may close. An answer that writes to the store is acted on only
// in the lesson it was asked in: no login or logout since (so the same
// teacher, still logged in, or still none), the same store connection, and
// the form that asked still open. Taken just before the dialog opens.
class LessonToken
{
public:
    explicit LessonToken(QWidget *asker);

    // Whether the answer may still be acted on. When it may not, says so in
    // one log line naming the answer, which the caller then drops.
    bool stillHolds(const char *answer) const;

    // The teacher logged in when the dialog opened; while the token holds,
    // still the one logged in.
    int teacherId() const { return teacher; }

private:
    QPointer<QWidget> asker;
    int teacher = 0;
    quint64 lesson = 0;
    quint64 connection = 0;
};
