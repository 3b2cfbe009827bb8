// The mix model decides what every headphone in the room hears. Everything here
// is read back from the packet bytes after writeState, decoded by hand from the
// big-endian layout, so the tests see exactly what the Teacher Unit sees.
#include "labcontrol/mixmaster.h"
#include "referencemix.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Drives the mix model through adjustAudioMode and writeState, then checks the resulting state
// packet by decoding its bytes by hand. The packet holds two routing matrices of 33 rows, each row
// three big-endian 32-bit words of source bits, plus two microphone masks and a teacher-talk byte.
// Pos, outputsOf, sourcesOf and hearingBits turn "listener hears speaker" into the exact set of
// matrix bits that should be on. Fixed tables pin the edge cases, seeded random rooms check each
// mode's promises and agreement with ReferenceMix, and a message handler captures the model's
// console.mix lines for comparison.
constexpr int RoutingAOffset = 36;
// Each matrix is 33 rows of 12 bytes, 396 bytes in all, so routing A ends exactly where routing B
// begins (36 + 396 = 432), and B ends at 828.
constexpr int RoutingBOffset = 432;
// Station n is bit n - 1 of each mask; micOn reads mask 0 for half a, mask 1 for half b, and both
// for a whole station.
constexpr int MicMask0Offset = 848;
constexpr int MicMask1Offset = 852;
// A single byte, read with byteAt rather than wordAt.
constexpr int TeacherTalkOffset = 840;
// Rows 0..31 belong to stations 1..32 (row = station - 1), so the teacher's row is index 32 in
// both matrices, the last of the 33.
constexpr int T = 32; // the teacher's row

quint8 byteAt(const StatePacket &p, int offset)
{
    // The cast through quint8 keeps bytes above 0x7F from sign-extending when wordAt widens them
    // and shifts them.
    return quint8(p.data()[offset]);
}

quint32 wordAt(const StatePacket &p, int offset)
{
    // Most significant byte first: bytes 00 00 01 00 give 0x100, which is bit 8, station 9's
    // microphone.
    return (quint32(byteAt(p, offset)) << 24) | (quint32(byteAt(p, offset + 1)) << 16)
        | (quint32(byteAt(p, offset + 2)) << 8) | quint32(byteAt(p, offset + 3));
}

// matrix 0 is routingA, 1 routingB
bool bitAt(const StatePacket &p, int matrix, int row, int source)
{
    // A row spans three words; source s sits in word s / 32 at bit s % 32, so source 64, the
    // teacher's first channel, is bit 0 of word 2, and source 6 is bit 6 of word 0.
    const int offset = (matrix == 0 ? RoutingAOffset : RoutingBOffset) + 12 * row + 4 * (source / 32);
    return (wordAt(p, offset) >> (source % 32)) & 1u;
}

// Whole masks as the Teacher Unit reads them; micOn and micOff test single station bits within
// them.
quint32 mic0(const StatePacket &p) { return wordAt(p, MicMask0Offset); }
quint32 mic1(const StatePacket &p) { return wordAt(p, MicMask1Offset); }
int teacherTalk(const StatePacket &p) { return byteAt(p, TeacherTalkOffset); }

// Every set bit of one matrix as "row.source", the teacher's row as "T".
QString setBits(const StatePacket &p, int matrix)
{
    // Walks rows in ascending order and sources in ascending order within each row, the same order
    // canonical sorts into, so the two strings are equal exactly when the same bits are set.
    QStringList out;
    for (int row = 0; row <= T; ++row)
        for (int source = 0; source < 96; ++source)
            if (bitAt(p, matrix, row, source))
                out << QStringLiteral("%1.%2").arg(row == T ? QStringLiteral("T") : QString::number(row)).arg(source);
    return out.join(QLatin1Char(' '));
}

// The same rendering for a hand-written list, in any order.
QString canonical(const QString &bits)
{
    // "T" maps back to row 32 before sorting, so the teacher's items come last, as setBits emits
    // them; every item must keep the row.source form.
    QVector<QPair<int, int>> v;
    const QStringList items = bits.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &item : items) {
        const QStringList rs = item.split(QLatin1Char('.'));
        v.append({rs[0] == QLatin1String("T") ? T : rs[0].toInt(), rs[1].toInt()});
    }
    std::sort(v.begin(), v.end());
    QStringList out;
    for (const auto &rs : v)
        out << QStringLiteral("%1.%2").arg(rs.first == T ? QStringLiteral("T") : QString::number(rs.first)).arg(rs.second);
    return out.join(QLatin1Char(' '));
}

// Serialises into a fresh packet after one adjustAudioMode; taking the model by reference lets a
// caller reuse one model and so expose anything left over from a previous call.
StatePacket mix(MIX_MASTER &m, bool loggedOut, const StudentStateList &list, int mode, bool instruments,
                bool allCall)
{
    m.adjustAudioMode(loggedOut, list, mode, instruments, allCall);
    StatePacket p;
    m.writeState(p);
    return p;
}

StatePacket mix(bool loggedOut, const StudentStateList &list, int mode, bool instruments, bool allCall)
{
    // A new model for each call, the baseline that reused models are compared against.
    MIX_MASTER m;
    return mix(m, loggedOut, list, mode, instruments, allCall);
}

// A whole station, as the main window lists it.
StudentStateList W(int station, int status, int group = -1)
{
    // A whole station has subIndex 0, and its stateA and stateB stay 0, so only its own state
    // field carries the status.
    return {StudentState{station, status, 0, group, 0, 0}};
}

// Both positions of a split station, a before b.
StudentStateList S(int station, int statusA, int statusB, int groupA = -1, int groupB = -1)
{
    // The halves get subIndex 1 and 2 and share one stateA/stateB pair, so each element also
    // carries its sibling's status; S(3, 2, 1) yields {3,2,1,-1,2,1} and then {3,1,2,-1,2,1}.
    return {StudentState{station, statusA, 1, groupA, statusA, statusB},
            StudentState{station, statusB, 2, groupB, statusA, statusB}};
}

// ---- who hears whom, in terms of positions -------------------------------

// A position: station 1..32 with half 0 (whole), 1 (a) or 2 (b); the teacher
// is station 0.
struct Pos
{
    // 0 marks the teacher, whose half is always 0; stations 1..32 map to rows 0..31 and to source
    // pairs starting at 2 * (station - 1).
    int station;
    int half;
    // Used in the lecture checks to skip comparing a position with itself; two halves of one
    // station are distinct positions.
    bool operator==(const Pos &o) const { return station == o.station && half == o.half; }
};
// Station 0 half 0: row T of both matrices, sources 64 and 65.
const Pos Teacher{0, 0};

using Bit = int; // matrix * 10000 + row * 100 + source
// Packs one matrix bit into an int so expected and actual bits can be compared as sets; rows stay
// below 33 and sources below 96, both under 100, so keys never collide. For example (1, 32, 65)
// gives 13265.
Bit bitKey(int matrix, int row, int source) { return matrix * 10000 + row * 100 + source; }

