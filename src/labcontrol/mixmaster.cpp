#include "labcontrol/mixmaster.h"

#include <QLoggingCategory>
#include <QtAlgorithms>

#include <cstring>

const QString music = QStringLiteral("music");
const QString language = QStringLiteral("language");

namespace {

// Per-element lines are frequent: with debug output off they cost one check
// per mix (Pass::verbose) and nothing per element.
Q_LOGGING_CATEGORY(lcMix, "console.mix")

constexpr int TeacherRow = 32;
constexpr int TeacherSource0 = 64;
constexpr int TeacherSource1 = 65;
constexpr int LastSource = 65;
constexpr int Listen = 1;
constexpr int Talk = 2;
constexpr int Omitted = 3;

static_assert(sizeof(BeU32) == 4, "a routing word is four bytes");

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

// Bit b of a big-endian word lives in byte 3 - b/8 of it, so changing one bit
// of the stored word is a change of one byte, with no conversion of the rest.
void setWordBit(BeU32 &word, unsigned b, bool on)
{
    quint8 &byte = reinterpret_cast<quint8 *>(&word)[3 - b / 8];
    const quint8 mask = quint8(1u << (b % 8));
    byte = on ? quint8(byte | mask) : quint8(byte & ~mask);
}

// Source x of a routing row: bit x mod 32 of word x div 32.
void setRowBit(BeU32 *row, unsigned source, bool on)
{
    setWordBit(row[source / 32], source % 32, on);
}

// Sources 0..63 of a row as one integer, source x at bit x.
quint64 lowSources(const BeU32 *row)
{
    return quint64(quint32(row[0])) | (quint64(quint32(row[1])) << 32);
}

void setLowSources(BeU32 *row, quint64 v)
{
    row[0] = quint32(v);
    row[1] = quint32(v >> 32);
}

// Station mask (bit m = station m+1) to the sources of channel 0 of those
// stations: bit m goes to bit 2m.
quint64 channel0Sources(quint32 stations)
{
    quint64 x = stations;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
    x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | (x << 2)) & 0x3333333333333333ull;
    x = (x | (x << 1)) & 0x5555555555555555ull;
    return x;
}

QString binary32(quint32 v)
{
    return QStringLiteral("%1").arg(v, 32, 2, QLatin1Char('0'));
}

// The lines themselves, kept out of line so the rules stay small.
Q_NEVER_INLINE void logMic(int channel, bool on, int i)
{
    qCDebug(lcMix).nospace().noquote() << "enable mic " << channel << ": " << (on ? "true" : "false")
                                       << ", student: " << i;
}

Q_NEVER_INLINE void logElement(const StudentState &e)
{
    qCDebug(lcMix).nospace() << "Student: " << e.station << ", S: " << e.subIndex << ", H: " << e.state
                             << ", 0: " << e.stateA << ", 1: " << e.stateB << ", G: " << e.group;
}

template <typename F>
void forEachBit(quint32 mask, F f)
{
    while (mask) {
        const int m = int(qCountTrailingZeroBits(mask));
        mask &= mask - 1;
        f(m);
    }
}

} // namespace

struct MIX_MASTER::Pass
{
    MIX_MASTER &mx;
    const StudentStateList &list;
    const bool verbose;
    const bool studentInstruments;
    const bool allCall;

    // Lecture: which rows a talker reaches (bit m = row m). A whole-station
    // talker reaches every element not omitted by its own status; a talking
    // half reaches the halves a and b that are not omitted.
    quint32 reachedByWhole = 0;
    quint32 reachedOnA = 0;
    quint32 reachedOnB = 0;
    // The talker loops only ever set bits. Outside a talker's own station
    // nothing else in a lecture writes those bits (an element writes only its
    // own row, the teacher's row and sources 64/65), so there the order of
    // writes cannot matter and the bits are set for all talkers at once in
    // finishLecture. Bits in the talker's own row are set in place.
    quint64 wholeTalkerSources = 0; // source 2i of each whole-station talker
    quint64 halfTalkerSources = 0;  // the own source of each talking half

    // Group work: the group loop of an element writes one bit per member, so
    // where members share a bit the last one decides. Recorded here once per
    // list: which bits the members write, and which of them the last writer
    // writes for each group. By station for whole stations (sources 2m and
    // 2m+1), by source for halves (2m for a member that is not position b,
    // 2m+1 for position b).
    struct GroupBits
    {
        qint32 group;
        quint32 stations;
        quint64 sources;
    };
    quint32 memberStations = 0;
    quint64 memberSources = 0;
    GroupBits groupBits[32];            // groups 0..31
    GroupBits otherGroupBits[32 + 64];  // any other number, one per bit at most
    int otherGroupCount = 0;

