#pragma once

// The rules of the file channel to the Teacher Unit, apart from the socket:
// the socket code hands every datagram it reads to TransferSession and sends
// whatever the session answers, so all decisions about blocks, ACKs, headers
// and which transfer a datagram belongs to are made (and tested) here.
//
// The socket side, in outline:
//   request = session.startDownload()                        -> send to (unit, 69) if paired
//   request = session.startUpload(kind, name, bytes)         -> the same
//   for each datagram read (at most maxTransferDatagramSize bytes):
//       step = session.handleDatagram(unit, sender, port, datagram)
//       step.reply non-empty                                 -> send it to (sender, port)
//       step.acknowledgedBlock >= 0                          -> upload progress
//       step.result DownloadAccepted / DownloadCutShort / DownloadTooLarge /
//                   DownloadRejected / UploadComplete        -> act on it
//   after a firmware upload ends (complete or abortFirmwareUpload()):
//       if (session.takeDeferredDatabaseExport()) export the database again

#include "labcontrol/transferframes.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

// Collects the unit's database copy: full blocks in order, ended by the first
// DATA of any other length. The unit pads its copy to whole blocks and ends it
// with an empty DATA, or sends the rest of its copy in that shorter DATA; its
// bytes are part of the file when it is the next block (it is not
// acknowledged either way). A longer DATA ends the download as one of another
// number does: nothing of it is taken, and the copy did not end there.
class DownloadAssembler
{
public:
    enum class Verdict {
        Ignored,    // not running, or a block out of sequence: no answer
        Appended,   // the next block: appended, answer with its ACK
        Duplicate,  // the block just appended, again: answer its ACK again, append nothing
        Accepted,   // the download ended with a valid header: the file is in `file`
        Rejected,   // the download ended and failed its check
        CutShort,   // the download ended with fewer bytes than its length field, no sentinel
        TooLarge,   // refused: larger than maxDownloadSize by its length field
                    // (known at its first block) or by what arrived
    };

    struct Step
    {
        Verdict verdict = Verdict::Ignored;
        QByteArray reply;   // the ACK to send back, if any
        UnwrappedFile file; // Accepted, Rejected, CutShort, TooLarge: the check and, if accepted, the file
    };

    // A copy larger than this, header included, is refused (the lab database
    // is far smaller).
    static constexpr int maxDownloadSize = 64 * 1024 * 1024;

    // Starts over, expecting block 1.
    void start();
    void stop();
    bool isActive() const { return m_active; }
    const QByteArray &received() const { return m_buffer; }
    // Blocks appended since the start (block numbers wrap, this does not).
    quint32 blockCount() const { return m_blocks; }

    // `frame` must be a DATA frame.
    Step feed(const TransferFrame &frame);

private:
    QByteArray m_buffer;
    quint32 m_blocks = 0; // appended so far; the last one's number is its low 16 bits
    bool m_active = false;
};

// Sends one upload in lock-step: the next block only for the ACK of the block
// just sent (ACK 0 answers the write request), so a repeated ACK neither skips
// nor resends file bytes; done when the last block is acknowledged. A size that
// is a multiple of 512 ends with a full block; an empty file is done at ACK 0.
class UploadSequencer
{
public:
    struct Step
    {
        bool acknowledged = false; // the ACK was the one awaited
        quint16 block = 0;         // its block number (progress)
        QByteArray reply;          // the next DATA to send back, if any
        bool complete = false;     // the ACK of the last block: the upload is done
    };

    void start(const QByteArray &bytes);
    void stop();
    bool isActive() const { return m_active; }

    int blockCount() const { return uploadBlockCount(m_bytes.size()); }
    quint16 lastBlockSent() const { return m_lastSent; }
    int bytesLeft() const { return m_bytes.size() - m_offset; }
    // ACKs taken since the start (block numbers wrap, this does not).
    qint64 acknowledgedCount() const { return m_acknowledged; }

