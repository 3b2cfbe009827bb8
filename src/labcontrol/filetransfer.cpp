// The file channel to the Teacher Unit's port 69: the main window's transfer
// socket and what the start screen shows of a transfer. Which transfer runs,
// and what each datagram means to it, is decided by TransferSession; this
// file moves bytes and acts on the session's answers.
#include "console/mainwindow.h"

#include "datastore/databasecandidate.h"
#include "datastore/databasefiles.h"
#include "datastore/databasepaths.h"
#include "datastore/filesteps.h"
#include "datastore/storewrites.h"
#include "datastore/welkodatabase.h"
#include "forms/login/loginsplashform.h"
#include "labcontrol/databasedownload.h"
#include "ui_loginsplashform.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QUdpSocket>

Q_LOGGING_CATEGORY(lcTransfer, "console.transfer")

namespace {

constexpr int firmwareWatchdogMs = 3000;
// A unit that never completes an upload must not keep the console on its
// search page for ever: after this many sends of the owed copy in place of a
// download request, its own copy is asked for.
constexpr int maxOwedCopyResends = 3;

bool isPaired(const QHostAddress &unit)
{
    return unit.toIPv4Address() != 0;
}

// What the marker of owed changes holds while the export copy holds every
// owed change, so that it goes out again as it was made. Anything else (an
// empty marker, one cut short by a crash, one of an older console) says that
// the live file holds changes no copy holds: a fresh copy goes.
const QByteArray owedCopyHoldsThemAll = QByteArrayLiteral("copy");

QString markerPath(const char *name)
{
    return databaseFilePath(QLatin1String(name));
}

// Writes a marker file of the data folder with its content, or removes it. On
// the disk from the moment its state begins, not written at exit: a console
// that is killed or loses power still finds it at the next start.
void setMarker(const char *name, bool present, const char *what, const QByteArray &content = QByteArray())
{
    const QString marker = markerPath(name);
    if (present) {
        QFile file(marker);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()
            || !filesteps::putOnDisk(file))
            qWarning() << what << "cannot be noted in {" << marker << "}";
    } else if (QFileInfo::exists(marker) && !QFile::remove(marker)) {
        qWarning() << "the note of" << what << "cannot be removed {" << marker << "}";
    }
}

// The content of a marker file (a few bytes at most), or null when there is
// none.
QByteArray readMarker(const char *name)
{
    QFile file(markerPath(name));
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray content = file.read(256);
    return content.isNull() ? QByteArray("") : content;
}

const char *const owedWhat = "changes of the database owed to the unit";
const char *const keepWhat = "changes of the database the unit never took";

} // namespace

void MainWindow::importDatabaseFromTU()
{
    qDebug("importDatabaseFromTU");
    // A firmware upload whose watchdog is gone has ended as far as anyone can
    // tell; it must not hold up the download for ever.
    if (transferSession.isFirmwareUploadRunning() && !firmwareUploadTimer)
        abandonFirmwareUpload();
    // Changes the unit has not taken in whole (class settings closed by a
    // pairing timeout, a restore while the pairing had lapsed, an export cut
    // by the unit's power going off) would be lost under the unit's older
    // copy: while the copy moves the download waits, otherwise the copy goes
    // out again, and the unit's copy is asked for at a later retry.
    if (databaseExportOwed && isPaired(tuAddress()) && !transferSession.isFirmwareUploadRunning()) {
        if (owedCopySent && transferSession.databaseUploadMoving()) {
            qCDebug(lcTransfer) << "download waits for the database upload to end";
            return;
        }
        if (owedCopyResends < maxOwedCopyResends) {
            resendOwedCopy();
            return;
        } else {
            qWarning().nospace() << "importDatabaseFromTU: the unit took no copy of the database in "
                                 << maxOwedCopyResends << " attempts, asking for its copy";
            giveUpOwedCopy();
        }
    }
    const QByteArray request = transferSession.startDownload();
    if (request.isEmpty()) {
        if (transferSession.current() == TransferKind::Download)
            qCDebug(lcTransfer) << "download still coming in, not asked for again";
        else
            qCDebug(lcTransfer) << "download waits for the upload to end";
        return;
    }
    const QHostAddress unit = tuAddress();
    if (isPaired(unit))
        transferSocket->writeDatagram(request, unit, transferPort);
}

