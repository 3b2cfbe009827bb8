/*
 * Recomputes, from a student state list and a mode number, two 33-row bit tables A and B, two
 * 32-bit mic masks and a talk flag, changing every bit through set or setMic. run is the only
 * entry point: it forces mode 7 when logged out, clears all state, seeds row 32 with sources 64
 * and 65, then applies each valid entry's steps for the mode. Modes 2 to 4 share ownSteps and
 * routeTeacher. Log text collects in lines, and debugLines only suppresses the "D" lines.
 */
#pragma once

// The mix rules written out one write at a time, in plain host-order words,
// exactly in the order the rules give them. The model computes some loops in
// bulk; this slow transcription is what it must agree with, bit for bit and
// log line for log line, on any list, however odd.

#include "labcontrol/studentstate.h"

#include <QString>
#include <QStringList>

#include <cstring>

struct ReferenceMix
{
    // Row r and source n map to bit n % 32 of word n / 32, so sources 0 to 65 fit in three words.
    // Rows 0 to 31 belong to stations 1 to 32, and row 32 is the extra row that run seeds.
    quint32 A[33][3];
    quint32 B[33][3];
    // Bit i belongs to station i + 1. Callers only pass valid stations, so the shift stays between
    // 0 and 31.
    quint32 mic0 = 0;
    quint32 mic1 = 0;
    int teacherTalk = 0;
    QStringList lines; // "D text" per debug line, "W text" per warning
    bool debugLines = true; // false: warnings only

    // Out-of-range rows or sources are ignored without a log line. For example, row 3 with source
    // 65 sets or clears bit 1 of m[3][2].
    void set(quint32 (&m)[33][3], int row, int source, bool on)
    {
        if (source < 0 || source > 65 || row < 0 || row > 32)
            return;
        quint32 &w = m[row][source / 32];
        const quint32 bit = 1u << (source % 32);
        w = on ? (w | bit) : (w & ~bit);
    }
    // Logs before writing, even when the bit does not change, so each call adds exactly one debug
    // line. There is no range check here.
    void setMic(int channel, int i, bool on)
    {
        if (debugLines)
            lines << QStringLiteral("D enable mic %1: %2, student: %3").arg(channel).arg(on ? "true" : "false").arg(i);
        quint32 &m = channel == 0 ? mic0 : mic1;
        m = on ? (m | (1u << i)) : (m & ~(1u << i));
    }
    // subIndex 1 reads stateA and 2 reads stateB. Any other value, including out-of-range ones,
    // reads state.
    static int status(const StudentState &e)
    {
        return e.subIndex == 1 ? e.stateA : e.subIndex == 2 ? e.stateB : e.state;
    }
    static bool valid(const StudentState &e) { return e.station >= 1 && e.station <= 32; }

    // With subIndex 0, source 64 goes to A and 65 to B. With 1 both go to A, and with 2 both go to
    // B. Any other subIndex writes nothing.
    void routeTeacher(const StudentState &e)
    {
        const int i = e.station - 1;
        if (e.subIndex == 0) {
            set(A, i, 64, true);
            set(B, i, 65, true);
        } else if (e.subIndex == 1) {
            set(A, i, 64, true);
            set(A, i, 65, true);
        } else if (e.subIndex == 2) {
            set(B, i, 64, true);
            set(B, i, 65, true);
        }
    }

    // The steps shared by practice, group and performance; teacherHeard is K
    // in practice and group, L in performance.
    void ownSteps(const StudentState &e, int s, bool teacherHeard)
    {
        const int i = e.station - 1;
        const bool L = s == 1 || s == 2, K = s == 2;
        if (e.subIndex == 0) {
            if (K) {
                setMic(0, i, true);
                setMic(1, i, true);
            }
            set(A, i, 2 * i, true);
            set(B, i, 2 * i + 1, true);
            set(A, 32, 2 * i, L);
            set(B, 32, 2 * i + 1, L);
            set(A, i, 64, teacherHeard);
            set(B, i, 65, teacherHeard);
        } else if (e.subIndex == 1) {
            // Called with K even when K is false, so the mic bit is cleared and a log line is
            // still written.
            setMic(0, i, K);
            set(A, i, 2 * i, true);
            set(A, 32, 2 * i, L);
            set(B, 32, 2 * i, L);
            set(A, i, 64, teacherHeard);
            set(A, i, 65, teacherHeard);
        } else if (e.subIndex == 2) {
            setMic(1, i, K);
            set(B, i, 2 * i + 1, true);
            set(A, 32, 2 * i + 1, L);
            set(B, 32, 2 * i + 1, L);
            set(B, i, 64, teacherHeard);
            set(B, i, 65, teacherHeard);
        }
    }