// The output rows a position listens on: (matrix, row).
QVector<QPair<int, int>> outputsOf(const Pos &l)
{
    // The teacher listens on row T of both matrices; half a listens only on matrix A and half b
    // only on B, while a whole station uses its row in both.
    if (l.station == 0)
        return {{0, T}, {1, T}};
    const int i = l.station - 1;
    switch (l.half) {
    case 1:
        return {{0, i}};
    case 2:
        return {{1, i}};
    default:
        return {{0, i}, {1, i}};
    }
}

QVector<int> sourcesOf(const Pos &s)
{
    // Station n owns sources 2(n-1) and 2(n-1)+1, the even one for half a and the odd one for half
    // b; station 4, for example, owns 6 and 7, and the teacher owns 64 and 65.
    if (s.station == 0)
        return {64, 65};
    const int i = s.station - 1;
    switch (s.half) {
    case 1:
        return {2 * i};
    case 2:
        return {2 * i + 1};
    default:
        return {2 * i, 2 * i + 1};
    }
}

// The bits that make listener l hear speaker s. Whole stations pair channel
// with channel; a half hears a speaker on its one channel, the teacher on both
// of the teacher's channels; the teacher hears a half on both its channels.
QVector<Bit> hearingBits(const Pos &l, const Pos &s)
{
    const QVector<QPair<int, int>> outs = outputsOf(l);
    const QVector<int> srcs = sourcesOf(s);
    QVector<Bit> bits;
    const bool lPair = outs.size() == 2;
    const bool sPair = srcs.size() == 2;
    // Only a two-output listener hearing a two-source speaker pairs them one to one: A gets the
    // first source and B the second. Every other case crosses each output with each source: half a
    // of station 3 hearing the teacher needs A row 2 sources 64 and 65, and the teacher hearing
    // half b of station 2 needs source 3 on row T of both A and B.
    if (lPair && sPair) {
        bits << bitKey(outs[0].first, outs[0].second, srcs[0]) << bitKey(outs[1].first, outs[1].second, srcs[1]);
    } else {
        for (const auto &o : outs)
            for (int src : srcs)
                bits << bitKey(o.first, o.second, src);
    }
    return bits;
}

// Collects every set bit on the listener's rows across all 96 sources, so hearsExactly also
// catches sources that nobody listed.
QSet<Bit> outputBits(const StatePacket &p, const Pos &l)
{
    QSet<Bit> set;
    for (const auto &o : outputsOf(l))
        for (int src = 0; src < 96; ++src)
            if (bitAt(p, o.first, o.second, src))
                set.insert(bitKey(o.first, o.second, src));
    return set;
}

bool isSet(const StatePacket &p, Bit b)
{
    // Reverses bitKey: 13265 gives matrix 1, row 32, source 65.
    return bitAt(p, b / 10000, (b / 100) % 100, b % 100);
}

bool hears(const StatePacket &p, const Pos &l, const Pos &s)
{
    // All of the speaker's bits must be set; a whole listener with only its A bit for a whole
    // speaker does not count as hearing it.
    const QVector<Bit> bits = hearingBits(l, s);
    return std::all_of(bits.begin(), bits.end(), [&](Bit b) { return isSet(p, b); });
}

bool hearsNothingOf(const StatePacket &p, const Pos &l, const Pos &s)
{
    // Crosses every source of s with every output of l, even for paired whole stations, so this is
    // stricter than the negation of hears.
    for (const auto &o : outputsOf(l))
        for (int src : sourcesOf(s))
            if (bitAt(p, o.first, o.second, src))
                return false;
    return true;
}

// Exactly the given speakers, nothing else, on every output of l.
bool hearsExactly(const StatePacket &p, const Pos &l, const QVector<Pos> &speakers)
{
    // Listing the listener among the speakers adds its own channel; the set bits must equal the
    // union exactly, with nothing extra and nothing missing.
    QSet<Bit> expected;
    for (const Pos &s : speakers)
        for (Bit b : hearingBits(l, s))
            expected.insert(b);
    return outputBits(p, l) == expected;
}

bool micOn(const StatePacket &p, const Pos &pos)
{
    // Station n is bit n - 1; a whole position needs the bit set in both masks.
    const quint32 bit = 1u << (pos.station - 1);
    switch (pos.half) {
    case 1:
        return mic0(p) & bit;
    case 2:
        return mic1(p) & bit;
    default:
        return (mic0(p) & bit) && (mic1(p) & bit);
    }
}

bool micOff(const StatePacket &p, const Pos &pos)
{
    // A whole position needs the bit clear in both masks, so a whole station with only one mask
    // bit set passes neither micOn nor micOff.
    const quint32 bit = 1u << (pos.station - 1);
    switch (pos.half) {
    case 1:
        return !(mic0(p) & bit);
    case 2:
        return !(mic1(p) & bit);
    default:
        return !(mic0(p) & bit) && !(mic1(p) & bit);
    }
}

struct Student
{
    Pos pos;
    // Statuses 1 and 2 listen, 2 also talks, 3 is omitted, and 0 does none of these; the invariant
    // checks rely only on these three predicates.
    int status;
    // -1 means ungrouped; the group-mode check treats every other value, 0 included, as a real
    // group.
    int group;
    bool listens() const { return status == 1 || status == 2; }
    bool talks() const { return status == 2; }
    bool omitted() const { return status == 3; }
};

// A list shaped like the main window's: distinct stations in random box order,
// all whole or all split, each half's status mirrored in stateA and stateB.
StudentStateList randomList(QRandomGenerator &rng, bool split, QVector<Student> &students)
{
    // Shuffles 1..32 and keeps the first 0..32 of them, so stations never repeat and the list may
    // be empty.
    QVector<int> stations;
    for (int s = 1; s <= 32; ++s)
        stations << s;
    std::shuffle(stations.begin(), stations.end(), rng);
    stations.resize(int(rng.bounded(33)));
    // Gives -1..4, so about one element in six is ungrouped.
    auto group = [&] { const int g = int(rng.bounded(6)) - 1; return g; };

    StudentStateList list;
    students.clear();
    for (int st : stations) {
        if (split) {
            // Statuses 0..3 only; odd statuses are left to agreesWithRuleByRule.
            const int sa = int(rng.bounded(4)), sb = int(rng.bounded(4));
            const int ga = group(), gb = group();
            list << S(st, sa, sb, ga, gb);
            students << Student{{st, 1}, sa, ga} << Student{{st, 2}, sb, gb};
        } else {
            const int s = int(rng.bounded(4)), g = group();
            list << W(st, s, g);
            students << Student{{st, 0}, s, g};
        }
    }
    return list;
}

QString describe(const StudentStateList &list, bool loggedOut, int mode, bool instruments, bool allCall)
{
    // Prints every field of each element in StudentState order together with the flags, so a
    // failing room can be rebuilt by hand from the message.
    QStringList items;
    for (const StudentState &e : list)
        items << QStringLiteral("{%1,%2,%3,%4,%5,%6}")
                     .arg(e.station).arg(e.state).arg(e.subIndex).arg(e.group).arg(e.stateA).arg(e.stateB);
    return QStringLiteral("loggedOut=%1 mode=%2 instruments=%3 allCall=%4 list=%5")
        .arg(loggedOut).arg(mode).arg(instruments).arg(allCall).arg(items.join(QLatin1Char(' ')));
}