// The copy goes again as it was made, not made afresh: written since, the
// live file may hold Demo Mode's changes, which never go to the unit. Unless
// the teacher wrote since, or the copy is no database the unit may be given:
// then a fresh copy of the live file goes, which holds the changes.
void MainWindow::resendOwedCopy()
{
    ++owedCopyResends;
    const QString path = databaseFilePath(QLatin1String(EXPORT_DATABASE_FILE));
    if (!changesSinceOwedCopy && !owedCopyIsSound(path)) {
        changesSinceOwedCopy = true;
        writeOwedMarker();
    }
    // A copy that cannot be made sends nothing this time; the sends still
    // count, so the unit's copy is asked for in the end.
    if (changesSinceOwedCopy && !makeExportCopy())
        return;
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
    const QString check = writeBeside(databaseFilePath(QLatin1String(LIVE_DATABASE_FILE)), bytes);
    if (check.isEmpty()) {
        qWarning().nospace() << "importDatabaseFromTU: the database copy owed to the unit cannot be checked, a fresh copy goes instead: "
                             << path;
        return false;
    }
    const CandidateCheck verdict = prepareCandidate(check, CandidateUse::Download);
    removeSqliteFiles(check);
    if (verdict == CandidateCheck::Usable)
        return true;
    qWarning().nospace() << "importDatabaseFromTU: the database copy owed to the unit is not sent ("
                         << describeCandidateCheck(verdict) << "), a fresh copy goes instead: " << path;
    return false;
}

// The unit's copy will be asked for although it lacks changes of the live
// file: the live file is kept when that copy replaces it.
void MainWindow::giveUpOwedCopy()
{
    // Noted before the owed marker goes: a console closed or killed before
    // the unit's copy arrives keeps the live file all the same at the next
    // start.
    setKeepLiveFileAtDownload(true);
    setDatabaseExportOwed(false);
    owedCopySent = false;
    owedCopyResends = 0;
}

void MainWindow::setDatabaseExportOwed(bool owed)
{
    databaseExportOwed = owed;
    if (!owed)
        changesSinceOwedCopy = false;
    writeOwedMarker();
}

void MainWindow::writeOwedMarker()
{
    setMarker(OWED_EXPORT_MARKER_FILE, databaseExportOwed, owedWhat,
              changesSinceOwedCopy ? QByteArray() : owedCopyHoldsThemAll);
}

void MainWindow::setKeepLiveFileAtDownload(bool keep)
{
    keepLiveFileAtDownload = keep;
    changesKeptIn.clear();
    setMarker(KEEP_LIVE_AT_DOWNLOAD_MARKER_FILE, keep, keepWhat);
}

void MainWindow::noteChangesKeptIn(const QString &path)
{
    changesKeptIn = path;
    setMarker(KEEP_LIVE_AT_DOWNLOAD_MARKER_FILE, true, keepWhat, QFileInfo(path).fileName().toUtf8());
}

// Called inside SQLite's commit: files only, never the store. Only a change
// of state touches the disk, so a run of writes costs one marker at most.
void MainWindow::storeWritten()
{
    if (demoMode || (databaseExportOwed && changesSinceOwedCopy))
        return;
    databaseExportOwed = true;
    changesSinceOwedCopy = true;
    writeOwedMarker();
}

// The last run ended with changes owed (closed or killed while the unit was
// away, or before the copy of a write was made): they go out before the
// unit's copy is asked for, as in that run.
void MainWindow::takeOverOwedCopy()
{
    // The last run gave a copy up: the unit's copy that replaces the live
    // file keeps it aside, as it would have in that run, unless that run
    // kept it aside already (a bare name in the marker, of a dated file
    // beside the live one that is still there).
    const QByteArray keep = readMarker(KEEP_LIVE_AT_DOWNLOAD_MARKER_FILE);
    keepLiveFileAtDownload = !keep.isNull();
    changesKeptIn.clear();
    if (!keep.isEmpty()) {
        const QFileInfo live(databaseFilePath(QLatin1String(LIVE_DATABASE_FILE)));
        const QString name = QString::fromUtf8(keep);
        const QFileInfo kept(live.dir().filePath(name));
        if (QFileInfo(name).fileName() == name && name.startsWith(live.completeBaseName() + QLatin1String("-old-"))
            && kept.isFile())
            changesKeptIn = kept.filePath();
    }

    const QByteArray owed = readMarker(OWED_EXPORT_MARKER_FILE);
    if (owed.isNull())
        return;
    const QString copy = databaseFilePath(QLatin1String(EXPORT_DATABASE_FILE));
    databaseExportOwed = true;
    owedCopySent = false;
    owedCopyResends = 0;
    changesSinceOwedCopy = owed != owedCopyHoldsThemAll || !QFileInfo(copy).isFile();
    if (!changesSinceOwedCopy) {
        qInfo() << "a database copy of the last run is still owed to the unit {" << copy << "}";
        return;
    }
    // Made now, before Demo Mode can write to the live file.
    qInfo() << "changes of the last run are still owed to the unit, a fresh copy goes to it {" << copy << "}";
    if (makeExportCopy())
        writeOwedMarker();
}