    // The logged-out override comes before the log line, so the line shows the adjusted mode.
    void run(bool loggedOut, const StudentStateList &list, int mode, bool instruments, bool allCall)
    {
        if (loggedOut)
            mode = 7;
        if (debugLines)
            lines << QStringLiteral("D Adjusted audio mode: %1").arg(mode);
        std::memset(A, 0, sizeof(A));
        std::memset(B, 0, sizeof(B));
        mic0 = mic1 = 0;
        teacherTalk = 0;
        set(A, 32, 64, true);
        set(B, 32, 65, true);

        // Each entry is logged before it is validated, and an invalid one always gets a "W" line,
        // even when debugLines is false.
        for (const StudentState &e : list) {
            if (debugLines)
                lines << QStringLiteral("D Student: %1, S: %2, H: %3, 0: %4, 1: %5, G: %6")
                         .arg(e.station).arg(e.subIndex).arg(e.state).arg(e.stateA).arg(e.stateB).arg(e.group);
            if (!valid(e)) {
                lines << QStringLiteral("W skipping student with station out of range: %1").arg(e.station);
                continue;
            }
            const int i = e.station - 1;
            const int s = status(e);
            const bool L = s == 1 || s == 2, K = s == 2;
            switch (mode) {
            case 1: {
                teacherTalk = 1;
                // The student's own source is on for status 3 or when instruments is set. The
                // teacher sources are on for any status other than 3.
                const bool v = s == 3 || instruments;
                if (e.subIndex == 0) {
                    if (K) {
                        setMic(0, i, true);
                        setMic(1, i, true);
                    }
                    set(A, i, 64, s != 3);
                    set(B, i, 65, s != 3);
                    set(A, i, 2 * i, v);
                    set(B, i, 2 * i + 1, v);
                    set(A, 32, 2 * i, L);
                    set(B, 32, 2 * i + 1, L);
                    // When K holds, the student's sources go to every valid entry whose status is
                    // not 3, including the student itself. This scans the whole list per entry, so
                    // it costs n².
                    if (K)
                        for (const StudentState &m : list)
                            if (valid(m) && status(m) != 3) {
                                set(A, m.station - 1, 2 * i, true);
                                set(B, m.station - 1, 2 * i + 1, true);
                            }
                } else if (e.subIndex == 1 || e.subIndex == 2) {
                    const bool a = e.subIndex == 1;
                    auto &own = a ? A : B;
                    const int src = a ? 2 * i : 2 * i + 1;
                    setMic(a ? 0 : 1, i, K);
                    set(own, i, 64, s != 3);
                    set(own, i, 65, s != 3);
                    set(own, i, src, v);
                    set(A, 32, src, L);
                    set(B, 32, src, L);
                    // The fan-out only reaches entries on the same side: subIndex 1 entries with
                    // stateA other than 3 receive it in A, and subIndex 2 entries with stateB
                    // other than 3 receive it in B.
                    if (K)
                        for (const StudentState &m : list) {
                            if (!valid(m))
                                continue;
                            if (m.subIndex == 1 && m.stateA != 3)
                                set(A, m.station - 1, src, true);
                            if (m.subIndex == 2 && m.stateB != 3)
                                set(B, m.station - 1, src, true);
                        }
                }
                break;
            }
            case 2:
            case 3:
                if (K)
                    teacherTalk = 1;
                // allCall replaces the entry's own steps with the teacher routing and sets
                // teacherTalk regardless of K.
                if (allCall) {
                    teacherTalk = 1;
                    routeTeacher(e);
                    break;
                }
                ownSteps(e, s, K);
                // Entries with group -1 or an unknown subIndex skip this. For every valid member,
                // itself included, the bit is set when the groups match and cleared otherwise, and
                // the mics are re-enabled once per member, which logs a line each time.
                if (mode == 3 && e.group != -1 && e.subIndex >= 0 && e.subIndex <= 2) {
                    for (const StudentState &m : list) {
                        if (!valid(m))
                            continue;
                        const int mi = m.station - 1;
                        const bool same = m.group == e.group;
                        const int x = m.subIndex == 2 ? 2 * mi + 1 : 2 * mi;
                        if (e.subIndex == 0) {
                            setMic(0, i, true);
                            setMic(1, i, true);
                            set(A, i, 2 * mi, same);
                            set(B, i, 2 * mi + 1, same);
                        } else if (e.subIndex == 1) {
                            setMic(0, i, true);
                            set(A, i, x, same);
                        } else {
                            setMic(1, i, true);
                            set(B, i, x, same);
                        }
                    }
                }
                break;
            // Performance always sets teacherTalk and lets L, not K, decide whether the teacher
            // sources are on.
            case 4:
                teacherTalk = 1;
                if (allCall) {
                    routeTeacher(e);
                    break;
                }
                ownSteps(e, s, L);
                break;
            // Only the student's own source stays on, while row 32 and the teacher sources are
            // cleared for it. The mics and teacherTalk keep the zeros from the reset.
            case 7:
                if (e.subIndex == 0) {
                    set(A, i, 2 * i, true);
                    set(B, i, 2 * i + 1, true);
                    set(A, 32, 2 * i, false);
                    set(B, 32, 2 * i + 1, false);
                    set(A, i, 64, false);
                    set(B, i, 65, false);
                } else if (e.subIndex == 1 || e.subIndex == 2) {
                    const bool a = e.subIndex == 1;
                    auto &own = a ? A : B;
                    const int src = a ? 2 * i : 2 * i + 1;
                    set(own, i, src, true);
                    set(A, 32, src, false);
                    set(B, 32, src, false);
                    set(own, i, 64, false);
                    set(own, i, 65, false);
                }
                break;
            // For any other mode, each entry leaves the tables as they were seeded and adds one
            // debug line.
            default:
                if (debugLines)
                    lines << QStringLiteral("D unexpected audio mode encountered: %1").arg(mode);
                break;
            }
        }
        // Both masks print as 32 zero-padded binary digits.
        if (debugLines)
            lines << QStringLiteral("D        : %1,  %2")
                     .arg(mic0, 32, 2, QLatin1Char('0'))
                     .arg(mic1, 32, 2, QLatin1Char('0'));
    }
};