// QVERIFY2 with the generated room as its message, written out only when the
// check fails: thousands of rooms are checked, and writing out every one of
// them took nearly all of the test's time under the address sanitizer.
#define VERIFY_ROOM(statement)                                                                                   \
    do {                                                                                                         \
        if (!(statement))                                                                                        \
            QVERIFY2(statement, room().constData());                                                             \
    } while (false)

// ---- log capture ----------------------------------------------------------

QStringList *capturedLines = nullptr;
// Set by each capture so captureHandler can pass other messages on and the caller can restore the
// handler afterwards.
QtMessageHandler previousHandler = nullptr;

void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Messages of category console.mix are captured, prefixed "W " for warnings and "D " for any
    // other type, and are not passed on, so QTest never sees them. Everything else goes to the
    // previous handler.
    if (capturedLines && context.category && qstrcmp(context.category, "console.mix") == 0) {
        capturedLines->append((type == QtWarningMsg ? QStringLiteral("W ") : QStringLiteral("D ")) + text);
        return;
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

} // namespace

class TestMixModel : public QObject
{
    Q_OBJECT
private slots:
    // The debug category starts off; logLines and agreesWithRuleByRule switch it on only around
    // the calls they inspect and then set it back.
    void initTestCase()
    {
        // Thousands of generated mixes below; their per-element lines would
        // drown the output.
        QLoggingCategory::setFilterRules(QStringLiteral("console.mix.debug=false"));
    }