    Pass(MIX_MASTER &m, const StudentStateList &l, bool instruments, bool all)
        : mx(m)
        , list(l)
        , verbose(lcMix().isDebugEnabled())
        , studentInstruments(instruments)
        , allCall(all)
    {
    }

    void prepareLecture()
    {
        for (const StudentState &m : list) {
            if (!validStation(m))
                continue;
            const quint32 bit = 1u << (m.station - 1);
            if (statusOf(m) != Omitted)
                reachedByWhole |= bit;
            if (m.subIndex == 1 && m.stateA != Omitted)
                reachedOnA |= bit;
            else if (m.subIndex == 2 && m.stateB != Omitted)
                reachedOnB |= bit;
        }
    }

    void finishLecture()
    {
        const quint64 wholeA = wholeTalkerSources, wholeB = wholeTalkerSources << 1;
        forEachBit(reachedByWhole, [&](int m) {
            const quint64 ownStation = quint64(3) << (2 * m);
            setLowSources(mx.routingA[m], lowSources(mx.routingA[m]) | (wholeA & ~ownStation));
            setLowSources(mx.routingB[m], lowSources(mx.routingB[m]) | (wholeB & ~ownStation));
        });
        forEachBit(reachedOnA, [&](int m) {
            const quint64 ownStation = quint64(3) << (2 * m);
            setLowSources(mx.routingA[m], lowSources(mx.routingA[m]) | (halfTalkerSources & ~ownStation));
        });
        forEachBit(reachedOnB, [&](int m) {
            const quint64 ownStation = quint64(3) << (2 * m);
            setLowSources(mx.routingB[m], lowSources(mx.routingB[m]) | (halfTalkerSources & ~ownStation));
        });
    }

    GroupBits *bitsOfGroup(qint32 g, bool add)
    {
        if (g >= 0 && g < 32)
            return &groupBits[g];
        for (int k = 0; k < otherGroupCount; ++k)
            if (otherGroupBits[k].group == g)
                return &otherGroupBits[k];
        if (!add)
            return nullptr;
        otherGroupBits[otherGroupCount] = {g, 0, 0};
        return &otherGroupBits[otherGroupCount++];
    }

    void prepareGroups()
    {
        qint32 lastGroupOfStation[32];
        qint32 lastGroupOfSource[64];
        for (const StudentState &m : list) {
            if (!validStation(m))
                continue;
            const int mi = m.station - 1;
            memberStations |= 1u << mi;
            lastGroupOfStation[mi] = m.group;
            const int x = m.subIndex == 2 ? 2 * mi + 1 : 2 * mi;
            memberSources |= quint64(1) << x;
            lastGroupOfSource[x] = m.group;
        }
        for (int g = 0; g < 32; ++g)
            groupBits[g] = {g, 0, 0};
        forEachBit(memberStations, [&](int mi) {
            if (lastGroupOfStation[mi] != -1)
                bitsOfGroup(lastGroupOfStation[mi], true)->stations |= 1u << mi;
        });
        for (quint64 rest = memberSources; rest; rest &= rest - 1) {
            const int x = int(qCountTrailingZeroBits(rest));
            if (lastGroupOfSource[x] != -1)
                bitsOfGroup(lastGroupOfSource[x], true)->sources |= quint64(1) << x;
        }
    }

    // ---- the internal operations ------------------------------------------

    static void setSource(Matrix &m, int row, int source, bool on)
    {
        if (source < 0 || source > LastSource || row < 0 || row > TeacherRow)
            return;
        setRowBit(m[row], unsigned(source), on);
    }

    void clearAll()
    {
        mx.teacherTalk = 0;
        std::memset(static_cast<void *>(mx.routingA), 0, sizeof(mx.routingA));
        std::memset(static_cast<void *>(mx.routingB), 0, sizeof(mx.routingB));
        mx.micMask0 = 0;
        mx.micMask1 = 0;
    }

    void teacherHearsItself()
    {
        setSource(mx.routingA, TeacherRow, TeacherSource0, true);
        setSource(mx.routingB, TeacherRow, TeacherSource1, true);
    }

    void setMic0(int i, bool on)
    {
        if (verbose)
            logMic(0, on, i);
        setWordBit(mx.micMask0, i, on);
    }

    void setMic1(int i, bool on)
    {
        if (verbose)
            logMic(1, on, i);
        setWordBit(mx.micMask1, i, on);
    }

    void setBothMics(int i)
    {
        setMic0(i, true);
        setMic1(i, true);
    }

    // Position a of a split station lives on channel 0 (matrix A, source 2i,
    // microphone 0), position b on channel 1 (matrix B, source 2i+1,
    // microphone 1).
    void setHalfMic(bool a, int i, bool on)
    {
        if (a)
            setMic0(i, on);
        else
            setMic1(i, on);
    }

