/*
 * Keeps one process-wide snapshot of this machine's IPv4 addresses, sorted so membership is a
 * binary search, along with the broadcast addresses of interfaces that are up, can broadcast and
 * are not loopback. refreshOurAddresses rebuilds the snapshot in place. The lookup functions read
 * it through current(), which takes the first snapshot if none has been taken yet. The counter
 * shows how many rebuilds have run.
 */
#include "labcontrol/ownaddresses.h"

#include <QNetworkInterface>

#include <algorithm>
#include <vector>

namespace {

struct Snapshot
{
    bool taken = false;
    quint64 count = 0;
    std::vector<quint32> addresses;
    QList<QHostAddress> broadcasts;
};

Snapshot &snapshot()
{
    // Function-local static, so it is created on the first call and shared by every function here.
    static Snapshot s;
    return s;
}

const Snapshot &current()
{
    Snapshot &s = snapshot();
    if (!s.taken)
        refreshOurAddresses();
    return s;
}

} // namespace

void refreshOurAddresses()
{
    Snapshot &s = snapshot();
    s.addresses.clear();
    s.broadcasts.clear();
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        // This flag only filters broadcasts; addresses are collected from every interface,
        // loopback and down ones included.
        const bool broadcasts = (flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::CanBroadcast)
                                && !(flags & QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            s.addresses.push_back(ip.toIPv4Address());
            if (broadcasts && !entry.broadcast().isNull())
                s.broadcasts.append(entry.broadcast());
        }
    }
    // isOurAddress relies on this order for std::binary_search.
    std::sort(s.addresses.begin(), s.addresses.end());
    s.taken = true;
    ++s.count;
}

bool isOurAddress(quint32 ipv4)
{
    const auto &a = current().addresses;
    return std::binary_search(a.begin(), a.end(), ipv4);
}

bool isOurAddress(const quint8 address[4])
{
    return isOurAddress((quint32(address[0]) << 24) | (quint32(address[1]) << 16) | (quint32(address[2]) << 8)
                        | quint32(address[3]));
}

QList<QHostAddress> ourBroadcastAddresses()
{
    return current().broadcasts;
}

quint64 ourAddressSnapshotCount()
{
    // Reads snapshot() rather than current(), so asking never takes a snapshot: it is 0 until the
    // first refresh.
    return snapshot().count;
}