    void edgeCases_data()
    {
        // Each row gives the inputs to one mix and the exact expected packet: both matrices as
        // row.source lists, both masks and the teacher-talk byte.
        QTest::addColumn<StudentStateList>("list");
        QTest::addColumn<bool>("loggedOut");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("instruments");
        QTest::addColumn<bool>("allCall");
        QTest::addColumn<QString>("routingA");
        QTest::addColumn<QString>("routingB");
        QTest::addColumn<uint>("mic0");
        QTest::addColumn<uint>("mic1");
        QTest::addColumn<int>("teacherTalk");

        // The teacher always hears itself, source 64 on row T of A and 65 on row T of B; a room
        // that routes nothing else expects exactly these.
        const QString teacherOnlyA = QStringLiteral("T.64"), teacherOnlyB = QStringLiteral("T.65");

        // With no elements, every mode from 0 to 7 and either all-call setting give only the
        // teacher's own bits and silent masks.
        for (int mode : {0, 1, 2, 3, 4, 5, 6, 7}) {
            for (bool allCall : {false, true}) {
                QTest::addRow("empty list, mode %d, all-call %d", mode, int(allCall))
                    << StudentStateList{} << false << mode << true << allCall
                    << teacherOnlyA << teacherOnlyB << 0u << 0u << 0;
            }
        }
        QTest::newRow("empty list, logged out")
            << StudentStateList{} << true << 1 << true << true << teacherOnlyA << teacherOnlyB << 0u << 0u << 0;

        // Logged out: each position hears itself, whatever mode, flags and statuses say.
        for (int mode : {0, 1, 2, 3, 4, 9}) {
            // Station 1 hears source 0 on A row 0 and station 2 hears source 2 on A row 1, with
            // their odd channels on B; the talker status, the omitted status, group 5 and the mode
            // all make no difference.
            QTest::addRow("logged out overrides mode %d", mode)
                << (W(1, 2) + W(2, 3, 5)) << true << mode << true << false
                << "0.0 1.2 T.64" << "0.1 1.3 T.65" << 0u << 0u << 0;
        }
        // Half a of station 3 hears its source 4 on A row 2 and half b its source 5 on B row 2;
        // station 7 uses row 6 with sources 12 and 13.
        QTest::newRow("logged out, split stations 3 and 7, all-call")
            << (S(3, 2, 1) + S(7, 0, 0)) << true << 2 << false << true
            << "2.4 6.12 T.64" << "2.5 6.13 T.65" << 0u << 0u << 0;

        // Mode 0 routes nothing and leaves teacher-talk 0, whatever the statuses.
        QTest::newRow("no mode: only the teacher hears itself")
            << (W(1, 2) + W(2, 1)) << false << 0 << true << true << teacherOnlyA << teacherOnlyB << 0u << 0u << 0;
        QTest::newRow("unknown mode 5")
            << (S(1, 2, 2)) << false << 5 << false << false << teacherOnlyA << teacherOnlyB << 0u << 0u << 0;

        // Lecture. A listener does not hear itself without instruments, the
        // talker does through the talker loop, the omitted one hears only itself.
        QTest::newRow("lecture, listen talk omit, instruments off")
            << (W(1, 1) + W(2, 2) + W(3, 3)) << false << 1 << false << false
            << "0.64 0.2 1.64 1.2 2.4 T.0 T.2 T.64" << "0.65 0.3 1.65 1.3 2.5 T.1 T.3 T.65" << 2u << 2u << 1;
        // In these rows station 1 listens (A row 0 has the teacher's 64 and talker source 2, but
        // not itself), station 2 talks (64 and itself), and station 3 is omitted (only its own 4).
        // The teacher hears 0 and 2 but not 4, mask value 2 is station 2's bit, and the order in
        // which different stations are listed does not matter.
        QTest::newRow("lecture, talker listed first")
            << (W(2, 2) + W(1, 1) + W(3, 3)) << false << 1 << false << false
            << "0.64 0.2 1.64 1.2 2.4 T.0 T.2 T.64" << "0.65 0.3 1.65 1.3 2.5 T.1 T.3 T.65" << 2u << 2u << 1;
        // Instruments only add each listener's own channel: 0.0 and 1.1 for station 1.
        QTest::newRow("lecture, listen talk omit, instruments on")
            << (W(1, 1) + W(2, 2) + W(3, 3)) << false << 1 << true << false
            << "0.0 0.2 0.64 1.2 1.64 2.4 T.0 T.2 T.64" << "0.1 0.3 0.65 1.3 1.65 2.5 T.1 T.3 T.65" << 2u << 2u << 1;
        // A station with status 0 still hears the teacher, but the teacher does not hear it; in
        // lecture, teacher-talk is 1 for any non-empty list.
        QTest::newRow("lecture, status none hears the teacher, unheard")
            << W(1, 0) << false << 1 << false << false << "0.64 T.64" << "0.65 T.65" << 0u << 0u << 1;
        // All-call leaves lecture routing unchanged.
        QTest::newRow("lecture, all-call changes nothing")
            << (W(1, 1) + W(2, 2) + W(3, 3)) << false << 1 << false << true
            << "0.64 0.2 1.64 1.2 2.4 T.0 T.2 T.64" << "0.65 0.3 1.65 1.3 2.5 T.1 T.3 T.65" << 2u << 2u << 1;
        // Half a of station 1 listens and hears talker source 4 and both teacher channels on A row
        // 0; half b of station 1 is omitted and hears only source 1. Half a of station 3 talks and
        // half b listens, so both hear source 4, and mask 0 gets station 3's bit 2.
        QTest::newRow("lecture, split, position a of station 3 talks")
            << (S(1, 1, 3) + S(3, 2, 1)) << false << 1 << false << false
            << "0.4 0.64 0.65 2.4 2.64 2.65 T.0 T.4 T.5 T.64" << "0.1 2.4 2.64 2.65 T.0 T.4 T.5 T.65"
            << 4u << 0u << 1;
        // Half a of station 1 has status 0 yet still hears the teacher and talker source 3; half a
        // of station 2 is omitted and hears only its own 2. The teacher hears sources 1 and 3 on
        // both matrices, and only mask 1 gets station 2's bit.
        QTest::newRow("lecture, split, position b of station 2 talks")
            << (S(1, 0, 1) + S(2, 3, 2)) << false << 1 << false << false
            << "0.3 0.64 0.65 1.2 T.1 T.3 T.64" << "0.3 0.64 0.65 1.3 1.64 1.65 T.1 T.3 T.65"
            << 0u << 2u << 1;
        // Station 32 uses row 31 and sources 62 and 63, and sets bit 31 of both masks.
        QTest::newRow("lecture, station 32 talks (top bits)")
            << W(32, 2) << false << 1 << false << false
            << "31.62 31.64 T.62 T.64" << "31.63 31.65 T.63 T.65" << 0x80000000u << 0x80000000u << 1;

        // Practice.
        QTest::newRow("practice, none listen talk")
            << (W(1, 0) + W(2, 1) + W(3, 2)) << false << 2 << true << false
            << "0.0 1.2 2.4 2.64 T.2 T.4 T.64" << "0.1 1.3 2.5 2.65 T.3 T.5 T.65" << 4u << 4u << 1;
        // In practice every position hears itself and a talker also hears the teacher and opens
        // its microphone; the teacher hears listeners and talkers. Teacher-talk is 1 only when
        // someone talks, so a lone listener leaves it 0, as in this row.
        QTest::newRow("practice, nobody talks: teacher silent")
            << W(1, 1) << false << 2 << false << false << "0.0 T.0 T.64" << "0.1 T.1 T.65" << 0u << 0u << 0;
        // The talking half a hears itself plus teacher 64 and 65 on A row 1, the listening half b
        // hears only its source 3, and the teacher hears both halves on both matrices.
        QTest::newRow("practice, split, a talks, b listens")
            << S(2, 2, 1) << false << 2 << false << false
            << "1.2 1.64 1.65 T.2 T.3 T.64" << "1.3 T.2 T.3 T.65" << 2u << 0u << 1;
        // All-call turns every station into a pure listener of the teacher, closes the talker's
        // microphone, and still sets teacher-talk.
        QTest::newRow("practice, all-call, whole stations")
            << (W(1, 2) + W(2, 1) + W(3, 3)) << false << 2 << false << true
            << "0.64 1.64 2.64 T.64" << "0.65 1.65 2.65 T.65" << 0u << 0u << 1;
        // Each half hears both teacher channels on its own matrix only.
        QTest::newRow("practice, all-call, split station")
            << S(1, 2, 0) << false << 2 << false << true << "0.64 0.65 T.64" << "0.64 0.65 T.65" << 0u << 0u << 1;
        // Under all-call, teacher-talk is set even when no position talks.
        QTest::newRow("practice, all-call, nobody talking still talks")
            << W(1, 0) << false << 2 << false << true << "0.64 T.64" << "0.65 T.65" << 0u << 0u << 1;

        // Group.
        QTest::newRow("group, stations 1 and 2 in 5, station 3 in 6")
            << (W(1, 0, 5) + W(2, 0, 5) + W(3, 0, 6)) << false << 3 << false << false
            << "0.0 0.2 1.0 1.2 2.4 T.64" << "0.1 0.3 1.1 1.3 2.5 T.65" << 7u << 7u << 0;
        // In the group row above, stations 1 and 2 in group 5 hear each other channel by channel,
        // station 3, alone in group 6, hears only itself, all three microphones open (7) although
        // nobody talks, and teacher-talk stays 0. With no groups at all, modes 2 and 3 expect
        // identical practice routing.
        for (int mode : {2, 3}) {
            QTest::addRow("ungrouped in mode %d: practice routing", mode)
                << (W(1, 1) + W(2, 2)) << false << mode << false << false
                << "0.0 1.2 1.64 T.0 T.2 T.64" << "0.1 1.3 1.65 T.1 T.3 T.65" << 2u << 2u << 1;
        }
        // All-call in group mode drops the group links and the microphones, leaving only the
        // teacher.
        QTest::newRow("group, all-call: teacher only, no group links")
            << (W(1, 0, 5) + W(2, 0, 5)) << false << 3 << false << true
            << "0.64 1.64 T.64" << "0.65 1.65 T.65" << 0u << 0u << 1;
        // Group 4 holds halves 1a, 1b and 2a, so each hears sources 0, 1 and 2 on its own matrix,
        // while 2b, alone in group 9, hears only its source 3; both masks get stations 1 and 2.
        QTest::newRow("group, split, three in group 4, one in 9")
            << (S(1, 0, 0, 4, 4) + S(2, 0, 0, 4, 9)) << false << 3 << false << false
            << "0.0 0.1 0.2 1.0 1.1 1.2 T.64" << "0.0 0.1 0.2 1.3 T.65" << 3u << 3u << 0;
        // Group 0 counts as a group; the grouped talker also hears the teacher, while the grouped
        // listener does not.
        QTest::newRow("group, grouped talker hears the teacher")
            << (W(1, 2, 0) + W(2, 1, 0)) << false << 3 << false << false
            << "0.0 0.2 0.64 1.0 1.2 T.0 T.2 T.64" << "0.1 0.3 0.65 1.1 1.3 T.1 T.3 T.65" << 3u << 3u << 1;

        // Performance.
        QTest::newRow("performance, listen")
            << W(1, 1) << false << 4 << false << false << "0.0 0.64 T.0 T.64" << "0.1 0.65 T.1 T.65" << 0u << 0u << 1;
        // Listening and talking stations hear the teacher and are heard by it, and only a talker
        // opens its microphone; status 0 hears only itself. Teacher-talk is 1 for any non-empty
        // list.
        QTest::newRow("performance, talk")
            << W(1, 2) << false << 4 << false << false << "0.0 0.64 T.0 T.64" << "0.1 0.65 T.1 T.65" << 1u << 1u << 1;
        QTest::newRow("performance, none")
            << W(1, 0) << false << 4 << false << false << "0.0 T.64" << "0.1 T.65" << 0u << 0u << 1;
        // All-call overrides performance routing exactly as it does in practice.
        QTest::newRow("performance, all-call")
            << W(1, 0) << false << 4 << false << true << "0.64 T.64" << "0.65 T.65" << 0u << 0u << 1;
        // The listening half a hears itself and both teacher channels on A; half b, with status 0,
        // hears only its source 1, and the teacher hears only source 0.
        QTest::newRow("performance, split, a listens, b none")
            << S(1, 1, 0) << false << 4 << false << false
            << "0.0 0.64 0.65 T.0 T.64" << "0.1 T.0 T.65" << 0u << 0u << 1;

        // Where two elements write one bit, the later element wins.
        QTest::newRow("same station twice: talker then omitted")
            << (W(1, 2) + W(1, 3)) << false << 1 << false << false << "0.0 T.64" << "0.1 T.65" << 1u << 1u << 1;
        // With the talker listed first, the omitted element's routing replaces the talker's, yet
        // mask bit 1 stays set; with the talker last, its routing wins.
        QTest::newRow("same station twice: omitted then talker")
            << (W(1, 3) + W(1, 2)) << false << 1 << false << false
            << "0.0 0.64 T.0 T.64" << "0.1 0.65 T.1 T.65" << 1u << 1u << 1;
        // A talking half a followed by a listening half a: the listener's routing and its cleared
        // microphone win, while teacher-talk still reflects the earlier talker.
        QTest::newRow("same position a twice: the later clears its microphone")
            << StudentStateList{{1, 2, 1, -1, 2, 0}, {1, 1, 1, -1, 1, 0}} << false << 2 << false << false
            << "0.0 T.0 T.64" << "T.0 T.65" << 0u << 0u << 1;

        // A subIndex other than 0, 1, 2 routes nothing but still counts for
        // the teacher-talk flag (its own state field is its status).
        QTest::newRow("bad subIndex, lecture")
            << StudentStateList{{1, 2, 5, -1, 2, 2}} << false << 1 << true << false
            << teacherOnlyA << teacherOnlyB << 0u << 0u << 1;
        // Routing comes to nothing, but teacher-talk follows each mode's rule using the element's
        // state field, never stateA or stateB; the listening row below has stateA 2 yet gives 0.
        QTest::newRow("bad subIndex, practice, talking")
            << StudentStateList{{1, 2, 5, -1, 0, 0}} << false << 2 << true << false
            << teacherOnlyA << teacherOnlyB << 0u << 0u << 1;
        QTest::newRow("bad subIndex, practice, listening")
            << StudentStateList{{1, 1, 5, -1, 2, 2}} << false << 2 << true << false
            << teacherOnlyA << teacherOnlyB << 0u << 0u << 0;
        // subIndex -1 behaves like the other odd values.
        QTest::newRow("bad subIndex, practice, all-call")
            << StudentStateList{{1, 0, -1, -1, 0, 0}} << false << 2 << true << true
            << teacherOnlyA << teacherOnlyB << 0u << 0u << 1;
        // Station 1 has an odd subIndex, so it gets no row and no microphone of its own, yet
        // station 2 in the same group hears station 1's sources 0 and 1 paired with its own, and
        // only station 2's bit (2) opens.
        QTest::newRow("bad subIndex, group")
            << StudentStateList{{1, 0, 3, 1, 0, 0}, {2, 0, 0, 1, 0, 0}} << false << 3 << false << false
            << "1.0 1.2 T.64" << "1.1 1.3 T.65" << 2u << 2u << 0;
        // Performance teacher-talk counts the element even though it routes nothing.
        QTest::newRow("bad subIndex, performance")
            << StudentStateList{{1, 0, 3, -1, 0, 0}} << false << 4 << true << false
            << teacherOnlyA << teacherOnlyB << 0u << 0u << 1;
        // Logged out, an odd subIndex routes nothing and teacher-talk stays 0.
        QTest::newRow("bad subIndex, logged out")
            << StudentStateList{{1, 2, 3, -1, 0, 0}} << true << 1 << true << false
            << teacherOnlyA << teacherOnlyB << 0u << 0u << 0;

        // Stations outside 1..32 take no part at all, neither as an element
        // nor as a member that a talker or a group reaches.
        QTest::newRow("out-of-range stations skipped, lecture")
            << (W(33, 2) + W(0, 2) + W(-1, 2) + W(1, 1)) << false << 1 << false << false
            << "0.64 T.0 T.64" << "0.65 T.1 T.65" << 0u << 0u << 1;
        // The talker's loop over other members skips station 40 instead of writing a row for it.
        QTest::newRow("out-of-range member passed over by the talker loop")
            << (W(1, 2) + W(40, 1)) << false << 1 << false << false
            << "0.0 0.64 T.0 T.64" << "0.1 0.65 T.1 T.65" << 1u << 1u << 1;
        // Station 64's halves are skipped; half b of station 1 still hears its own talking half a
        // on B row 0, on source 0.
        QTest::newRow("out-of-range split member passed over by the talker loop")
            << (S(1, 2, 1) + S(64, 1, 1)) << false << 1 << false << false
            << "0.0 0.64 0.65 T.0 T.1 T.64" << "0.0 0.64 0.65 T.0 T.1 T.65" << 1u << 0u << 1;
        // Station 99 shares group 3 but is neither routed nor reached as a member; stations 1 and
        // 2 link as usual, and the mask is 3.
        QTest::newRow("out-of-range member passed over by the group loop")
            << (W(1, 0, 3) + W(99, 0, 3) + W(2, 0, 3)) << false << 3 << false << false
            << "0.0 0.2 1.0 1.2 T.64" << "0.1 0.3 1.1 1.3 T.65" << 3u << 3u << 0;
        // Talkers at INT_MIN and INT_MAX leave the whole packet at the teacher's defaults,
        // teacher-talk included.
        QTest::newRow("extreme station numbers, every mode flag")
            << (W(INT_MIN, 2, 0) + W(INT_MAX, 2, 0)) << false << 3 << true << false
            << teacherOnlyA << teacherOnlyB << 0u << 0u << 0;
        // Logged out, station 33 is dropped while station 2 still hears itself.
        QTest::newRow("out-of-range station while logged out")
            << (W(33, 0) + W(2, 0)) << true << 2 << false << false
            << "1.2 T.64" << "1.3 T.65" << 0u << 0u << 0;
    }

