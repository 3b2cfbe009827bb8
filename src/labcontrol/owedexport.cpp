// The window's side of what the unit is owed of the database: OwedCopy
// (labcontrol/owedcopy.h) decides, and this file keeps its markers on the
// disk, checks and makes the copy that goes, and keeps the unit's copy that
// the owed copy is about to replace.
#include "console/mainwindow.h"

#include "datastore/databasecandidate.h"
#include "datastore/databasefiles.h"
#include "datastore/databasepaths.h"
#include "datastore/filesteps.h"
#include "datastore/outsidecopy.h"
#include "labcontrol/databasedownload.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString markerPath(OwedCopy::Marker marker)
{
    return databaseFilePath(QLatin1String(marker == OwedCopy::Marker::Owed ? OWED_EXPORT_MARKER_FILE
                                                                           : KEEP_LIVE_AT_DOWNLOAD_MARKER_FILE));
}

const char *markerWhat(OwedCopy::Marker marker)
{
    return marker == OwedCopy::Marker::Owed ? "changes of the database owed to the unit"
                                            : "changes of the database the unit never took";
}

// Writes a marker file of the data folder with its content, or removes it
// (null content). On the disk from the moment its state begins, not written
// at exit: a console that is killed or loses power still finds it at the
// next start.
bool writeMarker(OwedCopy::Marker marker, const QByteArray &content)
{
    const QString path = markerPath(marker);
    if (!content.isNull()) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()
            || !filesteps::putOnDisk(file)) {
            qWarning() << markerWhat(marker) << "cannot be noted in {" << path << "}";
            return false;
        }
    } else if (QFileInfo::exists(path) && !QFile::remove(path)) {
        qWarning() << "the note of" << markerWhat(marker) << "cannot be removed {" << path << "}";
        return false;
    }
    return true;
}

// The content of a marker file (a few bytes at most), or null when there is
// none.
QByteArray readMarker(OwedCopy::Marker marker)
{
    QFile file(markerPath(marker));
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray content = file.read(256);
    return content.isNull() ? QByteArray("") : content;
}

QString exportCopyPath()
{
    return databaseFilePath(QLatin1String(EXPORT_DATABASE_FILE));
}

} // namespace

void MainWindow::writeOwedMarkers()
{
    for (const OwedCopy::MarkerWrite &write : owed.markerWrites(owedMarkersOnDisk)) {
        // In order, or not at all: the owed marker must not go before the
        // keep marker that takes over from it is on the disk.
        if (!writeMarker(write.marker, write.content))
            return;
        (write.marker == OwedCopy::Marker::Owed ? owedMarkersOnDisk.owed : owedMarkersOnDisk.keep) = write.content;
    }
}

// The last run ended with changes owed (closed or killed while the unit was
// away, or before the copy of a write was made): they go out before the
// unit's copy is asked for, as in that run. It gave a copy up: the unit's
// copy that replaces the live file keeps it aside, as it would have in that
// run, unless that run kept it aside already.
void MainWindow::takeOverOwedCopy()
{
    owedMarkersOnDisk = {readMarker(OwedCopy::Marker::Owed), readMarker(OwedCopy::Marker::KeepLive)};
    owed = OwedCopy::fromMarkers(owedMarkersOnDisk.owed, owedMarkersOnDisk.keep, QFileInfo(exportCopyPath()).isFile());
    if (!owed.isOwed())
        return;
    if (!owed.needsFreshCopy()) {
        qInfo() << "a database copy of the last run is still owed to the unit {" << exportCopyPath() << "}";
        return;
    }
    // Made now, before Demo Mode can write to the live file.
    qInfo() << "changes of the last run are still owed to the unit, a fresh copy goes to it {" << exportCopyPath()
            << "}";
    if (makeExportCopy()) {
        owed.exportCopyMade();
        writeOwedMarkers();
    }
}

// Called inside SQLite's commit: files only, never the store. Only a change
// of state touches the disk, so a run of writes costs one marker at most.
bool MainWindow::storeWritten()
{
    if (demoMode)
        return true;
    const OwedCopy before = owed;
    owed.storeWritten();
    writeOwedMarkers();
    // A change committed without the marker that says it is owed would be
    // taken over by the unit's copy after a kill: it fails instead, as on a
    // full disk, and nothing is owed of it.
    for (const OwedCopy::MarkerWrite &pending : owed.markerWrites(owedMarkersOnDisk)) {
        if (pending.marker == OwedCopy::Marker::Owed) {
            owed = before;
            return false;
        }
    }
    return true;
}

void MainWindow::setKeepLiveFileAtDownload(bool keep)
{
    owed.setKeepLiveFileAtDownload(keep);
    writeOwedMarkers();
}

void MainWindow::settleOwedCopy()
{
    owed = OwedCopy();
    writeOwedMarkers();
}

QString MainWindow::changesKeptInPath() const
{
    const QString name = owed.changesKeptIn();
    if (name.isEmpty())
        return QString();
    const QString path = QFileInfo(databaseFilePath(QLatin1String(LIVE_DATABASE_FILE))).dir().filePath(name);
    return QFileInfo(path).isFile() ? path : QString();
}

void MainWindow::noteChangesKeptIn(const QString &path)
{
    owed.liveFileKeptIn(QFileInfo(path).fileName());
    writeOwedMarkers();
}