    void routeTeacherTo(const StudentState &e)
    {
        const int i = e.station - 1;
        switch (e.subIndex) {
        case 0:
            setSource(mx.routingA, i, TeacherSource0, true);
            setSource(mx.routingB, i, TeacherSource1, true);
            break;
        case 1:
            setSource(mx.routingA, i, TeacherSource0, true);
            setSource(mx.routingA, i, TeacherSource1, true);
            break;
        case 2:
            setSource(mx.routingB, i, TeacherSource0, true);
            setSource(mx.routingB, i, TeacherSource1, true);
            break;
        default:
            break;
        }
    }

    // ---- the modes, one element at a time ----------------------------------

    void lecture(const StudentState &e)
    {
        const int i = e.station - 1;
        const int s = statusOf(e);
        const bool heard = s != Omitted;
        const bool hearsSelf = s == Omitted || studentInstruments;
        const bool listens = s == Listen || s == Talk;
        const bool talks = s == Talk;

        mx.teacherTalk = 1;
        switch (e.subIndex) {
        case 0:
            if (talks)
                setBothMics(i);
            setSource(mx.routingA, i, TeacherSource0, heard);
            setSource(mx.routingB, i, TeacherSource1, heard);
            setSource(mx.routingA, i, 2 * i, hearsSelf);
            setSource(mx.routingB, i, 2 * i + 1, hearsSelf);
            setSource(mx.routingA, TeacherRow, 2 * i, listens);
            setSource(mx.routingB, TeacherRow, 2 * i + 1, listens);
            if (talks) {
                // Everyone not omitted hears the talker, the talker too
                // (other rows in finishLecture).
                wholeTalkerSources |= quint64(1) << (2 * i);
                if (reachedByWhole & (1u << i)) {
                    setRowBit(mx.routingA[i], 2 * i, true);
                    setRowBit(mx.routingB[i], 2 * i + 1, true);
                }
            }
            break;
        case 1:
        case 2: {
            const bool a = e.subIndex == 1;
            Matrix &own = a ? mx.routingA : mx.routingB;
            const int source = a ? 2 * i : 2 * i + 1;
            setHalfMic(a, i, talks);
            setSource(own, i, TeacherSource0, heard);
            setSource(own, i, TeacherSource1, heard);
            setSource(own, i, source, hearsSelf);
            setSource(mx.routingA, TeacherRow, source, listens);
            setSource(mx.routingB, TeacherRow, source, listens);
            if (talks) {
                halfTalkerSources |= quint64(1) << source;
                if (reachedOnA & (1u << i))
                    setRowBit(mx.routingA[i], source, true);
                if (reachedOnB & (1u << i))
                    setRowBit(mx.routingB[i], source, true);
            }
            break;
        }
        default:
            break;
        }
    }

    // Practice, performance and the logged-out console route a position
    // alike: it hears itself, the teacher hears it when heardByTeacher, it
    // hears the teacher when hearsTeacher, and with MicFollowsTalk its
    // microphone is on while it talks (logged out, the microphones stay as
    // cleared, unwritten).
    enum MicWrite { MicFollowsTalk, MicUntouched };

    void routeOwnPosition(const StudentState &e, bool heardByTeacher, bool hearsTeacher, bool talks, MicWrite mic)
    {
        const int i = e.station - 1;
        switch (e.subIndex) {
        case 0:
            if (mic == MicFollowsTalk && talks)
                setBothMics(i);
            setSource(mx.routingA, i, 2 * i, true);
            setSource(mx.routingB, i, 2 * i + 1, true);
            setSource(mx.routingA, TeacherRow, 2 * i, heardByTeacher);
            setSource(mx.routingB, TeacherRow, 2 * i + 1, heardByTeacher);
            setSource(mx.routingA, i, TeacherSource0, hearsTeacher);
            setSource(mx.routingB, i, TeacherSource1, hearsTeacher);
            break;
        case 1:
        case 2: {
            const bool a = e.subIndex == 1;
            Matrix &own = a ? mx.routingA : mx.routingB;
            const int source = a ? 2 * i : 2 * i + 1;
            if (mic == MicFollowsTalk)
                setHalfMic(a, i, talks);
            setSource(own, i, source, true);
            setSource(mx.routingA, TeacherRow, source, heardByTeacher);
            setSource(mx.routingB, TeacherRow, source, heardByTeacher);
            setSource(own, i, TeacherSource0, hearsTeacher);
            setSource(own, i, TeacherSource1, hearsTeacher);
            break;
        }
        default:
            break;
        }
    }

    // Practice, and the first part of group work: the teacher hears whoever
    // listens or talks, and only a talker hears the teacher.
    void practice(const StudentState &e)
    {
        const int s = statusOf(e);
        const bool listens = s == Listen || s == Talk;
        const bool talks = s == Talk;

        if (talks)
            mx.teacherTalk = 1;
        if (allCall) {
            mx.teacherTalk = 1;
            routeTeacherTo(e);
            return;
        }
        routeOwnPosition(e, listens, talks, talks, MicFollowsTalk);
    }