    void edgeCases()
    {
        QFETCH(StudentStateList, list);
        QFETCH(bool, loggedOut);
        QFETCH(int, mode);
        QFETCH(bool, instruments);
        QFETCH(bool, allCall);
        QFETCH(QString, routingA);
        QFETCH(QString, routingB);
        QFETCH(uint, mic0);
        QFETCH(uint, mic1);
        QFETCH(int, teacherTalk);

        // Each out-of-range element announces one expected warning, and the test fails if an
        // announced warning never arrives.
        for (const StudentState &e : list)
            if (e.station < 1 || e.station > 32)
                QTest::ignoreMessage(QtWarningMsg,
                                     qPrintable(QStringLiteral("skipping student with station out of range: %1").arg(e.station)));

        const StatePacket p = mix(loggedOut, list, mode, instruments, allCall);
        // Comparing rendered strings makes a failure show which row.source bits differ rather than
        // a raw byte mismatch.
        QCOMPARE(setBits(p, 0), canonical(routingA));
        QCOMPARE(setBits(p, 1), canonical(routingB));
        QCOMPARE(::mic0(p), quint32(mic0));
        QCOMPARE(::mic1(p), quint32(mic1));
        QCOMPARE(::teacherTalk(p), teacherTalk);
    }

    // The summaries that each mode promises, checked on many random rooms.
    // One model is reused throughout, so anything left over from the previous
    // call would show up as a difference from a fresh model.
    void invariantsOverGeneratedLists()
    {
        // A fixed seed keeps the 4000 rooms the same on every run, so a failure can be reproduced.
        QRandomGenerator rng(20240517u);
        MIX_MASTER reused;
        for (int round = 0; round < 4000; ++round) {
            const bool split = rng.bounded(2);
            QVector<Student> students;
            const StudentStateList list = randomList(rng, split, students);
            // About one room in eight is logged out; modes 0..8 include 5, 6 and 8, which take the
            // no-mode branch.
            const bool loggedOut = rng.bounded(8) == 0;
            const int mode = int(rng.bounded(9));
            const bool instruments = rng.bounded(2);
            const bool allCall = rng.bounded(2);
            // Built lazily: VERIFY_ROOM evaluates it only after a check fails.
            const auto room = [&] { return describe(list, loggedOut, mode, instruments, allCall).toUtf8(); };

            const StatePacket p = mix(reused, loggedOut, list, mode, instruments, allCall);
            // A model reused across all rounds must produce bytes identical to a fresh model's, so
            // no state may carry over between adjustAudioMode calls.
            VERIFY_ROOM(p.toByteArray() == mix(loggedOut, list, mode, instruments, allCall).toByteArray());

            // Stations not in the list are silent; sources beyond 65 never appear.
            QSet<int> present;
            for (const Student &s : students)
                present.insert(s.pos.station);
            for (int row = 0; row <= T; ++row) {
                // Word 2 covers sources 64..95, and only bits 0 and 1 (64 and 65) may ever be set.
                VERIFY_ROOM((wordAt(p, RoutingAOffset + 12 * row + 8) & ~3u) == 0);
                VERIFY_ROOM((wordAt(p, RoutingBOffset + 12 * row + 8) & ~3u) == 0);
                // Every word of the row of a station missing from the list must be zero in both
                // matrices.
                if (row < T && !present.contains(row + 1)) {
                    for (int w = 0; w < 3; ++w) {
                        VERIFY_ROOM(wordAt(p, RoutingAOffset + 12 * row + 4 * w) == 0);
                        VERIFY_ROOM(wordAt(p, RoutingBOffset + 12 * row + 4 * w) == 0);
                    }
                }
            }

            // Logged out takes the mode-7 path, and a plain mode 7 drawn by the generator lands
            // there too.
            const int effective = loggedOut ? 7 : mode;
            // In every mode except 7 and the no-mode case, the teacher hears itself plus every
            // listening or talking position.
            QVector<Pos> heardByTeacher{Teacher};
            for (const Student &s : students)
                if (s.listens())
                    heardByTeacher << s.pos;
            bool anyTalker = false;
            for (const Student &s : students)
                anyTalker = anyTalker || s.talks();

            // All microphones closed and teacher-talk 0, matching the edge-case rows for
            // logged-out rooms.
            if (effective == 7) {
                // Every position hears only itself; nothing is live.
                for (const Student &s : students)
                    VERIFY_ROOM(hearsExactly(p, s.pos, {s.pos}));
                VERIFY_ROOM(hearsExactly(p, Teacher, {Teacher}));
                VERIFY_ROOM(mic0(p) == 0 && mic1(p) == 0 && teacherTalk(p) == 0);
            } else if (effective == 1) {
                for (const Student &s : students) {
                    if (s.omitted()) {
                        VERIFY_ROOM(hearsExactly(p, s.pos, {s.pos}));
                        continue;
                    }
                    // Every non-omitted position, status 0 included, hears the teacher.
                    VERIFY_ROOM(hears(p, s.pos, Teacher));
                    // Every talker, s itself included, must be heard; every other non-talker, even
                    // the other half of s's own station, must be silent.
                    for (const Student &t : students) {
                        if (t.talks())
                            VERIFY_ROOM(hears(p, s.pos, t.pos));
                        else if (!(t.pos == s.pos))
                            VERIFY_ROOM(hearsNothingOf(p, s.pos, t.pos));
                    }
                    // Instruments let any listener hear itself; a talker always does.
                    if (instruments || s.talks())
                        VERIFY_ROOM(hears(p, s.pos, s.pos));
                    else
                        VERIFY_ROOM(hearsNothingOf(p, s.pos, s.pos));
                }
                // Microphones follow talking exactly, half by half for split stations.
                for (const Student &s : students)
                    VERIFY_ROOM(s.talks() ? micOn(p, s.pos) : micOff(p, s.pos));
                VERIFY_ROOM(hearsExactly(p, Teacher, heardByTeacher));
                // Lecture sets teacher-talk for any non-empty room, talkers or not.
                VERIFY_ROOM(teacherTalk(p) == (students.isEmpty() ? 0 : 1));
            } else if (allCall && (effective == 2 || effective == 3 || effective == 4)) {
                // Everybody hears the teacher and only the teacher.
                for (const Student &s : students)
                    VERIFY_ROOM(hearsExactly(p, s.pos, {Teacher}));
                VERIFY_ROOM(hearsExactly(p, Teacher, {Teacher}));
                // No microphone opens under all-call, talker or not.
                VERIFY_ROOM(mic0(p) == 0 && mic1(p) == 0);
                VERIFY_ROOM(teacherTalk(p) == (students.isEmpty() ? 0 : 1));
            } else if (effective == 2 || effective == 3 || effective == 4) {
                const bool performance = effective == 4;
                const bool groups = effective == 3;
                for (const Student &s : students) {
                    // Performance gives the teacher to every listener, practice and group only to
                    // talkers.
                    const bool hearsTeacher = performance ? s.listens() : s.talks();
                    QVector<Pos> expected{s.pos};
                    if (hearsTeacher)
                        expected << Teacher;
                    // The group's expected speakers come from every student with the same group
                    // value, s included, and the teacher is added when the mode calls for it.
                    if (groups && s.group != -1) {
                        // Grouped: the whole group (itself included), no one
                        // else's group, microphone live whatever the status.
                        expected.clear();
                        for (const Student &m : students)
                            if (m.group == s.group)
                                expected << m.pos;
                        if (hearsTeacher)
                            expected << Teacher;
                        VERIFY_ROOM(micOn(p, s.pos));
                    } else {
                        // Outside a group, the microphone follows talking as in lecture.
                        VERIFY_ROOM(s.talks() ? micOn(p, s.pos) : micOff(p, s.pos));
                    }
                    VERIFY_ROOM(hearsExactly(p, s.pos, expected));
                }
                VERIFY_ROOM(hearsExactly(p, Teacher, heardByTeacher));
                // Performance sets teacher-talk for any non-empty room; practice and group set it
                // only when someone talks.
                const int tt = performance ? (students.isEmpty() ? 0 : 1) : (anyTalker ? 1 : 0);
                VERIFY_ROOM(teacherTalk(p) == tt);
            } else {
                // No mode: nothing routed but the teacher's own channels.
                VERIFY_ROOM(setBits(p, 0) == QLatin1String("T.64") && setBits(p, 1) == QLatin1String("T.65"));
                // Modes 0, 5, 6 and 8 close every microphone and leave teacher-talk 0.
                VERIFY_ROOM(mic0(p) == 0 && mic1(p) == 0 && teacherTalk(p) == 0);
            }
        }
    }

