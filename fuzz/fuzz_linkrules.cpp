// The receive rules and the heartbeat as functions of (sender, port, bytes)
// and of what the window answers. The first four input bytes choose the
// sender, the port and the window's state; the rest is the datagram. The
// console's packet lives across inputs, as it does in the program, and must
// keep the fields that only the console writes.
#include "labcontrol/linkrules.h"

#include <QLoggingCategory>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Only Us and 0x7F000001u count as own addresses in linkIsOwnAddress; Unit and Other never do, so
// the sender choice covers both own and foreign senders.
constexpr quint32 Us = 0xC0000201u;
constexpr quint32 Unit = 0xC0000202u;
constexpr quint32 Other = 0xC0000203u;

class FuzzHost : public LinkHost
{
public:
    // Holds the whole choice word, but only bits 0 to 5 answer the window's queries; bit 2 set
    // means no lesson is on.
    quint32 flags = 0;
    // Grows by up to 65535 per input and is never reset, so time only moves forward across inputs.
    qint64 now = 1700000000000;
    StatePacket *packet = nullptr;

    bool linkIsOwnAddress(quint32 a) const override { return a == Us || a == 0x7F000001u; }
    qint64 linkNow() const override { return now; }
    bool linkDemoMode() const override { return flags & 1; }
    bool linkSetMacMode() const override { return flags & 2; }
    bool linkLessonOn() const override { return !(flags & 4); }
    StartScreenPage linkStartScreenPage() const override { return StartScreenPage((flags >> 3) & 3); }
    bool linkRoomSetupShown() const override { return flags & 32; }
    void linkRestartWatchdog() override {}
    // The sequence is bumped through quint32, so it wraps instead of overflowing.
    void linkPairWith(quint32 a) override
    {
        packet->peerAddress = a;
        packet->sequence = quint32(packet->sequence) + 1;
    }
    void linkShowMacAddress(const QString &mac) override
    {
        // Any MAC text handed to the window must be exactly 17 characters long, or the run aborts.
        if (mac.size() != 17)
            std::abort();
    }
    void linkShowStartScreenPage(StartScreenPage) override {}
    void linkStartDatabaseDownload() override {}
    void linkShowVolumes(int, int, int) override {}
    // firmwareTexts runs only for its own checks; its result is discarded.
    void linkShowFirmware(const QString &v) override { statelink::firmwareTexts(v, QStringLiteral("1.0.9.0")); }
    void linkShowOnlineMarks(quint32) override {}
    void linkAddNewlyOnlineStations() override {}
    void linkShowCallMarks(quint32) override {}
    void linkLogout() override {}
    void linkUnitNamesAnotherConsole(bool) override {}
};

struct Console
{
    StatePacket packet;
    qint64 lastPairingTime = 0;
    quint32 lastTuSequence = 0;
    quint32 lastGreenMask = 0;
    FuzzHost host;

    // Sets the tag and fromConsole that the final check requires after every input.
    Console()
    {
        std::memcpy(packet.tag, "PVTC", 4);
        packet.headsetVolume = 30;
        packet.fromConsole = 1;
        host.packet = &packet;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Static, so the packet and the last pairing, sequence and mask carry over between inputs.
    static Console c;
    if (size < 4)
        return 0;
    // Little-endian word. For example, bytes 05 00 00 40 give 0x40000005: demo mode on, lesson
    // off, page 0, sender Unit, no time step, port 8080 and a heartbeat.
    const quint32 choice = quint32(data[0]) | (quint32(data[1]) << 8) | (quint32(data[2]) << 16)
                           | (quint32(data[3]) << 24);
    c.host.flags = choice;
    c.host.now += (choice >> 8) & 0xFFFF;
    static const quint32 senders[] = {Unit, Other, Us, 0x7F000001u};
    const quint32 sender = senders[(choice >> 6) & 3];
    // Bit 24 picks a port of 0 to 127 from bits 25 to 31; otherwise the port is 8080.
    const quint16 port = (choice & (1u << 24)) ? quint16(choice >> 25) : 8080;
    // Once set, this stays set for all later inputs because the packet persists.
    if (choice & (1u << 31))
        c.packet.takeoverRequest = 1;

    LinkFields fields{c.packet, c.lastPairingTime, c.lastTuSequence, c.lastGreenMask};
    // Snapshots taken before the receive rules run, used for the short-datagram rule.
    const QByteArray packetBefore = c.packet.toByteArray();
    const qint64 namedBefore = c.lastPairingTime;
    const quint32 sequenceBefore = c.lastTuSequence;
    const quint32 greenBefore = c.lastGreenMask;
    statelink::applyStateDatagram(c.host, fields, sender, port, reinterpret_cast<const char *>(data + 4),
                                  qint64(size - 4));
    // A datagram shorter than the packet changes nothing at all.
    if (size - 4 < size_t(StatePacket::Size)
        && (c.packet.toByteArray() != packetBefore || c.lastPairingTime != namedBefore
            || c.lastTuSequence != sequenceBefore || c.lastGreenMask != greenBefore))
        std::abort();
    // Runs after the short-datagram check, so that rule sees the receive rules alone.
    if (choice & (1u << 30))
        statelink::runHeartbeat(c.host, fields);

    static const quint8 zeros[6] = {};
    if (std::memcmp(c.packet.tag, "PVTC", 4) != 0 || c.packet.fromConsole != 1 || c.packet.reserved != 0
        || c.packet.spare != 0 || std::memcmp(c.packet.firmwareVersion, zeros, 4) != 0
        || std::memcmp(c.packet.tuMacAddress, zeros, 6) != 0)
        std::abort();
    return 0;
}