    Step onAck(quint16 block);

private:
    QByteArray m_bytes;
    int m_offset = 0;
    quint16 m_lastSent = 0;
    qint64 m_acknowledged = 0;
    bool m_active = false;
};

enum class TransferKind {
    None,
    Download,
    DatabaseUpload,
    FirmwareUpload,
};

// One transfer at a time over the one transfer socket. A running upload is
// never cut by a download: while one runs, download requests are refused (the
// retry timer asks again), since the unit's older copy could otherwise come
// back over the one just sent (a restore's, say). A database upload that has
// not moved since the previous refused request has stalled and gives way; the
// firmware upload has a watchdog of its own. Nor does a repeated download
// request cut the download it would repeat while that one still brings new
// blocks: a slow unit's copy, or a large one, takes longer than the retry
// timer's period, and starting it over every period it would never arrive.
// A download without a new block since the previous request has stalled and
// is asked for again. A database upload replaces a
// running download or an older database upload. A firmware upload is never
// interrupted: a database upload during it is refused but remembered, and one
// that it takes over from is remembered likewise, to be run once the firmware
// upload has ended (takeDeferredDatabaseExport).
class TransferSession
{
public:
    struct Step
    {
        enum class Result {
            Ignored,          // not from the unit's port 69, no transfer it belongs to, or unknown
            Continued,        // a block or ACK moved the transfer on
            Duplicate,        // a repeated DATA block, acknowledged again
            DownloadAccepted, // `file.content` is the unit's database
            DownloadRejected, // `file.check` says why; the next request starts over
            DownloadCutShort, // ended short of its length field without the sentinel:
                              // never to be placed, and asking again brings the same copy
            DownloadTooLarge, // refused as larger than DownloadAssembler::maxDownloadSize:
                              // the same, and it is refused without being taken in whole
            UploadComplete,   // the last block of the upload of kind `kind` was acknowledged
        };
        Result result = Result::Ignored;
        TransferKind kind = TransferKind::None; // the transfer the datagram applied to
        QByteArray reply;                       // send to the datagram's source when not empty
        int acknowledgedBlock = -1;             // uploads: the block the unit confirmed
        UnwrappedFile file;                     // downloads that ended
    };

    TransferKind current() const { return m_kind; }
    bool isFirmwareUploadRunning() const { return m_kind == TransferKind::FirmwareUpload; }

    // The read request to send, or empty when refused: an upload runs, or a
    // download that has had a new block since it was asked for or since the
    // previous refused request (it is still coming in).
    QByteArray startDownload();
    // The write request to send, or empty when refused. `bytes` is what goes
    // over the wire: for the database already wrapped with its header
    // (wrapDatabaseFile). `kind` is DatabaseUpload or FirmwareUpload.
    QByteArray startUpload(TransferKind kind, const QString &remoteName, const QByteArray &bytes);
    // True while a database upload runs that has had an ACK since it started
    // or since the previous look (this call or a refused download request),
    // which it records; false once it has stalled, or when none runs.
    bool databaseUploadMoving();
    // True while a download runs that has had a new block since it was asked
    // for or since the previous look, which it records; false once it has
    // stalled, or when none runs.
    bool downloadMoving();
    // The firmware upload's watchdog gave up.
    void abortFirmwareUpload();
    // True once after a database upload was refused during, or cut by, a
    // firmware upload that has now ended; the caller then exports the
    // database afresh.
    bool takeDeferredDatabaseExport();

    // `unit` is the paired unit's address (0.0.0.0 while unpaired).
    Step handleDatagram(const QHostAddress &unit, const QHostAddress &sender, quint16 senderPort,
                        const QByteArray &datagram);

private:
    void finish();

    DownloadAssembler m_download;
    UploadSequencer m_upload;
    TransferKind m_kind = TransferKind::None;
    bool m_exportDeferred = false;
    // The database upload's ACK count at the last look (databaseUploadMoving
    // or a refused download request); 0, none, from its start.
    qint64 m_progressAtRefusal = 0;
    // The download's block count when it was asked for or last looked at.
    quint32 m_downloadProgressAtLook = 0;
};
