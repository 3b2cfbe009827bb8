#include "labcontrol/mixmaster.h"

#include <QLoggingCategory>

#include <cstring>

const QString music = QStringLiteral("music");
const QString language = QStringLiteral("language");

namespace {

// Per-element lines are frequent; qCDebug tests the category before it
// formats anything, so with debug output off they cost a flag check.
Q_LOGGING_CATEGORY(lcMix, "console.mix")

constexpr int TeacherRow = 32;
constexpr int TeacherSource0 = 64;
constexpr int TeacherSource1 = 65;
constexpr int LastSource = 65;
constexpr int Omitted = 3;
constexpr int Talk = 2;
constexpr int Listen = 1;

// The status of the position the element stands for.
int statusOf(const StudentState &e)
{
    switch (e.subIndex) {
    case 1:
        return e.stateA;
    case 2:
        return e.stateB;
    default:
        return e.state;
    }
}

bool validStation(const StudentState &e)
{
    return e.station >= 1 && e.station <= 32;
}

QString binary32(quint32 v)
{
    return QStringLiteral("%1").arg(v, 32, 2, QLatin1Char('0'));
}

} // namespace

MIX_MASTER_INTF::~MIX_MASTER_INTF() = default;

MIX_MASTER::MIX_MASTER()
{
    clearAll();
}

MIX_MASTER::~MIX_MASTER() = default;

void MIX_MASTER::setSource(Matrix &m, int row, int source, bool on)
{
    if (source < 0 || source > LastSource || row < 0 || row > TeacherRow)
        return;
    BeU32 &word = m[row][source / 32];
    const quint32 bit = 1u << (source % 32);
    word = on ? (quint32(word) | bit) : (quint32(word) & ~bit);
}

void MIX_MASTER::clearAll()
{
    teacherTalk = 0;
    std::memset(static_cast<void *>(routingA), 0, sizeof(routingA));
    std::memset(static_cast<void *>(routingB), 0, sizeof(routingB));
    micMask0 = 0;
    micMask1 = 0;
}

void MIX_MASTER::teacherHearsItself()
{
    setSource(routingA, TeacherRow, TeacherSource0, true);
    setSource(routingB, TeacherRow, TeacherSource1, true);
}

void MIX_MASTER::setMic0(int i, bool on)
{
    qCDebug(lcMix).nospace().noquote() << "enable mic 0: " << (on ? "true" : "false") << ", student: " << i;
    const quint32 bit = 1u << i;
    micMask0 = on ? (quint32(micMask0) | bit) : (quint32(micMask0) & ~bit);
}

void MIX_MASTER::setMic1(int i, bool on)
{
    qCDebug(lcMix).nospace().noquote() << "enable mic 1: " << (on ? "true" : "false") << ", student: " << i;
    const quint32 bit = 1u << i;
    micMask1 = on ? (quint32(micMask1) | bit) : (quint32(micMask1) & ~bit);
}

void MIX_MASTER::setBothMics(int i)
{
    setMic0(i, true);
    setMic1(i, true);
}

void MIX_MASTER::routeTeacherTo(const StudentState &e)
{
    const int i = e.station - 1;
    switch (e.subIndex) {
    case 0:
        setSource(routingA, i, TeacherSource0, true);
        setSource(routingB, i, TeacherSource1, true);
        break;
    case 1:
        setSource(routingA, i, TeacherSource0, true);
        setSource(routingA, i, TeacherSource1, true);
        break;
    case 2:
        setSource(routingB, i, TeacherSource0, true);
        setSource(routingB, i, TeacherSource1, true);
        break;
    default:
        break;
    }
}