    // Any list at all, however unlike the main window's: duplicates, halves
    // and whole stations mixed, odd subIndex, status and group values, and
    // stations outside 1..32. The model must match the rule-by-rule
    // transcription exactly; with debug output on, its lines too.
    void agreesWithRuleByRule_data()
    {
        QTest::addColumn<bool>("verbose");
        QTest::addColumn<int>("rounds");
        // The debug-on run uses fewer rounds and shorter lists, since every element writes several
        // log lines.
        QTest::newRow("debug output off") << false << 20000;
        QTest::newRow("debug output on") << true << 300;
    }

    void agreesWithRuleByRule()
    {
        QFETCH(bool, verbose);
        QFETCH(int, rounds);
        // A fixed seed, separate from the invariant test's, keeps the rooms the same across runs.
        QRandomGenerator rng(7u);
        MIX_MASTER model;
        // -1 appears twice, so ungrouped elements are drawn twice as often as any single group
        // value.
        const int groups[] = {-1, -1, 0, 1, 2, 31, 32, 40, -7};
        for (int round = 0; round < rounds; ++round) {
            StudentStateList list;
            // Up to 11 elements with debug output, up to 79 without.
            const int n = int(rng.bounded(verbose ? 12 : 80));
            // Squeezing stations into 1..stationSpan makes duplicate stations and positions
            // common.
            const int stationSpan = int(rng.bounded(1, 33));
            for (int k = 0; k < n; ++k) {
                StudentState e;
                // About one element in forty gets a station from -3 to 69, often outside 1..32.
                e.station = rng.bounded(40) == 0 ? int(rng.bounded(-3, 70)) : int(rng.bounded(1, stationSpan + 1));
                // About one in twenty gets a subIndex from -1 to 4; the rest get 0, 1 or 2.
                e.subIndex = rng.bounded(20) == 0 ? int(rng.bounded(-1, 5)) : int(rng.bounded(3));
                // About one in twenty of each status field is drawn from -1 to 5, outside the four
                // known statuses.
                e.state = int(rng.bounded(20) == 0 ? rng.bounded(-1, 6) : rng.bounded(4));
                e.stateA = int(rng.bounded(20) == 0 ? rng.bounded(-1, 6) : rng.bounded(4));
                e.stateB = int(rng.bounded(20) == 0 ? rng.bounded(-1, 6) : rng.bounded(4));
                e.group = groups[rng.bounded(int(sizeof(groups) / sizeof(groups[0])))];
                list << e;
            }
            const bool loggedOut = rng.bounded(10) == 0;
            const int mode = int(rng.bounded(9));
            const bool instruments = rng.bounded(2);
            const bool allCall = rng.bounded(2);
            const auto room = [&] { return describe(list, loggedOut, mode, instruments, allCall).toUtf8(); };

            // The reference runs before the handler is installed, so nothing it logs can land in
            // got.
            ReferenceMix ref;
            ref.debugLines = verbose;
            ref.run(loggedOut, list, mode, instruments, allCall);

            QStringList got;
            capturedLines = &got;
            // The handler wraps only the model's call, so got holds that call's console.mix lines
            // and warnings.
            previousHandler = qInstallMessageHandler(captureHandler);
            // Debug output is switched on just for the model's call and then set back to the off
            // state from initTestCase.
            if (verbose)
                QLoggingCategory::setFilterRules(QStringLiteral("console.mix.debug=true"));
            const StatePacket p = mix(model, loggedOut, list, mode, instruments, allCall);
            if (verbose)
                QLoggingCategory::setFilterRules(QStringLiteral("console.mix.debug=false"));
            qInstallMessageHandler(previousHandler);
            capturedLines = nullptr;

            for (int row = 0; row < 33; ++row)
                for (int w = 0; w < 3; ++w) {
                    // Every word of all 33 rows of both matrices must match the reference, word 2
                    // included.
                    VERIFY_ROOM(wordAt(p, RoutingAOffset + 12 * row + 4 * w) == ref.A[row][w]);
                    VERIFY_ROOM(wordAt(p, RoutingBOffset + 12 * row + 4 * w) == ref.B[row][w]);
                }
            VERIFY_ROOM(mic0(p) == ref.mic0 && mic1(p) == ref.mic1);
            VERIFY_ROOM(teacherTalk(p) == ref.teacherTalk);
            // Compared even with debug off, where got holds only the captured warnings.
            QCOMPARE(got, ref.lines);
        }
    }