// The copy goes again as it was made, not made afresh: written since, the
// live file may hold Demo Mode's changes, which never go to the unit. Unless
// the teacher wrote since, or the copy is no database the unit may be given:
// then a fresh copy of the live file goes, which holds the changes. A copy
// that cannot be made sends nothing this time; the attempt still counts, so
// the unit's copy is asked for in the end.
void MainWindow::sendOwedCopy()
{
    owed.owedCopyGoes();
    const QString path = exportCopyPath();
    // The check lets the console's events run (candidatejudge.h): a unit
    // that is gone or another meanwhile, or a demo begun, takes no copy
    // this time, as when none can be made.
    const quint32 unit = tuAddress().toIPv4Address();
    const bool unsound = !owed.needsFreshCopy() && !owedCopyIsSound(path);
    if (tuAddress().toIPv4Address() != unit || linkDemoMode()) {
        qWarning("importDatabaseFromTU: the unit changed while the owed copy was checked, it does not go this time");
        return;
    }
    if (unsound) {
        owed.exportCopyUnsound();
        writeOwedMarkers();
    }
    if (owed.needsFreshCopy()) {
        if (!makeExportCopy())
            return;
        owed.exportCopyMade();
        writeOwedMarkers();
    }
    exportFileToTU(remoteDatabaseName(), path, true);
}

bool MainWindow::owedCopyIsSound(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        qWarning().nospace() << "importDatabaseFromTU: the database copy owed to the unit is gone, a fresh copy goes instead: "
                             << path;
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // Checked on a private copy of exactly the bytes that would go, as a
    // copy from outside is: the check may change the file it looks at.
    OutsideCopy check(bytes, databaseFilePath(QLatin1String(LIVE_DATABASE_FILE)));
    if (!check.written()) {
        qWarning().nospace() << "importDatabaseFromTU: the database copy owed to the unit cannot be checked, a fresh copy goes instead: "
                             << path;
        return false;
    }
    const CandidateCheck verdict = check.judge(CandidateUse::Download);
    if (verdict == CandidateCheck::Usable)
        return true;
    qWarning().nospace() << "importDatabaseFromTU: the database copy owed to the unit is not sent ("
                         << describeCandidateCheck(verdict) << "), a fresh copy goes instead: " << path;
    return false;
}

// The owed copy replaces whatever the unit holds. That may be work this
// console has never seen (another console's, made while this one was away or
// taken over): unless it is the copy this console last exchanged with the
// unit, it is kept for good under a dated name before the owed copy goes.
// A copy whose every byte arrived under a wrong CRC, or that ended short of
// its length field, is the unit's copy as far as it can be known: what
// arrived is kept, and the owed copy goes; asking again would bring the same
// bytes, and the changes would stay owed for good. Only a copy too large
// leaves nothing to keep. The header alone of a copy whose length field
// counts bytes brought none of them: that look brought nothing back, and as
// one with no answer it sends nothing and is asked again (a length field
// that counts no byte is an empty copy, which the owed copy replaces
// without loss).
void MainWindow::unitCopyFetched(const TransferSession::Step &step)
{
    using Result = TransferSession::Step::Result;
    // A look that ends once the unit names another console: nothing goes
    // to it, and the look is asked for again once it names this one.
    if (unitOwnedElsewhere) {
        qInfo() << "importDatabaseFromTU: the unit names another console; the owed copy waits until it names this one";
        return;
    }
    const bool wrongCrc = step.result == Result::DownloadRejected;
    const bool cutShort = step.result == Result::DownloadCutShort;
    const QByteArray &content = wrongCrc || cutShort ? step.file.refusedContent : step.file.content;
    if (step.result == Result::DownloadTooLarge) {
        qWarning().nospace() << "importDatabaseFromTU: the unit's copy is larger than "
                             << DownloadAssembler::maxDownloadSize << " bytes (length field " << step.file.header.length
                             << "), nothing of it can be kept before the owed copy replaces it";
    } else if (content.isEmpty() && step.file.header.length > quint32(transferHeaderSize)) {
        qWarning().nospace() << "importDatabaseFromTU: the look at the unit's copy brought none of its "
                             << step.file.header.length - quint32(transferHeaderSize)
                             << " bytes; nothing is sent, and it is asked for again";
        return;
    }
    if (owed.unitCopyFetched(content) == OwedCopy::OnFetched::KeepItFirst) {
        const UnitCopyArrived arrived =
            wrongCrc ? UnitCopyArrived::WrongCrc : cutShort ? UnitCopyArrived::CutShort : UnitCopyArrived::Whole;
        const KeptUnitCopy kept = keepUnitCopy(content, databaseFilePath(QLatin1String(LIVE_DATABASE_FILE)), arrived,
                                               qint64(step.file.header.length) - transferHeaderSize);
        if (kept.path.isEmpty()) {
            qWarning().nospace() << "importDatabaseFromTU: the unit holds a copy this console never exchanged with it; "
                                 << qUtf8Printable(kept.phrase)
                                 << ": the owed copy does not replace it, and it is asked for again";
            return;
        }
        owed.unitCopyKept(content);
        writeOwedMarkers();
        qWarning().nospace() << "importDatabaseFromTU: the unit held a copy this console never exchanged with it; "
                                "the owed copy replaces it, and "
                             << qUtf8Printable(kept.phrase);
    }
    // Demo Mode sends no copy; the owed one goes once the demo has ended.
    if (!linkDemoMode())
        sendOwedCopy();
}
