#include "labcontrol/owedcopy.h"

#include "datastore/databasefiles.h"
#include "datastore/databasepaths.h"

#include <QCryptographicHash>
#include <QList>

namespace {

// The first line of the owed marker while the export copy holds every owed
// change, so that it goes out again as it was made. Anything else (an empty
// line, one cut short by a crash) says that the live file holds changes no
// copy holds: a fresh copy goes.
const QByteArray copyHoldsThemAll = QByteArrayLiteral("copy");
const QByteArray lastExchangedKey = QByteArrayLiteral("last-exchanged ");
constexpr int fingerprintSize = 32;

bool sameMarker(const QByteArray &a, const QByteArray &b)
{
    return a.isNull() == b.isNull() && a == b;
}

// A fingerprint as the marker writes it; empty for anything else (a line cut
// short by a crash, say), which leaves the unit's copy unknown.
QByteArray fingerprintFromLine(const QByteArray &line)
{
    if (!line.startsWith(lastExchangedKey))
        return QByteArray();
    const QByteArray hex = line.mid(lastExchangedKey.size());
    if (hex.size() != 2 * fingerprintSize)
        return QByteArray();
    for (const char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return QByteArray();
    return QByteArray::fromHex(hex);
}

} // namespace

QByteArray OwedCopy::fingerprint(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256);
}

QByteArray OwedCopy::owedMarker() const
{
    if (!m_owed)
        return QByteArray();
    QByteArray content = m_changesSinceCopy ? QByteArray("") : copyHoldsThemAll;
    if (!m_lastExchanged.isEmpty())
        content += '\n' + lastExchangedKey + m_lastExchanged.toHex() + '\n';
    return content;
}

QByteArray OwedCopy::keepMarker() const
{
    if (!m_keepLive)
        return QByteArray();
    QByteArray content = m_keptIn.toUtf8();
    return content.isNull() ? QByteArray("") : content;
}

QVector<OwedCopy::MarkerWrite> OwedCopy::markerWrites(const OnDisk &written) const
{
    QVector<MarkerWrite> writes;
    const QByteArray keep = keepMarker();
    if (!sameMarker(keep, written.keep))
        writes.append({Marker::KeepLive, keep});
    const QByteArray owed = owedMarker();
    if (!sameMarker(owed, written.owed))
        writes.append({Marker::Owed, owed});
    return writes;
}

OwedCopy OwedCopy::fromMarkers(const QByteArray &owed, const QByteArray &keep, bool exportCopyThere)
{
    OwedCopy state;
    if (!keep.isNull()) {
        state.m_keepLive = true;
        // Only a bare name the store gives the live file kept aside names
        // the changes' file: the marker is a file anyone may write.
        const QString name = QString::fromUtf8(keep);
        if (isKeptAsideName(name, QLatin1String(LIVE_DATABASE_FILE)))
            state.m_keptIn = name;
    }
    if (!owed.isNull()) {
        state.m_owed = true;
        const QList<QByteArray> lines = owed.split('\n');
        state.m_changesSinceCopy = lines.value(0) != copyHoldsThemAll || !exportCopyThere;
        for (const QByteArray &line : lines)
            if (state.m_lastExchanged.isEmpty())
                state.m_lastExchanged = fingerprintFromLine(line);
    }
    return state;
}

void OwedCopy::storeWritten()
{
    m_owed = true;
    m_changesSinceCopy = true;
}

void OwedCopy::unitPairedAnew()
{
    m_unitMayHaveChanged = true;
}

void OwedCopy::newExport()
{
    // A new copy, with sends of its own.
    m_sends = 0;
}

void OwedCopy::exportCopyMade()
{
    m_changesSinceCopy = false;
    m_copyNewerThanUpload = !m_uploading.isEmpty();
}

OwedCopy::OnExport OwedCopy::exportReady(bool paired)
{
    if (!paired || !m_unitMayHaveChanged)
        return OnExport::Upload;
    m_owed = true;
    m_sent = false;
    m_checking = true;
    return OnExport::FetchUnitCopyFirst;
}

void OwedCopy::exportCopyNotMade()
{
    // Nothing went, so whatever the caller changed stays owed (a restore's
    // database included, which no write of the store marked).
    m_owed = true;
    m_changesSinceCopy = true;
}

void OwedCopy::exportCopyUnsound()
{
    m_changesSinceCopy = true;
}

void OwedCopy::uploadStarted(const QByteArray &content)
{
    // Owed until the unit acknowledges the last block: a unit that goes
    // away mid-upload keeps its older copy.
    m_owed = true;
    m_sent = false;
    m_checking = false;
    m_uploading = fingerprint(content);
    m_copyNewerThanUpload = false;
}

void OwedCopy::uploadRequestSent()
{
    m_sent = true;
}

void OwedCopy::uploadComplete()
{
    m_lastExchanged = m_uploading;
    m_uploading.clear();
    m_unitMayHaveChanged = false;
    // Written after the copy was made: those changes are still owed, and
    // the next send makes a fresh copy. A copy made since holds them.
    if (!m_changesSinceCopy && !m_copyNewerThanUpload)
        m_owed = false;
    m_copyNewerThanUpload = false;
    m_sent = false;
    m_sends = 0;
    m_keepLive = false;
    m_keptIn.clear();
}

OwedCopy::OnImport OwedCopy::importRequested(bool paired, bool firmwareUploadRunning,
                                             const std::function<bool()> &uploadMoving,
                                             const std::function<bool()> &downloadMoving)
{
    if (!m_owed || !paired || firmwareUploadRunning)
        return OnImport::AskForUnitCopy;
    if (m_sent && uploadMoving())
        return OnImport::Wait;
    if (m_checking && downloadMoving())
        return OnImport::Wait;
    if (m_sends < maxSends) {
        m_sent = false;
        m_checking = true;
        return OnImport::FetchUnitCopy;
    }
    giveUp();
    return OnImport::GaveUpAndAskForUnitCopy;
}

// The unit's copy will be asked for although it lacks changes of the live
// file: the live file is kept when that copy replaces it.
void OwedCopy::giveUp()
{
    m_keepLive = true;
    m_keptIn.clear();
    m_owed = false;
    m_changesSinceCopy = false;
    m_sent = false;
    m_sends = 0;
    m_checking = false;
}

void OwedCopy::owedCopyGoes()
{
    ++m_sends;
}

OwedCopy::OnFetched OwedCopy::unitCopyFetched(const QByteArray &content)
{
    // A copy to keep is still to be looked at until it is kept: a keep that
    // fails (a full disk) must leave the next export, and the look timer,
    // asking for it again rather than sending over it.
    if (!content.isEmpty() && (m_lastExchanged.isEmpty() || fingerprint(content) != m_lastExchanged))
        return OnFetched::KeepItFirst;
    lookEnded();
    return OnFetched::SendOwedCopy;
}

void OwedCopy::unitCopyKept(const QByteArray &content)
{
    m_lastExchanged = fingerprint(content);
    lookEnded();
}

void OwedCopy::lookEnded()
{
    m_checking = false;
    m_unitMayHaveChanged = false;
}

void OwedCopy::unitCopyPlaced(const QByteArray &content)
{
    lookEnded();
    m_lastExchanged = fingerprint(content);
}

void OwedCopy::liveFileKeptIn(const QString &fileName)
{
    m_keepLive = true;
    m_keptIn = fileName;
}

void OwedCopy::setKeepLiveFileAtDownload(bool keep)
{
    m_keepLive = keep;
    m_keptIn.clear();
}
