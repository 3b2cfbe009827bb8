#pragma once

#include "labcontrol/statepacket.h"
#include "labcontrol/studentstate.h"

#include <QString>

// The class types a class record carries.
extern const QString music;
extern const QString language;

// The lab's audio logic: from the mode and the student positions to the
// routing the Teacher Unit applies.
class MIX_MASTER_INTF
{
public:
    virtual ~MIX_MASTER_INTF();

    // Recomputes the whole mix from scratch. loggedOut overrides the mode.
    virtual void adjustAudioMode(bool loggedOut, const StudentStateList &students, int mode,
                                 bool studentInstruments, bool allCall) = 0;
    // Copies the computed mix into the packet's routing, microphone and
    // teacher-talk fields; nothing else in the packet changes.
    virtual void writeState(StatePacket &packet) const = 0;
};

class MIX_MASTER : public MIX_MASTER_INTF
{
public:
    // Mode numbers as the main window hands them over.
    static constexpr int NoMode = 0;
    static constexpr int LectureMode = 1;
    static constexpr int PracticeMode = 2;
    static constexpr int GroupMode = 3;
    static constexpr int PerformanceMode = 4;
    static constexpr int LoggedOutMode = 7;

    MIX_MASTER();
    ~MIX_MASTER() override;

    void adjustAudioMode(bool loggedOut, const StudentStateList &students, int mode,
                         bool studentInstruments, bool allCall) override;
    void writeState(StatePacket &packet) const override;

private:
    using Matrix = StatePacket::RoutingMatrix;

    // Kept in the packet's byte order so writeState is a plain copy.
    quint8 teacherTalk;
    Matrix routingA;
    Matrix routingB;
    BeU32 micMask0;
    BeU32 micMask1;

    // One run of adjustAudioMode: the rules per element and what they need
    // to know about the whole list.
    struct Pass;
};
