#include "labcontrol/transfersession.h"

// ---- DownloadAssembler ------------------------------------------------------

void DownloadAssembler::start()
{
    m_buffer.clear();
    m_blocks = 0;
    m_active = true;
}

void DownloadAssembler::stop()
{
    m_buffer.clear();
    m_blocks = 0;
    m_active = false;
}

DownloadAssembler::Step DownloadAssembler::feed(const TransferFrame &frame)
{
    Step step;
    if (!m_active || !frame.is(TransferOpcode::Data))
        return step;

    if (!frame.isFullData()) {
        // The end of the copy. A unit that does not pad its copy sends the
        // file's tail here; one of another number belongs to no copy of ours,
        // nor one longer than a block, whose bytes are not taken.
        const bool ownTail =
            frame.block == quint16(m_blocks + 1) && frame.payload.size() < transferBlockSize;
        if (ownTail)
            m_buffer.append(frame.payload);
        step.file = unwrapDatabaseFile(m_buffer);
        if (step.file.check == HeaderCheck::SentinelShort && !ownTail) {
            // Under the sentinel a short copy is taken as it arrived, but a
            // stray end is not where this copy ended: its tail may be missing.
            step.file.check = HeaderCheck::CutShort;
            step.file.refusedContent.swap(step.file.content);
        }
        if (step.file.ok())
            step.verdict = Verdict::Accepted;
        else if (step.file.check == HeaderCheck::CutShort && ownTail)
            step.verdict = Verdict::CutShort;
        else
            // A stray end says nothing of how long the unit's copy is: ask
            // again rather than give up on the unit's copy for good.
            step.verdict = Verdict::Rejected;
        stop();
        return step;
    }

    // Lock-step: the unit repeats a block whose ACK it missed. Appending it
    // again would shift every later byte, and a copy under the sentinel is
    // taken without a CRC check, so the repeat is only acknowledged.
    if (m_blocks > 0 && frame.block == quint16(m_blocks)) {
        step.verdict = Verdict::Duplicate;
        step.reply = ackFrame(frame.block);
        return step;
    }
    // Anything but the next block (numbers wrap at 16 bits) belongs to the
    // stream of an older request.
    if (frame.block != quint16(m_blocks + 1))
        return step;

    // A unit that serves more than any lab database sends the same on every
    // request: refused once, not taken in to the limit again and again.
    // Its first block carries the length field, which tells at once; a copy
    // that grows past what its field says is refused at the limit.
    const auto refuse = [&] {
        step.verdict = Verdict::TooLarge;
        step.file.check = HeaderCheck::TooLarge;
        step.file.header = readTransferHeader(m_buffer);
        stop();
        return step;
    };
    if (m_buffer.size() > maxDownloadSize - transferBlockSize)
        return refuse();
    m_buffer.append(frame.payload);
    ++m_blocks;
    if (m_blocks == 1 && qint64(readTransferHeader(m_buffer).length) > maxDownloadSize)
        return refuse();
    step.verdict = Verdict::Appended;
    step.reply = ackFrame(frame.block);
    return step;
}

// ---- UploadSequencer --------------------------------------------------------

void UploadSequencer::start(const QByteArray &bytes)
{
    m_bytes = bytes;
    m_offset = 0;
    m_lastSent = 0; // the write request counts as block 0
    m_acknowledged = 0;
    m_active = true;
}

void UploadSequencer::stop()
{
    m_bytes.clear();
    m_offset = 0;
    m_lastSent = 0;
    m_active = false;
}

UploadSequencer::Step UploadSequencer::onAck(quint16 block)
{
    Step step;
    // A repeated or stray ACK is not answered: sending the next block for it
    // would skip file bytes, resending the last one would double every block
    // from then on when the unit acknowledges both copies.
    if (!m_active || block != m_lastSent)
        return step;

    step.acknowledged = true;
    step.block = block;
    ++m_acknowledged;
    if (m_offset >= m_bytes.size()) {
        step.complete = true;
        stop();
        return step;
    }
    const int chunk = qMin(transferBlockSize, m_bytes.size() - m_offset);
    ++m_lastSent;
    step.reply = dataFrame(m_lastSent, m_bytes.constData() + m_offset, chunk);
    m_offset += chunk;
    return step;
}

// ---- TransferSession --------------------------------------------------------