void MainWindow::stopDatabaseDownloadRetry()
{
    delete importRetryTimer;
    importRetryTimer = nullptr;
}

void MainWindow::exportFileToTU(const QString &remoteName, const QString &localPath, bool withHeader)
{
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().nospace() << "Attempting to export file to TU failed: file not found: " << localPath;
        return;
    }
    const QByteArray content = file.readAll();
    file.close();

    QByteArray bytes = content;
    if (withHeader) {
        bytes = wrapDatabaseFile(content);
        if (bytes.isEmpty()) {
            qWarning().nospace() << "Attempting to export file to TU failed: file too large: " << localPath;
            return;
        }
        const TransferHeader header = readTransferHeader(bytes);
        qDebug() << "prepend len" << header.length;
        qDebug() << "crc" << header.crc;
    }

    if (transferSession.isFirmwareUploadRunning() && !firmwareUploadTimer)
        abandonFirmwareUpload();
    const QHostAddress unit = tuAddress();
    // Owed until the unit acknowledges the last block: a unit that goes away
    // mid-upload keeps its older copy.
    if (withHeader) {
        setDatabaseExportOwed(true);
        owedCopySent = false;
    }
    const TransferKind kind = withHeader ? TransferKind::DatabaseUpload : TransferKind::FirmwareUpload;
    const QByteArray request = transferSession.startUpload(kind, remoteName, bytes);
    if (request.isEmpty()) {
        qCDebug(lcTransfer) << "export of" << remoteName << "waits for the firmware upload";
        return;
    }

    if (isPaired(unit))
        transferSocket->writeDatagram(request, unit, transferPort);
    if (withHeader)
        owedCopySent = isPaired(unit);

    if (!withHeader)
        transferSetFirmwareProgressMaximum(int(content.size() / transferBlockSize));
}

void MainWindow::exportDatabaseToTU()
{
    if (demoMode)
        return;
    if (!makeExportCopy()) {
        // Nothing went, so whatever the caller changed stays owed (a
        // restore's database included, which no write of the store marked):
        // a fresh copy is tried before the unit's copy is asked for.
        databaseExportOwed = true;
        changesSinceOwedCopy = true;
        writeOwedMarker();
        return;
    }
    // Only a copy that was made holds the writes counted so far.
    if (db)
        storeWritesAtExport = storeWriteMark(*db);
    // A new copy, with sends of its own.
    owedCopyResends = 0;
    exportFileToTU(remoteDatabaseName(), databaseFilePath(QLatin1String(EXPORT_DATABASE_FILE)), true);
}

bool MainWindow::makeExportCopy()
{
    const QString path = databaseFilePath(QLatin1String(EXPORT_DATABASE_FILE));
    // The backup reports nothing, so the copy of an earlier export must be
    // gone before it runs: a failed backup then leaves no stale database
    // to send.
    if (!removeSqliteFiles(path)) {
        qWarning().nospace() << "exportDatabaseToTU: the previous export copy cannot be removed: " << path;
        return false;
    }
    if (db)
        db->backupDatabaseToFile(path);
    if (!QFileInfo(path).isFile()) {
        qWarning().nospace() << "exportDatabaseToTU: no copy of the database could be made, the changes stay owed to the unit: "
                             << path;
        return false;
    }
    changesSinceOwedCopy = false;
    return true;
}

void MainWindow::abandonFirmwareUpload()
{
    if (!transferSession.isFirmwareUploadRunning())
        return;
    qCDebug(lcTransfer) << "firmware upload abandoned";
    transferSession.abortFirmwareUpload();
    transferEnded(TransferKind::FirmwareUpload);
}