void MIX_MASTER::adjustAudioMode(bool loggedOutFlag, const StudentStateList &students, int mode,
                                 bool studentInstruments, bool allCall)
{
    if (loggedOutFlag)
        mode = LoggedOutMode;
    qCDebug(lcMix).nospace() << "Adjusted audio mode: " << mode;

    clearAll();
    teacherHearsItself();

    for (const StudentState &e : students) {
        qCDebug(lcMix).nospace() << "Student: " << e.station << ", S: " << e.subIndex << ", H: " << e.state
                                 << ", 0: " << e.stateA << ", 1: " << e.stateB << ", G: " << e.group;
        // A station number outside 1..32 would address rows past the
        // matrices and bits past the masks: such an element takes no part.
        if (!validStation(e)) {
            qCWarning(lcMix).nospace() << "skipping student with station out of range: " << e.station;
            continue;
        }
        switch (mode) {
        case LectureMode:
            lecture(e, students, studentInstruments);
            break;
        case PracticeMode:
            practice(e, allCall);
            break;
        case GroupMode:
            practice(e, allCall);
            if (!allCall)
                groupLinks(e, students);
            break;
        case PerformanceMode:
            performance(e, allCall);
            break;
        case LoggedOutMode:
            loggedOut(e);
            break;
        default:
            qCDebug(lcMix).nospace() << "unexpected audio mode encountered: " << mode;
            break;
        }
    }

    qCDebug(lcMix).nospace().noquote() << "       : " << binary32(micMask0) << ",  " << binary32(micMask1);
}

void MIX_MASTER::lecture(const StudentState &e, const StudentStateList &all, bool studentInstruments)
{
    const int i = e.station - 1;
    const int s = statusOf(e);
    const bool heard = s != Omitted;
    const bool hearsSelf = s == Omitted || studentInstruments;
    const bool listens = s == Listen || s == Talk;
    const bool talks = s == Talk;

    teacherTalk = 1;
    switch (e.subIndex) {
    case 0:
        if (talks)
            setBothMics(i);
        setSource(routingA, i, TeacherSource0, heard);
        setSource(routingB, i, TeacherSource1, heard);
        setSource(routingA, i, 2 * i, hearsSelf);
        setSource(routingB, i, 2 * i + 1, hearsSelf);
        setSource(routingA, TeacherRow, 2 * i, listens);
        setSource(routingB, TeacherRow, 2 * i + 1, listens);
        if (talks) {
            // Everyone not omitted hears the talker, the talker too.
            for (const StudentState &m : all) {
                if (!validStation(m) || statusOf(m) == Omitted)
                    continue;
                setSource(routingA, m.station - 1, 2 * i, true);
                setSource(routingB, m.station - 1, 2 * i + 1, true);
            }
        }
        break;
    case 1:
    case 2: {
        // Position a lives on channel 0 (matrix A, source 2i), position b on
        // channel 1 (matrix B, source 2i+1).
        const bool a = e.subIndex == 1;
        Matrix &own = a ? routingA : routingB;
        const int source = a ? 2 * i : 2 * i + 1;
        if (a)
            setMic0(i, talks);
        else
            setMic1(i, talks);
        setSource(own, i, TeacherSource0, heard);
        setSource(own, i, TeacherSource1, heard);
        setSource(own, i, source, hearsSelf);
        setSource(routingA, TeacherRow, source, listens);
        setSource(routingB, TeacherRow, source, listens);
        if (talks) {
            for (const StudentState &m : all) {
                if (!validStation(m))
                    continue;
                if (m.subIndex == 1 && m.stateA != Omitted)
                    setSource(routingA, m.station - 1, source, true);
                else if (m.subIndex == 2 && m.stateB != Omitted)
                    setSource(routingB, m.station - 1, source, true);
            }
        }
        break;
    }
    default:
        break;
    }
}

void MIX_MASTER::practice(const StudentState &e, bool allCall)
{
    const int i = e.station - 1;
    const int s = statusOf(e);
    const bool listens = s == Listen || s == Talk;
    const bool talks = s == Talk;

    if (talks)
        teacherTalk = 1;
    if (allCall) {
        teacherTalk = 1;
        routeTeacherTo(e);
        return;
    }
    switch (e.subIndex) {
    case 0:
        if (talks)
            setBothMics(i);
        setSource(routingA, i, 2 * i, true);
        setSource(routingB, i, 2 * i + 1, true);
        setSource(routingA, TeacherRow, 2 * i, listens);
        setSource(routingB, TeacherRow, 2 * i + 1, listens);
        setSource(routingA, i, TeacherSource0, talks);
        setSource(routingB, i, TeacherSource1, talks);
        break;
    case 1:
    case 2: {
        const bool a = e.subIndex == 1;
        Matrix &own = a ? routingA : routingB;
        const int source = a ? 2 * i : 2 * i + 1;
        if (a)
            setMic0(i, talks);
        else
            setMic1(i, talks);
        setSource(own, i, source, true);
        setSource(routingA, TeacherRow, source, listens);
        setSource(routingB, TeacherRow, source, listens);
        setSource(own, i, TeacherSource0, talks);
        setSource(own, i, TeacherSource1, talks);
        break;
    }
    default:
        break;
    }
}

