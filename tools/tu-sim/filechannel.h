#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <functional>

class QUdpSocket;

// The unit's file channel on UDP port 69. It serves its database copy for a
// read request and takes the console's uploads for a write request, both in
// lock-step 512-byte blocks, and reports what it served and received.
//
// Its copy goes out as the unit's firmware sends it: the 8-byte CRC-32 and
// length header, the file, padded with zeros to whole blocks and ended by an
// empty DATA; commands make it end unpadded instead, put the sentinel in the
// CRC field, leave out the copy's last bytes while the length field still
// counts them, or have the length field count bytes it never sends. A write
// request ("b" the database, "f" the firmware) is answered with ACK 0 and
// every block with its ACK; the upload ends with a block shorter than 512
// bytes, when a database has reached the length its header gives, or after
// a pause.
class FileChannel : public QObject
{
    Q_OBJECT
public:
    using Report = std::function<void(const QJsonObject &)>;

    explicit FileChannel(Report report, QObject *parent = nullptr);
    bool start();

    // One command line, without its leading "file"; returns an error text,
    // empty when it was done.
    QString command(const QString &line);

private:
    enum class Ending { Padded, Unpadded, Sentinel };

    QUdpSocket *bindSocket(const QHostAddress &address, quint16 port);
    void readDatagrams(QUdpSocket *from);
    void handle(const QHostAddress &from, quint16 port, const QByteArray &d);
    void send(const QByteArray &d, const QHostAddress &to, quint16 port);

    void startServing(const QHostAddress &to, quint16 port);
    void sendBlock(int index);
    void servingAck(quint16 block);
    void endServing(bool complete);

    void startReceiving(const QHostAddress &from, quint16 port, char initial);
    void receivingData(quint16 block, const QByteArray &payload);
    void endReceiving(const char *how);

    QByteArray wireCopy() const;
    QJsonObject status() const;

    Report report;
    QUdpSocket *socket = nullptr;       // port 69, where requests arrive
    QUdpSocket *answerSocket = nullptr; // where answers go out from (socket unless told otherwise)

    // Settings
    QByteArray copy;
    Ending ending = Ending::Padded;
    bool sentinel = false; // the sentinel in the CRC field, whatever the ending
    int cut = 0;           // bytes of the copy left out, still counted by the length field
    int claim = 0;         // bytes the length field counts beyond the copy, never sent
    bool corrupt = false;
    bool silent = false;
    bool ignoreWrites = false; // every write request and its blocks go unanswered
    bool trace = false;
    int loseBlock = -1;   // the next DATA of this number, sent or received, is lost once
    int repeatBlock = -1; // the next DATA of this number is sent twice / acknowledged twice
    int idleMs = 400;
    int delayMs = 0;      // every answer goes out this much later

    // Serving a read request
    bool serving = false;
    QHostAddress serveTo;
    quint16 servePort = 0;
    QByteArray serveBytes;
    int serveBlocks = 0; // blocks in all, the final shorter one included
    int lastSent = 0;    // counted from 1 on; its block number is the low 16 bits
    int served = 0;

    // Receiving a write request
    bool receiving = false;
    QHostAddress recvFrom;
    quint16 recvPort = 0;
    char recvInitial = 0;
    QByteArray recvBytes;
    int recvCount = 0; // blocks taken; the last one's number is the low 16 bits
    int duplicates = 0;
    QTimer idle;                 // started once per upload, not per block
    QElapsedTimer sinceLastBlock;
    QByteArray lastReceived;
    int uploads = 0;
};
