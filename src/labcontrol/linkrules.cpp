#include "labcontrol/linkrules.h"

#include <QLoggingCategory>
#include <QStringList>

#include <algorithm>
#include <cstring>

Q_LOGGING_CATEGORY(lcStateLink, "console.link")

namespace statelink {

namespace {

// Bytes 20 to 827: the three volumes, the split flag and both routing matrices.
constexpr int AdoptFrom = offsetof(StatePacket, headsetVolume);
constexpr int AdoptTo = offsetof(StatePacket, callMask);

} // namespace

void applyStateDatagram(LinkHost &host, const LinkFields &f, quint32 sender, quint16 port,
                        const char *data, qint64 size)
{
    // Own broadcasts come back to us; so would anything another program on
    // this machine sends.
    if (host.linkIsOwnAddress(sender))
        return;
    if (port != StatePort)
        return;
    // No unit sends less than the whole packet. Reading the missing bytes as
    // zero would make a fragment a free unit, or a unit that asks for silent
    // volumes and empty routing: it is no sign of the unit at all.
    if (!data || size < StatePacket::Size)
        return;
    host.linkRestartWatchdog();

    // A long datagram is cut.
    StatePacket in;
    std::memcpy(in.data(), data, size_t(StatePacket::Size));

    if (in.reserved != 0)
        return;

    StatePacket &own = f.packet;
    if (in.fromConsole == 1) {
        // Another console asking for the unit: let it go.
        if (in.takeoverRequest != 0)
            own.peerAddress = 0;
        return;
    }

    const quint32 unitPeer = in.peerAddress;
    const bool namesUs = unitPeer != 0 && host.linkIsOwnAddress(unitPeer);
    // Told before anything this datagram sets off (the lesson's end, a
    // download) can send a copy.
    host.linkUnitNamesAnotherConsole(unitPeer != 0 && !namesUs);
    if (own.peerAddress == 0 && (unitPeer == 0 || namesUs)) {
        own.headsetVolume = quint32(in.headsetVolume);
        own.roomVolume = quint32(in.roomVolume);
        own.recordVolume = quint32(in.recordVolume);
        host.linkPairWith(sender);
        if (host.linkSetMacMode())
            host.linkShowMacAddress(macString(in.tuMacAddress));
    }

    if (!namesUs) {
        if (unitPeer != 0 && !host.linkDemoMode()
            && host.linkStartScreenPage() != StartScreenPage::LogoutOtherTeacher
            && own.takeoverRequest != 1) {
            // The unit works for another console now. As after a pairing
            // timeout a lesson ends here: shown over it, the offer to take
            // the unit back would leave its popups, set-up views and open
            // dialogs to act on a store the unit no longer follows. Unlike
            // the settings' Log Out, this sends no copy of the database: a
            // copy owed to the unit would go over the other console's
            // changes as soon as this one takes the unit back. With nobody
            // logged in there is nothing to end: the start screen's own
            // dialogs (a restore whose file is being chosen) stay.
            const bool lessonOn = host.linkLessonOn();
            host.linkShowStartScreenPage(StartScreenPage::LogoutOtherTeacher);
            if (lessonOn)
                host.linkLogout();
        } else if (own.takeoverRequest == 1) {
            host.linkPairWith(sender);
        }
        return;
    }

    const qint64 now = host.linkNow();
    const qint64 previous = f.lastPairingTime;
    f.lastPairingTime = now;
    qCDebug(lcStateLink).nospace() << "time since last pairing: " << quint64(now - previous);

    if (!host.linkLessonOn()) {
        const StartScreenPage page = host.linkStartScreenPage();
        if (page == StartScreenPage::Connect || page == StartScreenPage::LogoutOtherTeacher) {
            own.takeoverRequest = 0;
            host.linkStartDatabaseDownload();
        }
    }

    const quint32 sequence = in.sequence;
    if (sequence != f.lastTuSequence) {
        f.lastTuSequence = sequence;
        std::memcpy(own.data() + AdoptFrom, in.data() + AdoptFrom, AdoptTo - AdoptFrom);
        host.linkShowVolumes(int(quint32(own.headsetVolume)), int(quint32(own.roomVolume)),
                             int(quint32(own.recordVolume)));
        host.linkShowFirmware(versionString(in.firmwareVersion));
    }

    own.callMask = quint32(in.callMask);
    own.onlineMask = quint32(in.onlineMask);
    const quint32 online = own.onlineMask;
    host.linkShowOnlineMarks(online);
    if (online != f.lastGreenMask && host.linkLessonOn() && !host.linkRoomSetupShown()) {
        host.linkAddNewlyOnlineStations();
        f.lastGreenMask = online;
    }
    host.linkShowCallMarks(own.callMask);
}

HeartbeatStep runHeartbeat(LinkHost &host, const LinkFields &f)
{
    if (f.packet.peerAddress == 0)
        return HeartbeatStep::Broadcast;
    if (host.linkNow() - f.lastPairingTime <= PairingTimeoutMs)
        return HeartbeatStep::Unicast;

    qInfo("pairing timeout");
    if (host.linkSetMacMode())
        host.linkShowMacAddress(QStringLiteral("00:00:00:00:00:00"));
    f.packet.peerAddress = 0;
    if (!host.linkDemoMode()) {
        if (host.linkStartScreenPage() != StartScreenPage::LogoutOtherTeacher)
            host.linkShowStartScreenPage(StartScreenPage::Connect);
        host.linkLogout();
    }
    f.lastTuSequence = 0;
    return HeartbeatStep::PairingTimeout;
}

QString versionString(const quint8 b[4])
{
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

QString macString(const quint8 b[6])
{
    QString s;
    for (int i = 0; i < 6; ++i) {
        if (i)
            s += QLatin1Char(':');
        s += QStringLiteral("%1").arg(b[i], 2, 16, QLatin1Char('0'));
    }
    return s;
}

namespace {

bool parseVersion(const QString &v, quint32 out[4])
{
    const QStringList parts = v.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        out[i] = parts[i].toUInt(&ok);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

bool firmwareIsOlder(const QString &unit, const QString &carried)
{
    quint32 u[4], c[4];
    if (!parseVersion(carried, c))
        return false; // nothing sensible to offer
    if (!parseVersion(unit, u))
        return true;
    return std::lexicographical_compare(u, u + 4, c, c + 4);
}

FirmwareTexts firmwareTexts(const QString &unitVersion, const QString &carriedVersion)
{
    FirmwareTexts t;
    t.versionLabel = QStringLiteral("Firmware version: %1").arg(unitVersion);
    t.updateOffered = firmwareIsOlder(unitVersion, carriedVersion);
    if (t.updateOffered) {
        t.updateLabel = QStringLiteral("Firmware update %1 is available. Select Perform Firmware Update below.")
                            .arg(carriedVersion);
        t.aboutText = QStringLiteral("About (!)");
    } else {
        t.updateLabel = QStringLiteral("The firmware is up to date.");
        t.aboutText = QStringLiteral("About");
    }
    return t;
}

namespace {

quint8 reverseBits(quint8 b)
{
    quint8 r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            r |= quint8(0x80u >> i);
    return r;
}

} // namespace

QString firmwareImageVersion(const QByteArray &image)
{
    if (image.size() < 24)
        return QStringLiteral("0.0.0.0");
    const auto at = [&](int i) { return reverseBits(quint8(image[i])); };
    return QStringLiteral("%1.%2.%3.%4").arg(at(23)).arg(at(22)).arg(at(21)).arg(at(20));
}

bool isSetMacArguments(const QStringList &arguments)
{
    return arguments.size() > 1 && arguments.at(1) == QLatin1String("--setmac");
}

} // namespace statelink