void MIX_MASTER::groupLinks(const StudentState &e, const StudentStateList &all)
{
    if (e.group == -1 || e.subIndex < 0 || e.subIndex > 2)
        return;
    const int i = e.station - 1;
    for (const StudentState &m : all) {
        if (!validStation(m))
            continue;
        const int mi = m.station - 1;
        const bool same = m.group == e.group;
        switch (e.subIndex) {
        case 0:
            setBothMics(i);
            setSource(routingA, i, 2 * mi, same);
            setSource(routingB, i, 2 * mi + 1, same);
            break;
        case 1:
            setMic0(i, true);
            setSource(routingA, i, m.subIndex == 2 ? 2 * mi + 1 : 2 * mi, same);
            break;
        case 2:
            setMic1(i, true);
            setSource(routingB, i, m.subIndex == 2 ? 2 * mi + 1 : 2 * mi, same);
            break;
        }
    }
}

void MIX_MASTER::performance(const StudentState &e, bool allCall)
{
    const int i = e.station - 1;
    const int s = statusOf(e);
    const bool listens = s == Listen || s == Talk;
    const bool talks = s == Talk;

    teacherTalk = 1;
    if (allCall) {
        routeTeacherTo(e);
        return;
    }
    switch (e.subIndex) {
    case 0:
        if (talks)
            setBothMics(i);
        setSource(routingA, i, 2 * i, true);
        setSource(routingB, i, 2 * i + 1, true);
        setSource(routingA, TeacherRow, 2 * i, listens);
        setSource(routingB, TeacherRow, 2 * i + 1, listens);
        setSource(routingA, i, TeacherSource0, listens);
        setSource(routingB, i, TeacherSource1, listens);
        break;
    case 1:
    case 2: {
        const bool a = e.subIndex == 1;
        Matrix &own = a ? routingA : routingB;
        const int source = a ? 2 * i : 2 * i + 1;
        if (a)
            setMic0(i, talks);
        else
            setMic1(i, talks);
        setSource(own, i, source, true);
        setSource(routingA, TeacherRow, source, listens);
        setSource(routingB, TeacherRow, source, listens);
        setSource(own, i, TeacherSource0, listens);
        setSource(own, i, TeacherSource1, listens);
        break;
    }
    default:
        break;
    }
}

void MIX_MASTER::loggedOut(const StudentState &e)
{
    const int i = e.station - 1;
    switch (e.subIndex) {
    case 0:
        setSource(routingA, i, 2 * i, true);
        setSource(routingB, i, 2 * i + 1, true);
        setSource(routingA, TeacherRow, 2 * i, false);
        setSource(routingB, TeacherRow, 2 * i + 1, false);
        setSource(routingA, i, TeacherSource0, false);
        setSource(routingB, i, TeacherSource1, false);
        break;
    case 1:
    case 2: {
        const bool a = e.subIndex == 1;
        Matrix &own = a ? routingA : routingB;
        const int source = a ? 2 * i : 2 * i + 1;
        setSource(own, i, source, true);
        setSource(routingA, TeacherRow, source, false);
        setSource(routingB, TeacherRow, source, false);
        setSource(own, i, TeacherSource0, false);
        setSource(own, i, TeacherSource1, false);
        break;
    }
    default:
        break;
    }
}

void MIX_MASTER::writeState(StatePacket &packet) const
{
    packet.teacherTalk = teacherTalk;
    packet.micMask0 = micMask0;
    packet.micMask1 = micMask1;
    std::memcpy(static_cast<void *>(packet.routingA), routingA, sizeof(routingA));
    std::memcpy(static_cast<void *>(packet.routingB), routingB, sizeof(routingB));
}