void MainWindow::readTransferDatagrams()
{
    while (transferSocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = transferSocket->receiveDatagram(maxTransferDatagramSize);
        if (!datagram.isValid())
            continue;
        const QHostAddress sender = datagram.senderAddress();
        const quint16 port = quint16(datagram.senderPort());
        const TransferSession::Step step =
            transferSession.handleDatagram(tuAddress(), sender, port, datagram.data());
        if (step.result == TransferSession::Step::Result::Ignored)
            continue;

        if (!step.reply.isEmpty())
            transferSocket->writeDatagram(step.reply, sender, port);

        const bool firmware = step.kind == TransferKind::FirmwareUpload;
        if (firmware && step.acknowledgedBlock >= 0 && firmwareUploadTimer)
            transferSetFirmwareProgress(step.acknowledgedBlock);
        if (firmware && !step.reply.isEmpty() && firmwareUploadTimer)
            firmwareUploadTimer->start(firmwareWatchdogMs);

        switch (step.result) {
        case TransferSession::Step::Result::Ignored:
        case TransferSession::Step::Result::Continued:
        case TransferSession::Step::Result::Duplicate:
            break;
        case TransferSession::Step::Result::DownloadRejected:
            // The retry timer asks again.
            qCDebug(lcTransfer) << "download rejected:" << describeHeaderCheck(step.file.check);
            break;
        case TransferSession::Step::Result::DownloadAccepted:
        case TransferSession::Step::Result::DownloadCutShort:
        case TransferSession::Step::Result::DownloadTooLarge:
            endDownload(step);
            break;
        case TransferSession::Step::Result::UploadComplete:
            if (firmware && firmwareUploadTimer) {
                transferSetFirmwareLabel(QStringLiteral(
                    "The firmware update is complete. Reboot the Teacher Unit by toggling the power switch."));
                delete firmwareUploadTimer;
                firmwareUploadTimer = nullptr;
            }
            if (step.kind == TransferKind::DatabaseUpload) {
                // Written after the copy was made: those changes are still
                // owed, and the next send makes a fresh copy.
                if (!changesSinceOwedCopy)
                    setDatabaseExportOwed(false);
                owedCopySent = false;
                owedCopyResends = 0;
                setKeepLiveFileAtDownload(false);
            }
            transferEnded(step.kind);
            break;
        }
    }
}

// After an upload has ended: a database export that had to wait for the
// firmware upload goes out now, from a fresh backup.
void MainWindow::transferEnded(TransferKind kind)
{
    qCDebug(lcTransfer) << "transfer ended:" << int(kind);
    if (transferSession.takeDeferredDatabaseExport())
        exportDatabaseToTU();
}

// A download that ended and is not to be asked for again.
void MainWindow::endDownload(const TransferSession::Step &step)
{
    // The unit answered late, after a login (in demo mode, say): the store
    // is in use and its file must not be swapped under the session. The
    // console counts as logged in while the start screen is hidden. Demo
    // mode runs without the unit, logged in or not yet.
    if (!linkStartScreenVisible() || linkDemoMode()) {
        qCDebug(lcTransfer) << "download dropped, a teacher is logged in or the demo runs";
        stopDatabaseDownloadRetry();
        return;
    }
    if (step.result == TransferSession::Step::Result::DownloadCutShort
        || step.result == TransferSession::Step::Result::DownloadTooLarge) {
        // The unit sends the same copy again on every request; the console
        // goes on with its own database rather than wait for ever.
        if (step.result == TransferSession::Step::Result::DownloadCutShort)
            qWarning().nospace() << "importDatabaseFromTU: the unit's copy is shorter than its length field "
                                 << step.file.header.length << ", keeping the database as it is";
        else
            qWarning().nospace() << "importDatabaseFromTU: the unit's copy is larger than "
                                 << DownloadAssembler::maxDownloadSize << " bytes (length field "
                                 << step.file.header.length << "), keeping the database as it is";
        transferRefreshTeachers();
        stopDatabaseDownloadRetry();
        transferShowTeacherPage();
        return;
    }
    acceptDownloadedDatabase(step.file.content);
}

