#pragma once

#include "labcontrol/statepacket.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The state channel's decisions, kept apart from sockets, timers and widgets:
// what one received datagram does to the console, and what one heartbeat
// does. The window supplies a LinkHost; tests and the fuzzer supply their own.

// The start screen pages that the link looks at or switches to.
enum class StartScreenPage { Other, Connect, LogoutOtherTeacher, Teacher };

// The link's own fields, which live in the main window.
struct LinkFields
{
    StatePacket &packet;
    qint64 &lastPairingTime;
    quint32 &lastTuSequence;
    quint32 &lastGreenMask;
};

// What the rules ask of the rest of the program. Everything that touches a
// widget, a timer or a socket goes through here.
class LinkHost
{
public:
    virtual ~LinkHost() = default;

    // Questions
    virtual bool linkIsOwnAddress(quint32 ipv4) const = 0; // host order
    virtual qint64 linkNow() const = 0;                    // ms since the epoch
    virtual bool linkDemoMode() const = 0;
    virtual bool linkSetMacMode() const = 0;
    // A teacher is logged in (MainWindow::lessonOn).
    virtual bool linkLessonOn() const = 0;
    virtual StartScreenPage linkStartScreenPage() const = 0;
    virtual bool linkRoomSetupShown() const = 0;

    // Actions
    virtual void linkRestartWatchdog() = 0;
    virtual void linkPairWith(quint32 ipv4) = 0; // host order
    virtual void linkShowMacAddress(const QString &mac) = 0;
    virtual void linkShowStartScreenPage(StartScreenPage page) = 0;
    virtual void linkStartDatabaseDownload() = 0;
    virtual void linkShowVolumes(int headset, int room, int record) = 0;
    virtual void linkShowFirmware(const QString &unitVersion) = 0;
    virtual void linkShowOnlineMarks(quint32 onlineMask) = 0;
    virtual void linkAddNewlyOnlineStations() = 0;
    virtual void linkShowCallMarks(quint32 callMask) = 0;
    virtual void linkLogout() = 0;
    // Each datagram of the unit says whether it works for another console
    // now: while it does, no copy of the database goes to it.
    virtual void linkUnitNamesAnotherConsole(bool another) = 0;
};

namespace statelink {

constexpr quint16 StatePort = 8080;
constexpr int HeartbeatMs = 500;
constexpr int WatchdogMs = 5000;
constexpr int ImportRetryMs = 5000;
constexpr qint64 PairingTimeoutMs = 20000;
constexpr int ReceiveBufferSize = 1600;

// Runs the receive rules on one datagram of `size` bytes from (sender, port).
// Any length is safe: a datagram shorter than the packet is dropped before
// the watchdog, bytes past the packet are ignored.
void applyStateDatagram(LinkHost &host, const LinkFields &fields, quint32 sender, quint16 port,
                        const char *data, qint64 size);

enum class HeartbeatStep { Broadcast, PairingTimeout, Unicast };

// What a heartbeat does now; on a timeout it has already unpaired, moved the
// start screen, logged out and forgotten the unit's sequence.
HeartbeatStep runHeartbeat(LinkHost &host, const LinkFields &fields);

// "a.b.c.d" from four bytes, each in decimal.
QString versionString(const quint8 bytes[4]);

// Six bytes as "xx:xx:xx:xx:xx:xx" in lower-case hexadecimal.
QString macString(const quint8 bytes[6]);

// True when `unit` is an older firmware than `carried`, comparing the dotted
// numbers as numbers (1.0.9.0 is older than 1.0.10.0). A version that does
// not parse counts as older, so the update stays on offer.
bool firmwareIsOlder(const QString &unit, const QString &carried);

// The texts the start screen shows for a unit's firmware.
struct FirmwareTexts
{
    QString versionLabel;
    QString updateLabel;
    QString aboutText;
    bool updateOffered = false;
};
FirmwareTexts firmwareTexts(const QString &unitVersion, const QString &carriedVersion);

// The version of a firmware image: bytes 20 to 23 with the bit order of each
// byte reversed, byte 23 first. "0.0.0.0" for an image too short to hold one.
QString firmwareImageVersion(const QByteArray &image);

// True when the command line selects the factory MAC-address mode.
bool isSetMacArguments(const QStringList &arguments);

} // namespace statelink