QByteArray TransferSession::startDownload()
{
    if (isFirmwareUploadRunning())
        return QByteArray();
    // A database upload without one ACK since the last request has stalled:
    // the unit stopped answering.
    if (databaseUploadMoving())
        return QByteArray();
    if (downloadMoving())
        return QByteArray();
    m_upload.stop();
    m_download.start();
    m_downloadProgressAtLook = 0;
    m_kind = TransferKind::Download;
    return readRequestFrame();
}

QByteArray TransferSession::startUpload(TransferKind kind, const QString &remoteName, const QByteArray &bytes)
{
    Q_ASSERT(kind == TransferKind::DatabaseUpload || kind == TransferKind::FirmwareUpload);
    if (kind != TransferKind::DatabaseUpload && kind != TransferKind::FirmwareUpload)
        return QByteArray();
    if (isFirmwareUploadRunning() && kind == TransferKind::DatabaseUpload) {
        m_exportDeferred = true;
        return QByteArray();
    }
    if (kind == TransferKind::DatabaseUpload)
        m_exportDeferred = false;
    else if (m_kind == TransferKind::DatabaseUpload)
        m_exportDeferred = true;
    m_download.stop();
    m_upload.start(bytes);
    // Not moving until its first ACK: a unit that never answers the write
    // request has stalled it by the next look.
    m_progressAtRefusal = 0;
    m_kind = kind;
    return writeRequestFrame(remoteName);
}

bool TransferSession::databaseUploadMoving()
{
    if (m_kind != TransferKind::DatabaseUpload)
        return false;
    const qint64 progress = m_upload.acknowledgedCount();
    if (progress == m_progressAtRefusal)
        return false;
    m_progressAtRefusal = progress;
    return true;
}

bool TransferSession::downloadMoving()
{
    if (m_kind != TransferKind::Download)
        return false;
    const quint32 progress = m_download.blockCount();
    if (progress == m_downloadProgressAtLook)
        return false;
    m_downloadProgressAtLook = progress;
    return true;
}

void TransferSession::abortFirmwareUpload()
{
    if (isFirmwareUploadRunning())
        finish();
}

bool TransferSession::takeDeferredDatabaseExport()
{
    if (!m_exportDeferred || isFirmwareUploadRunning())
        return false;
    m_exportDeferred = false;
    return true;
}

void TransferSession::finish()
{
    m_download.stop();
    m_upload.stop();
    m_kind = TransferKind::None;
}

TransferSession::Step TransferSession::handleDatagram(const QHostAddress &unit, const QHostAddress &sender,
                                                      quint16 senderPort, const QByteArray &datagram)
{
    Step step;
    if (!isFromUnitTransferPort(unit, sender, senderPort))
        return step;

    const TransferFrame frame = parseTransferFrame(datagram);
    if (frame.is(TransferOpcode::Data) && m_kind == TransferKind::Download) {
        const DownloadAssembler::Step fed = m_download.feed(frame);
        if (fed.verdict == DownloadAssembler::Verdict::Ignored)
            return step;
        step.kind = m_kind;
        step.reply = fed.reply;
        step.file = fed.file;
        switch (fed.verdict) {
        case DownloadAssembler::Verdict::Ignored: break;
        case DownloadAssembler::Verdict::Appended: step.result = Step::Result::Continued; break;
        case DownloadAssembler::Verdict::Duplicate: step.result = Step::Result::Duplicate; break;
        case DownloadAssembler::Verdict::Accepted: step.result = Step::Result::DownloadAccepted; break;
        case DownloadAssembler::Verdict::Rejected: step.result = Step::Result::DownloadRejected; break;
        case DownloadAssembler::Verdict::CutShort: step.result = Step::Result::DownloadCutShort; break;
        case DownloadAssembler::Verdict::TooLarge: step.result = Step::Result::DownloadTooLarge; break;
        }
        if (!m_download.isActive())
            finish();
        return step;
    }

    if (frame.is(TransferOpcode::Ack)
        && (m_kind == TransferKind::DatabaseUpload || m_kind == TransferKind::FirmwareUpload)) {
        const UploadSequencer::Step acked = m_upload.onAck(frame.block);
        if (!acked.acknowledged)
            return step;
        step.kind = m_kind;
        step.acknowledgedBlock = acked.block;
        step.reply = acked.reply;
        step.result = acked.complete ? Step::Result::UploadComplete : Step::Result::Continued;
        if (acked.complete)
            finish();
        return step;
    }

    return step;
}
