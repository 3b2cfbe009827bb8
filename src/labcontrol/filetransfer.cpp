// The file channel to the Teacher Unit's port 69: the main window's transfer
// socket and what the start screen shows of a transfer. Which transfer runs,
// and what each datagram means to it, is decided by TransferSession; this
// file moves bytes and acts on the session's answers.
#include "console/mainwindow.h"

#include "datastore/candidatejudge.h"
#include "datastore/databasecandidate.h"
#include "datastore/databasefiles.h"
#include "datastore/databasepaths.h"
#include "datastore/storewrites.h"
#include "datastore/welkodatabase.h"
#include "forms/login/loginsplashform.h"
#include "labcontrol/databasedownload.h"
#include "ui_loginsplashform.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

Q_LOGGING_CATEGORY(lcTransfer, "console.transfer")

namespace {

constexpr int firmwareWatchdogMs = 3000;

bool isPaired(const QHostAddress &unit)
{
    return unit.toIPv4Address() != 0;
}

} // namespace

void MainWindow::linkUnitNamesAnotherConsole(bool another)
{
    unitOwnedElsewhere = another;
}

// A unit that names another console works for it: a copy from this console
// would go over that console's work, on every road (the class settings
// closing with the lesson, an export that waited, the look timer, the
// retry). The changes stay owed, and go after a look once the unit names
// this console again.
bool MainWindow::copiesMayGoToUnit() const
{
    return isPaired(tuAddress()) && !unitOwnedElsewhere;
}

