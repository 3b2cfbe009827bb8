/*
 * Checks a typed MAC address against the maker's block and turns an accepted one into the ten-byte
 * factory datagram: six address bytes in typed order, then the four marker letters.
 */
#include "forms/login/setmacdatagram.h"

#include <QRegularExpression>
#include <QStringList>

namespace SetMacDatagram {

bool isAcceptedAddress(const QString &text)
{
    static const QRegularExpression whole(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$"));
    // The pattern checks only the shape; lower-casing lets upper-case hex still meet the
    // lower-case prefix.
    return whole.match(text).hasMatch() && text.toLower().startsWith(QLatin1String(AddressPrefix));
}

QByteArray build(const QString &text)
{
    if (!isAcceptedAddress(text))
        return QByteArray();
    QByteArray datagram;
    datagram.reserve(Size);
    // Each of the six groups is two hex digits, so toUInt gives 0 to 255 and fits one byte.
    for (const QString &group : text.split(QLatin1Char(':')))
        datagram.append(char(group.toUInt(nullptr, 16)));
    datagram.append("PVTC", 4);
    return datagram;
}

} // namespace SetMacDatagram