    // writeState copies the five fields and leaves every other byte alone.
    void writeStateTouchesOnlyItsFields()
    {
        MIX_MASTER m;
        // Group mode with split stations, including station 32, reaches the last student row and
        // the top mask bits.
        m.adjustAudioMode(false, S(1, 2, 1, 0, 0) + S(32, 3, 2, 0, 1), 3, false, false);

        StatePacket fresh;
        m.writeState(fresh);

        StatePacket p;
        // Filling with 0xA5 makes any byte that writeState leaves alone stand out from the values
        // it writes.
        std::memset(p.data(), 0xA5, StatePacket::Size);
        m.writeState(p);
        // Writing twice must give the same bytes as writing once into the fresh packet.
        m.writeState(p);
        const QByteArray got = p.toByteArray();
        const QByteArray want = fresh.toByteArray();
        for (int i = 0; i < StatePacket::Size; ++i) {
            // The written bytes are both matrices [36, 828), the teacher-talk byte at 840, and
            // both masks [848, 856); every other byte must still be 0xA5.
            const bool written = (i >= RoutingAOffset && i < RoutingBOffset + 396) || i == TeacherTalkOffset
                || (i >= MicMask0Offset && i < MicMask1Offset + 4);
            if (written)
                QVERIFY2(got[i] == want[i], qPrintable(QStringLiteral("byte %1").arg(i)));
            else
                QVERIFY2(quint8(got[i]) == 0xA5, qPrintable(QStringLiteral("byte %1 changed").arg(i)));
        }
    }

