#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QVector>

#include <functional>

class QUdpSocket;

// The unit's state channel on UDP port 8080: it sends its datagram every
// interval to the console it is paired with or, while free, to every console
// it has heard; it pairs with a console whose datagram names it, honours
// takeover requests, and reports every datagram it receives.
class StateChannel : public QObject
{
    Q_OBJECT
public:
    using Report = std::function<void(const QJsonObject &)>;

    StateChannel(Report report, QObject *parent = nullptr);
    bool start();

    // One command line; returns an error text, empty when it was done.
    QString command(const QString &line);

private:
    void readDatagrams(QUdpSocket *socket);
    void handleConsoleDatagram(quint32 from, const QByteArray &d);
    void tick();
    void sendRound();
    void sendTo(quint32 console);
    void pair(quint32 console);
    void setFree();
    void changed();
    void fuzz(int count, quint32 seed, quint32 target);
    void sendCut(quint32 from, quint32 to, quint32 target);
    QJsonObject decode(const QByteArray &d) const;
    QJsonObject status() const;
    bool isOwnAddress(quint32 a) const;

    Report report;
    QUdpSocket *socket = nullptr;
    QUdpSocket *otherPortSocket = nullptr;
    QVector<QUdpSocket *> fuzzSockets;
    QTimer timer;
    QElapsedTimer clock;
    QByteArray own;
    QVector<quint32> ownAddresses;
    QVector<quint32> heard;
    quint32 paired = 0;
    qint64 lastFromPaired = 0;
    int releaseMs = 5000;
    bool honourTakeover = true;
    bool tellAll = false;
    bool silent = false;
    bool adopt = false;
    quint64 sent = 0;
    quint64 received = 0;
};