    // After the practice steps: the element hears every member of its group
    // and no other member, and its microphone is live. Member by member this
    // is one microphone write and one bit per member; the bits are applied
    // at once from what prepareGroups recorded, which leaves the same bits.
    void groupLinks(const StudentState &e)
    {
        if (allCall || e.group == -1 || e.subIndex < 0 || e.subIndex > 2)
            return;
        const int i = e.station - 1;
        if (verbose) {
            for (const StudentState &m : list) {
                if (!validStation(m))
                    continue;
                if (e.subIndex != 2)
                    setMic0(i, true);
                if (e.subIndex != 1)
                    setMic1(i, true);
            }
        } else {
            if (e.subIndex != 2)
                setWordBit(mx.micMask0, i, true);
            if (e.subIndex != 1)
                setWordBit(mx.micMask1, i, true);
        }

        const GroupBits *found = bitsOfGroup(e.group, false);
        const GroupBits same = found ? *found : GroupBits{e.group, 0, 0};
        if (e.subIndex == 0) {
            const quint64 touched0 = channel0Sources(memberStations);
            const quint64 same0 = channel0Sources(same.stations);
            BeU32 *rowA = mx.routingA[i];
            BeU32 *rowB = mx.routingB[i];
            setLowSources(rowA, (lowSources(rowA) & ~touched0) | same0);
            setLowSources(rowB, (lowSources(rowB) & ~(touched0 << 1)) | (same0 << 1));
        } else {
            BeU32 *row = e.subIndex == 1 ? mx.routingA[i] : mx.routingB[i];
            setLowSources(row, (lowSources(row) & ~memberSources) | same.sources);
        }
    }

    // Performance: whoever listens or talks hears the teacher too.
    void performance(const StudentState &e)
    {
        const int s = statusOf(e);
        const bool listens = s == Listen || s == Talk;
        const bool talks = s == Talk;

        mx.teacherTalk = 1;
        if (allCall) {
            routeTeacherTo(e);
            return;
        }
        routeOwnPosition(e, listens, listens, talks, MicFollowsTalk);
    }

    void loggedOut(const StudentState &e)
    {
        routeOwnPosition(e, false, false, false, MicUntouched);
    }

    void run(int mode)
    {
        if (verbose)
            qCDebug(lcMix).nospace() << "Adjusted audio mode: " << mode;

        clearAll();
        teacherHearsItself();
        if (mode == LectureMode)
            prepareLecture();
        else if (mode == GroupMode && !allCall)
            prepareGroups();

        for (const StudentState &e : list) {
            if (verbose)
                logElement(e);
            // A station number outside 1..32 would address rows past the
            // matrices and bits past the masks: such an element takes no part.
            if (!validStation(e)) {
                qCWarning(lcMix).nospace() << "skipping student with station out of range: " << e.station;
                continue;
            }
            switch (mode) {
            case LectureMode:
                lecture(e);
                break;
            case PracticeMode:
                practice(e);
                break;
            case GroupMode:
                practice(e);
                groupLinks(e);
                break;
            case PerformanceMode:
                performance(e);
                break;
            case LoggedOutMode:
                loggedOut(e);
                break;
            default:
                if (verbose)
                    qCDebug(lcMix).nospace() << "unexpected audio mode encountered: " << mode;
                break;
            }
        }
        if (mode == LectureMode)
            finishLecture();

        if (verbose)
            qCDebug(lcMix).nospace().noquote()
                << "       : " << binary32(mx.micMask0) << ",  " << binary32(mx.micMask1);
    }
};

MIX_MASTER_INTF::~MIX_MASTER_INTF() = default;

MIX_MASTER::MIX_MASTER()
    : teacherTalk(0)
    , micMask0(0)
    , micMask1(0)
{
    std::memset(static_cast<void *>(routingA), 0, sizeof(routingA));
    std::memset(static_cast<void *>(routingB), 0, sizeof(routingB));
}

MIX_MASTER::~MIX_MASTER() = default;

void MIX_MASTER::adjustAudioMode(bool loggedOut, const StudentStateList &students, int mode,
                                 bool studentInstruments, bool allCall)
{
    Pass(*this, students, studentInstruments, allCall).run(loggedOut ? LoggedOutMode : mode);
}

void MIX_MASTER::writeState(StatePacket &packet) const
{
    packet.teacherTalk = teacherTalk;
    packet.micMask0 = micMask0;
    packet.micMask1 = micMask1;
    std::memcpy(static_cast<void *>(packet.routingA), routingA, sizeof(routingA));
    std::memcpy(static_cast<void *>(packet.routingB), routingB, sizeof(routingB));
}