    void bigEndianBytes_data()
    {
        QTest::addColumn<StudentStateList>("list");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");

        // Lecture: station 1 position a talks, position b listens.
        QTest::newRow("station 1 mic 0 alone") << S(1, 2, 1) << 1 << MicMask0Offset << QByteArray("\x00\x00\x00\x01", 4);
        QTest::newRow("station 1 mic 1 off") << S(1, 2, 1) << 1 << MicMask1Offset << QByteArray("\x00\x00\x00\x00", 4);
        // Station 32 is bit 31, the top bit of the first byte.
        QTest::newRow("station 32 mic 1") << W(32, 2) << 1 << MicMask1Offset << QByteArray("\x80\x00\x00\x00", 4);
        // Station 9 is bit 8, bit 0 of the third byte.
        QTest::newRow("station 9 mic 0") << W(9, 2) << 2 << MicMask0Offset << QByteArray("\x00\x00\x01\x00", 4);
        // The teacher's source 64 is bit 0 of word 2 of row 32, at 36 + 384 + 8; on B, source 65
        // is bit 1.
        QTest::newRow("teacher hears itself, A word 2")
            << StudentStateList{} << 0 << RoutingAOffset + 12 * 32 + 8 << QByteArray("\x00\x00\x00\x01", 4);
        QTest::newRow("teacher hears itself, B word 2")
            << StudentStateList{} << 0 << RoutingBOffset + 12 * 32 + 8 << QByteArray("\x00\x00\x00\x02", 4);
        // Practice: station 17 hears its own channel 0, source 32 = word 1 bit 0.
        QTest::newRow("station 17 hears itself, A word 1")
            << W(17, 1) << 2 << RoutingAOffset + 12 * 16 + 4 << QByteArray("\x00\x00\x00\x01", 4);
        QTest::newRow("station 17 hears itself, B word 1")
            << W(17, 1) << 2 << RoutingBOffset + 12 * 16 + 4 << QByteArray("\x00\x00\x00\x02", 4);
        // The teacher hears station 4's channel 0: source 6 of its A row.
        QTest::newRow("teacher hears station 4")
            << W(4, 1) << 2 << RoutingAOffset + 12 * 32 << QByteArray("\x00\x00\x00\x40", 4);
        // Practice with a talker sets the byte to 1.
        QTest::newRow("teacher talk byte") << W(4, 2) << 2 << TeacherTalkOffset << QByteArray("\x01", 1);
    }

    void bigEndianBytes()
    {
        QFETCH(StudentStateList, list);
        QFETCH(int, mode);
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        // Comparing as hex text shows the exact bytes when the check fails.
        const StatePacket p = mix(false, list, mode, false, false);
        QCOMPARE(p.toByteArray().mid(offset, bytes.size()).toHex(' '), bytes.toHex(' '));
    }

    void logLines_data()
    {
        QTest::addColumn<StudentStateList>("list");
        QTest::addColumn<bool>("loggedOut");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("lines");

        // Masks print as 32 binary digits, bit 31 first, so station 1's bit is the last digit.
        const QString zeros = QStringLiteral("00000000000000000000000000000000");
        const QString one = QStringLiteral("00000000000000000000000000000001");
        // The final line of every log has this prefix followed by mask 0, a comma and two blanks,
        // and mask 1.
        const QString masks = QStringLiteral("D ") + QStringLiteral("       : "); // seven blanks
        // Each element logs station, subIndex, state, stateA, stateB and group in that order; each
        // microphone write names its mask and student index station - 1.
        QTest::newRow("lecture, a talker")
            << W(1, 2) << false << 1
            << QStringList{"D Adjusted audio mode: 1", "D Student: 1, S: 0, H: 2, 0: 0, 1: 0, G: -1",
                           "D enable mic 0: true, student: 0", "D enable mic 1: true, student: 0",
                           masks + one + ",  " + one};
        // A listening half b writes only mask 1, as false.
        QTest::newRow("lecture, split position b listening")
            << StudentStateList{{3, 1, 2, 4, 0, 1}} << false << 1
            << QStringList{"D Adjusted audio mode: 1", "D Student: 3, S: 2, H: 1, 0: 0, 1: 1, G: 4",
                           "D enable mic 1: false, student: 2", masks + zeros + ",  " + zeros};
        // Mode 0 logs one "unexpected audio mode" line after each element's line.
        QTest::newRow("no mode, two elements")
            << (W(1, 0) + W(2, 0)) << false << 0
            << QStringList{"D Adjusted audio mode: 0", "D Student: 1, S: 0, H: 0, 0: 0, 1: 0, G: -1",
                           "D unexpected audio mode encountered: 0", "D Student: 2, S: 0, H: 0, 0: 0, 1: 0, G: -1",
                           "D unexpected audio mode encountered: 0", masks + zeros + ",  " + zeros};
        // Logged out reports mode 7, and an empty list logs no element lines.
        QTest::newRow("logged out reports mode 7")
            << StudentStateList{} << true << 2
            << QStringList{"D Adjusted audio mode: 7", masks + zeros + ",  " + zeros};
        // The out-of-range warning follows the element's line and is captured with the "W "
        // prefix.
        QTest::newRow("station out of range")
            << W(33, 2) << false << 1
            << QStringList{"D Adjusted audio mode: 1", "D Student: 33, S: 0, H: 2, 0: 0, 1: 0, G: -1",
                           "W skipping student with station out of range: 33",
                           masks + zeros + ",  " + zeros};
        // Each grouped element logs its own microphone pair twice, and the closing masks show
        // stations 1 and 2 on (binary 11).
        QTest::newRow("group: a microphone write per member")
            << (W(1, 0, 2) + W(2, 0, 7)) << false << 3
            << QStringList{"D Adjusted audio mode: 3", "D Student: 1, S: 0, H: 0, 0: 0, 1: 0, G: 2",
                           "D enable mic 0: true, student: 0", "D enable mic 1: true, student: 0",
                           "D enable mic 0: true, student: 0", "D enable mic 1: true, student: 0",
                           "D Student: 2, S: 0, H: 0, 0: 0, 1: 0, G: 7",
                           "D enable mic 0: true, student: 1", "D enable mic 1: true, student: 1",
                           "D enable mic 0: true, student: 1", "D enable mic 1: true, student: 1",
                           masks + "00000000000000000000000000000011,  00000000000000000000000000000011"};
    }

    void logLines()
    {
        QFETCH(StudentStateList, list);
        QFETCH(bool, loggedOut);
        QFETCH(int, mode);
        QFETCH(QStringList, lines);

        QStringList got;
        capturedLines = &got;
        // Installed before the debug category is switched on, so no line escapes to the default
        // output.
        previousHandler = qInstallMessageHandler(captureHandler);
        // Switched on only around adjustAudioMode, then set back to the off state from
        // initTestCase.
        QLoggingCategory::setFilterRules(QStringLiteral("console.mix.debug=true"));
        MIX_MASTER m;
        m.adjustAudioMode(loggedOut, list, mode, false, false);
        QLoggingCategory::setFilterRules(QStringLiteral("console.mix.debug=false"));
        qInstallMessageHandler(previousHandler);
        capturedLines = nullptr;

        // The comparison is exact, so order, count and wording of the lines all matter.
        QCOMPARE(got, lines);
    }

    void noDebugLinesWhenOff()
    {
        // Relies on the filter from initTestCase; group mode with grouped stations would otherwise
        // log several lines per element, and stations 1 and 2 raise no warnings.
        QStringList got;
        capturedLines = &got;
        previousHandler = qInstallMessageHandler(captureHandler);
        MIX_MASTER m;
        m.adjustAudioMode(false, W(1, 2, 1) + W(2, 1, 1), 3, false, false);
        qInstallMessageHandler(previousHandler);
        capturedLines = nullptr;
        QVERIFY2(got.isEmpty(), qPrintable(got.join(QLatin1Char('\n'))));
    }
};

// A test main without a GUI application; the moc include below is needed because TestMixModel
// declares Q_OBJECT in this source file.
QTEST_GUILESS_MAIN(TestMixModel)
#include "tst_mixmodel.moc"