void MainWindow::acceptDownloadedDatabase(const QByteArray &content)
{
    qCDebug(lcTransfer) << "download accepted:" << content.size() << "bytes";
    if (db)
        db->closeDatabase();
    const QString live = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
    const QString previous = databaseFilePath(QLatin1String(PREVIOUS_DATABASE_FILE));
    // Changes the unit never took would otherwise survive only in the rolling
    // copy, which the next download replaces. They are kept aside while the
    // live file holds them; once a dated file holds them (a run stopped
    // before it could tell whether the unit's copy had replaced them), that
    // one is theirs, whatever the live file holds now. Its name is noted
    // before the unit's copy takes the live name.
    QString changesKept;
    bool keptNow = false;
    if (keepLiveFileAtDownload) {
        changesKept = QFileInfo(changesKeptIn).isFile() ? changesKeptIn : QString();
        if (changesKept.isEmpty()) {
            changesKept = keepCopyAside(live);
            keptNow = !changesKept.isEmpty();
            if (keptNow)
                noteChangesKeptIn(changesKept);
        }
    }
    // The live file still holds the changes: the copy this download kept
    // goes, and the next download that replaces them keeps them again.
    auto dropCopyKeptNow = [&] {
        if (!keptNow)
            return;
        setKeepLiveFileAtDownload(true);
        removeSqliteFiles(changesKept);
    };
    bool keptLive = false;
    const DownloadPlacement placement = placeDownloadedDatabase(content, live, previous, &keptLive);
    if (placement != DownloadPlacement::Placed) {
        qWarning().nospace() << "importDatabaseFromTU: the unit's copy was not put in place ("
                             << describeDownloadPlacement(placement) << "), keeping the database as it is; "
                             << qUtf8Printable(keepRefusedDownload(content, live));
        dropCopyKeptNow();
    }
    // The store was closed either way; it opens again on whichever file the
    // live name now holds. A placed copy that does not open as it is gives
    // way to the database it replaced, rather than to default rows that the
    // next export would send over the unit's copy.
    PlacedOpen reopened = PlacedOpen::Opened;
    if (db && placement == DownloadPlacement::Placed)
        reopened = openPlacedCopy(*db, live, previous, keptLive);
    else if (db && !db->initializeDatabase())
        reopened = PlacedOpen::Failed;
    if (placement == DownloadPlacement::Placed && keepLiveFileAtDownload) {
        if (reopened == PlacedOpen::Opened) {
            setKeepLiveFileAtDownload(false);
            qWarning().nospace() << "importDatabaseFromTU: the unit's copy replaced changes it never took; they are kept in "
                                 << (changesKept.isEmpty() ? previous : changesKept);
        } else if (reopened == PlacedOpen::RolledBack) {
            // The database is back at its name: the unit's copy replaced
            // nothing, and the next one that does keeps it aside.
            dropCopyKeptNow();
        }
    }
    if (placement == DownloadPlacement::Placed && reopened != PlacedOpen::Opened)
        qWarning().nospace() << "importDatabaseFromTU: the unit's copy did not open as it is; "
                             << qUtf8Printable(keepRefusedDownload(content, live));
    const bool opened = reopened != PlacedOpen::Failed;
    if (!opened) {
        qWarning("importDatabaseFromTU: the database cannot be opened again");
        delete importRetryTimer;
        importRetryTimer = nullptr;
        transferQuit();
        return;
    }
    transferRefreshTeachers();
    delete importRetryTimer;
    importRetryTimer = nullptr;
    transferShowTeacherPage();
}

// ---- What the transfer shows on the start screen ----

// Sets the maximum of the start screen's firmwareUpdateProgressBar.
void MainWindow::transferSetFirmwareProgressMaximum(int maximum)
{
    if (loginSplash)
        loginSplash->ui->firmwareUpdateProgressBar->setMaximum(maximum);
}

// Sets the value of the start screen's firmwareUpdateProgressBar.
void MainWindow::transferSetFirmwareProgress(int value)
{
    if (loginSplash)
        loginSplash->ui->firmwareUpdateProgressBar->setValue(value);
}

// Sets the start screen's firmwareUpdateLabel.
void MainWindow::transferSetFirmwareLabel(const QString &text)
{
    if (loginSplash)
        loginSplash->ui->firmwareUpdateLabel->setText(text);
}

// LoginSplashForm::refreshTeachers.
void MainWindow::transferRefreshTeachers()
{
    if (loginSplash)
        loginSplash->refreshTeachers();
}

// The start screen's stackedWidget to teacherPage, then its show handler
// with a null event (which may open the first-run wizard).
void MainWindow::transferShowTeacherPage()
{
    if (!loginSplash)
        return;
    loginSplash->ui->stackedWidget->setCurrentWidget(loginSplash->ui->teacherPage);
    loginSplash->showEvent(nullptr);
}

void MainWindow::transferQuit()
{
    QCoreApplication::exit(0);
}