void MainWindow::importDatabaseFromTU()
{
    qDebug("importDatabaseFromTU");
    // A copy is being judged (candidatejudge.h): what a download brings
    // now could not be judged before it ends. The retry asks again.
    if (candidateBeingJudged()) {
        qCDebug(lcTransfer) << "download waits for the copy being checked";
        return;
    }
    // A firmware upload whose watchdog is gone has ended as far as anyone can
    // tell; it must not hold up the download for ever.
    if (transferSession.isFirmwareUploadRunning() && !firmwareUploadTimer)
        abandonFirmwareUpload();
    // Owed changes are not looked at to go to a unit that another console
    // holds: they wait for it.
    if (unitOwnedElsewhere && owed.takesDownloadAsCheck()) {
        qCDebug(lcTransfer) << "the owed copy waits: the unit names another console";
        return;
    }
    // Changes the unit has not taken in whole (class settings closed by a
    // pairing timeout, a restore while the pairing had lapsed, an export cut
    // by the unit's power going off) would be lost under the unit's older
    // copy: while the copy moves the download waits, otherwise the copy goes
    // out again once the unit's copy has been looked at (and kept when this
    // console never saw it), and the unit's copy is asked for at a later
    // retry.
    switch (owed.importRequested(
        isPaired(tuAddress()), transferSession.isFirmwareUploadRunning(),
        [this] { return transferSession.databaseUploadMoving(); },
        [this] { return transferSession.downloadMoving(); })) {
    case OwedCopy::OnImport::Wait:
        qCDebug(lcTransfer) << "download waits for the owed copy, or the look at the unit's copy, to end";
        return;
    case OwedCopy::OnImport::GaveUpAndAskForUnitCopy:
        writeOwedMarkers();
        qWarning().nospace() << "importDatabaseFromTU: the unit took the owed copy of the database in none of "
                             << OwedCopy::maxSends << " attempts, each after a look at its copy; asking for its copy";
        break;
    case OwedCopy::OnImport::FetchUnitCopy:
    case OwedCopy::OnImport::AskForUnitCopy:
        break;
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
    if (withHeader) {
        owed.uploadStarted(content);
        writeOwedMarkers();
    }
    const TransferKind kind = withHeader ? TransferKind::DatabaseUpload : TransferKind::FirmwareUpload;
    const QByteArray request = transferSession.startUpload(kind, remoteName, bytes);
    if (request.isEmpty()) {
        qCDebug(lcTransfer) << "export of" << remoteName << "waits for the firmware upload";
        return;
    }

    // A database copy stays owed, as while unpaired, to a unit that names
    // another console.
    const bool goes = withHeader ? copiesMayGoToUnit() : isPaired(unit);
    if (withHeader && isPaired(unit) && !goes)
        qInfo() << "exportDatabaseToTU: the unit names another console; the copy stays owed until it names this one";
    if (goes)
        transferSocket->writeDatagram(request, unit, transferPort);
    if (withHeader && goes)
        owed.uploadRequestSent();

    if (!withHeader)
        transferSetFirmwareProgressMaximum(int(content.size() / transferBlockSize));
}

void MainWindow::exportDatabaseToTU()
{
    if (demoMode)
        return;
    // While a copy is judged the console's events run on (candidatejudge.h);
    // the copy being judged may yet replace the store, or the owed copy go
    // out, as soon as it is judged. The export goes after that, as it would
    // have had the judging taken no time; what it is to carry stays owed
    // meanwhile.
    if (candidateBeingJudged()) {
        if (!exportWaitsForJudging) {
            exportWaitsForJudging = true;
            afterCandidateJudged(this, [this] {
                exportWaitsForJudging = false;
                exportDatabaseToTU();
            });
        }
        return;
    }
    if (!makeExportCopy()) {
        // A fresh copy is tried before the unit's copy is asked for.
        owed.exportCopyNotMade();
        writeOwedMarkers();
        return;
    }
    owed.exportCopyMade();
    owed.newExport();
    // Only a copy that was made holds the writes counted so far.
    if (db)
        storeWritesAtExport = storeWriteMark(*db);
    // Paired anew since the last copy exchanged, the unit may hold another
    // console's work: its copy is looked at first (unitCopyFetched), and
    // this copy stays owed until it has gone.
    const bool canAsk = copiesMayGoToUnit() && !transferSession.isFirmwareUploadRunning();
    if (owed.exportReady(canAsk) == OwedCopy::OnExport::FetchUnitCopyFirst) {
        writeOwedMarkers();
        lookAtUnitCopy();
        return;
    }
    writeOwedMarkers();
    exportFileToTU(remoteDatabaseName(), databaseFilePath(QLatin1String(EXPORT_DATABASE_FILE)), true);
}

// Asks for the unit's copy to look at it before the owed copy goes. A look
// that brings nothing back (no answer, an end that says nothing of the copy)
// or cannot start yet (a transfer runs) is asked for again: on the search
// page by the retry timer, elsewhere (a lesson) by unitCopyLookTimer, so that
// the changes do not stay owed until the next export or start.
void MainWindow::lookAtUnitCopy()
{
    // Nor while a copy is judged: what it brought could not be judged.
    const QByteArray request = candidateBeingJudged() ? QByteArray() : transferSession.startDownload();
    if (request.isEmpty())
        qCDebug(lcTransfer) << "the look at the unit's copy waits for the transfer that runs, or the copy being checked";
    else
        transferSocket->writeDatagram(request, tuAddress(), transferPort);
    if (importRetryTimer)
        return;
    if (!unitCopyLookTimer) {
        unitCopyLookTimer = new QTimer(this);
        unitCopyLookTimer->setObjectName(QStringLiteral("unitCopyLookTimer"));
        unitCopyLookTimer->setInterval(statelink::ImportRetryMs);
        connect(unitCopyLookTimer, &QTimer::timeout, this, &MainWindow::lookAtUnitCopyAgain);
    }
    unitCopyLookTimer->start();
}

void MainWindow::lookAtUnitCopyAgain()
{
    // Ended (the copy came back, or an upload took the look's place), or
    // no longer this timer's: the retry timer asks, or no unit to ask.
    if (!owed.checkingUnitCopy() || importRetryTimer || !isPaired(tuAddress()) || linkDemoMode()) {
        unitCopyLookTimer->stop();
        return;
    }
    // Asked again once the unit names this console again.
    if (unitOwnedElsewhere || transferSession.downloadMoving())
        return;
    lookAtUnitCopy();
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
    return true;
}

bool MainWindow::startFirmwareUpload(const QString &remoteName, const QString &localPath)
{
    if (firmwareUploadTimer)
        return false;
    exportFileToTU(remoteName, localPath, false);
    // Started again after every acknowledged block, so it fires only when
    // the unit stays silent.
    firmwareUploadTimer = new QTimer(this);
    firmwareUploadTimer->setObjectName(QStringLiteral("firmwareUploadWatchdog"));
    firmwareUploadTimer->setInterval(firmwareWatchdogMs);
    connect(firmwareUploadTimer, &QTimer::timeout, this, &MainWindow::firmwareUploadStalled);
    firmwareUploadTimer->start();
    return true;
}

// The unit is told nothing; the transfer ends here, so a late
// acknowledgment cannot report it complete, and the update can be started
// again.
void MainWindow::firmwareUploadStalled()
{
    transferSetFirmwareLabel(QStringLiteral("The firmware update failed. Restart the Teacher Unit and try again."));
    abandonFirmwareUpload();
}

void MainWindow::removeFirmwareWatchdog()
{
    if (!firmwareUploadTimer)
        return;
    // Its own expiry may be what runs now.
    firmwareUploadTimer->stop();
    firmwareUploadTimer->deleteLater();
    firmwareUploadTimer = nullptr;
}

void MainWindow::abandonFirmwareUpload()
{
    removeFirmwareWatchdog();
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

        // The next block of a database copy does not go to a unit that has
        // come to name another console: the upload stalls, and its changes
        // stay owed.
        if (!step.reply.isEmpty() && !(step.kind == TransferKind::DatabaseUpload && unitOwnedElsewhere))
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
            // A look at the unit's copy before the owed copy replaces it
            // takes every byte the length field counts under a wrong CRC as
            // that copy (unitCopyFetched). Otherwise the retry timer asks
            // again, or, for a look without it, the window's own.
            qCDebug(lcTransfer) << "download rejected:" << describeHeaderCheck(step.file.check);
            if (step.file.check == HeaderCheck::CrcMismatch && owed.takesDownloadAsCheck() && !candidateBeingJudged())
                unitCopyFetched(step);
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
                removeFirmwareWatchdog();
            }
            if (step.kind == TransferKind::DatabaseUpload) {
                owed.uploadComplete();
                writeOwedMarkers();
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
    // Another copy is being judged, and this one could not be before that
    // ends: it is asked for again, as a copy that brought nothing is.
    if (candidateBeingJudged()) {
        qCDebug(lcTransfer) << "download dropped while another copy is checked, it is asked for again";
        return;
    }
    // Never placed over changes the unit has not taken: looked at before
    // the owed copy goes.
    if (owed.takesDownloadAsCheck()) {
        unitCopyFetched(step);
        return;
    }
    // The unit answered late, after a login (in demo mode, say): the store
    // is in use and its file must not be swapped under the session. Demo
    // mode runs without the unit, logged in or not yet.
    if (linkLessonOn() || linkDemoMode()) {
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
    const QString live = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
    const QString previous = databaseFilePath(QLatin1String(PREVIOUS_DATABASE_FILE));
    // Changes the unit never took would otherwise survive only in the rolling
    // copy, which the next download replaces. They are kept aside while the
    // live file holds them; once a dated file holds them (a run stopped
    // before it could tell whether the unit's copy had replaced them), that
    // one is theirs, whatever the live file holds now. Its name is noted
    // before the unit's copy takes the live name. Only a copy that passed its
    // checks gets this far, with the store closed for it.
    QString changesKept;
    bool keptNow = false;
    auto keepChanges = [&] {
        if (!owed.keepsLiveFileAtDownload())
            return;
        changesKept = changesKeptInPath();
        if (changesKept.isEmpty()) {
            changesKept = keepCopyAside(live);
            keptNow = !changesKept.isEmpty();
            if (keptNow)
                noteChangesKeptIn(changesKept);
        }
    };
    // The live file still holds the changes: the copy this download kept
    // goes, and the next download that replaces them keeps them again.
    auto dropCopyKeptNow = [&] {
        if (!keptNow)
            return;
        setKeepLiveFileAtDownload(true);
        removeSqliteFiles(changesKept);
    };
    // The store stays open on the live file while the copy is judged: a copy
    // that is refused, or cannot be written (a full disk), never closes it.
    // The console's events run meanwhile; a copy is placed only where it
    // would have been placed had its judging taken no time: on the start
    // screen of the same store, nobody logged in or out and no demo begun
    // since (as endDownload asks before).
    const quint64 lesson = lessonSerial();
    const quint64 connection = db ? db->connectionSerial() : 0;
    auto stillWanted = [&] {
        return lessonSerial() == lesson && (db ? db->connectionSerial() : 0) == connection && !lessonOn()
               && !linkDemoMode();
    };
    const DownloadOutcome outcome = placeDownloadedCopy(content, live, previous, db, keepChanges, stillWanted);
    const DownloadPlacement placement = outcome.placement;
    if (placement == DownloadPlacement::Dropped) {
        qCDebug(lcTransfer) << "download dropped once checked: a teacher logged in or out, the store opened "
                               "again or the demo began meanwhile";
        return;
    }
    if (placement != DownloadPlacement::Placed) {
        qWarning().nospace() << "importDatabaseFromTU: the unit's copy was not put in place ("
                             << qUtf8Printable(describeDownloadPlacement(placement, outcome.check))
                             << "), keeping the database as it is; "
                             << qUtf8Printable(keepUnitCopy(content, live).phrase);
        dropCopyKeptNow();
        // Kept, but what the start screen does next is no longer this
        // download's to say.
        if (!stillWanted())
            return;
    }
    // Closed only for a copy that passed its checks, the store is open again
    // on whichever file the live name now holds. A placed copy that does not
    // open as it is gives way to the database it replaced, rather than to
    // default rows that the next export would send over the unit's copy.
    const bool closedForIt = placement == DownloadPlacement::Placed || placement == DownloadPlacement::NotKeptAside
                             || placement == DownloadPlacement::NotReplaced;
    const PlacedOpen reopened = closedForIt ? outcome.open : PlacedOpen::Opened;
    if (placement == DownloadPlacement::Placed && reopened == PlacedOpen::Opened)
        owed.unitCopyPlaced(content);
    if (placement == DownloadPlacement::Placed && owed.keepsLiveFileAtDownload()) {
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
                             << qUtf8Printable(keepUnitCopy(content, live).phrase);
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
