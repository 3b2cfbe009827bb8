// What the console owes the unit of its database, taken as a function of the
// events the window hands it: no file, no socket. A table of roads, then a
// model of the whole lab (this console's files and markers, the unit, a
// second console) driven by many random, reproducible interleavings, in which
// no write may ever be lost.
#include "labcontrol/owedcopy.h"

#include <QMap>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <algorithm>

namespace {

QByteArray hexOf(const QByteArray &content)
{
    return OwedCopy::fingerprint(content).toHex();
}

// The owed marker's content with a fingerprint.
QByteArray owedWith(const QByteArray &firstLine, const QByteArray &exchanged)
{
    return firstLine + "\nlast-exchanged " + hexOf(exchanged) + '\n';
}

const QByteArray None; // no marker

QString answerName(OwedCopy::OnImport answer)
{
    switch (answer) {
    case OwedCopy::OnImport::AskForUnitCopy: return QStringLiteral("ask");
    case OwedCopy::OnImport::GaveUpAndAskForUnitCopy: return QStringLiteral("gave-up");
    case OwedCopy::OnImport::FetchUnitCopy: return QStringLiteral("fetch");
    case OwedCopy::OnImport::Wait: return QStringLiteral("wait");
    }
    return QString();
}

// ---- A model of the lab ------------------------------------------------------

using Writes = QSet<int>;

// A database file of the model: the writes it holds, as the bytes the
// fingerprint is taken of.
QByteArray bytesOf(const Writes &writes)
{
    QList<int> ids = writes.values();
    std::sort(ids.begin(), ids.end());
    QByteArray bytes("db");
    for (const int id : ids)
        bytes += ' ' + QByteArray::number(id);
    return bytes;
}

struct Killed
{
};

// This console as the window runs it (each function below does what its
// namesake of the window does, on the model's files), its data folder, the
// unit's copy and a second console that takes the unit over and uploads its
// own work. Every write is numbered; `all` holds those that must never be
// lost: this console's, and the other console's once on the unit.
class Lab
{
public:
    explicit Lab(quint32 seed)
        : rng(seed)
    {
    }

    QRandomGenerator rng;
    // The steps taken, for the story of a failing seed: kept only when the
    // seed runs again to tell it (building them costs more than the model).
    bool recording = false;
    QStringList trail;
    void note(const QString &step)
    {
        if (recording)
            trail << step;
    }

    // This console's run.
    OwedCopy state;
    OwedCopy::OnDisk written;
    bool paired = true;
    bool searching = true; // on the search page, the retry timer running
    enum class Transfer { None, Upload, Download } transfer = Transfer::None;
    bool stalled = false;
    Writes uploading;
    int killAfterMarkerWrites = -1; // the run dies at this marker write (0: the next)

    // Its data folder.
    QByteArray owedOnDisk;
    QByteArray keepOnDisk;
    Writes live;
    bool exportCopyThere = false;
    Writes exportCopy;
    QMap<QString, Writes> named; // dated files, each named in the log
    int datedNames = 0;
    // The disk: with room; down to the room kept for the live database, or
    // the kept copies at their bound, where nothing from the unit is kept
    // but an export copy is still made and a copy placed; or full, where no
    // copy is made, kept or placed. (The markers, a few bytes rewritten in
    // place, are not modelled failing.)
    enum class Disk { Room, Reserve, Full } disk = Disk::Room;

    // The unit.
    Writes unit;
    bool takenOver = false;
    bool takesUploads = true; // false: it serves its copy, but takes no upload whole
    // A unit that takes no upload until the lab settles, beside a console
    // that lives long (the count of sends dies with a run) and exports
    // little while it searches (only a restore does, and a new copy gets
    // sends of its own): the owed copy goes out again and again after each
    // look, and is given up.
    bool neverTakesUploads = false;
    int killChance = 100;            // percent of the kills drawn that happen
    int searchingExportChance = 100; // the same for exports on the search page

    Writes all;
    Writes others; // the other console's writes
    int nextWrite = 0;
    bool refusals = true;
    QMap<QString, int> reached;

    bool chance(int percent) { return int(rng.bounded(100)) < percent; }

    // ---- The window ----

    void writeOwedMarkers()
    {
        const QVector<OwedCopy::MarkerWrite> writes = state.markerWrites(written);
        for (int i = 0; i < writes.size(); ++i) {
            if (killAfterMarkerWrites == 0) {
                if (i > 0)
                    ++reached[QStringLiteral("killed between marker writes")];
                throw Killed();
            }
            if (killAfterMarkerWrites > 0)
                --killAfterMarkerWrites;
            const bool owedMarker = writes.at(i).marker == OwedCopy::Marker::Owed;
            (owedMarker ? owedOnDisk : keepOnDisk) = writes.at(i).content;
            (owedMarker ? written.owed : written.keep) = writes.at(i).content;
        }
    }

    bool makeExportCopy()
    {
        // The earlier copy goes first; a full disk leaves none.
        exportCopyThere = disk != Disk::Full && !chance(8);
        exportCopy = exportCopyThere ? live : Writes();
        return exportCopyThere;
    }

    void takeOverOwedCopy()
    {
        written = {owedOnDisk, keepOnDisk};
        state = OwedCopy::fromMarkers(owedOnDisk, keepOnDisk, exportCopyThere);
        if (state.needsFreshCopy() && makeExportCopy()) {
            ++reached[QStringLiteral("fresh copy at start")];
            state.exportCopyMade();
            writeOwedMarkers();
        }
    }

    void storeWritten()
    {
        state.storeWritten();
        writeOwedMarkers();
        // SQLite commits once the hook has returned.
        live.insert(++nextWrite);
        all.insert(nextWrite);
    }

    void exportFileToTU(const Writes &content)
    {
        state.uploadStarted(bytesOf(content));
        writeOwedMarkers();
        transfer = Transfer::Upload;
        uploading = content;
        // A unit that takes no upload answers none: stalled by the next look.
        stalled = !paired || !takesUploads;
        if (paired)
            state.uploadRequestSent();
    }

    void exportDatabaseToTU()
    {
        if (!makeExportCopy()) {
            state.exportCopyNotMade();
            writeOwedMarkers();
            return;
        }
        state.exportCopyMade();
        state.newExport();
        if (state.exportReady(paired) == OwedCopy::OnExport::FetchUnitCopyFirst) {
            ++reached[QStringLiteral("export looks first")];
            writeOwedMarkers();
            if (transfer == Transfer::None || stalled) {
                transfer = Transfer::Download;
                stalled = false;
            }
            return;
        }
        writeOwedMarkers();
        exportFileToTU(exportCopy);
    }

    void sendOwedCopy()
    {
        state.owedCopyGoes();
        if (!state.needsFreshCopy() && !exportCopyThere) {
            state.exportCopyUnsound();
            writeOwedMarkers();
        }
        if (state.needsFreshCopy()) {
            if (!makeExportCopy())
                return;
            state.exportCopyMade();
            writeOwedMarkers();
        }
        exportFileToTU(exportCopy);
    }

    void importDatabaseFromTU()
    {
        const OwedCopy::OnImport next = state.importRequested(
            paired, false, [&] { return transfer == Transfer::Upload && !stalled; },
            [&] { return transfer == Transfer::Download && !stalled; });
        if (next == OwedCopy::OnImport::Wait)
            return;
        if (next == OwedCopy::OnImport::GaveUpAndAskForUnitCopy) {
            ++reached[QStringLiteral("owed copy given up")];
            writeOwedMarkers();
        }
        // The session refuses a read request while a transfer moves.
        if (transfer != Transfer::None && !stalled)
            return;
        transfer = Transfer::Download;
        stalled = !paired;
    }

    // Once per content, as the file steps keep bytes for good; empty when
    // they cannot be kept (a full disk).
    QString keepForGood(const Writes &copy, const char *stem)
    {
        for (auto it = named.cbegin(); it != named.cend(); ++it)
            if (it.value() == copy && it.key().startsWith(QLatin1String(stem)))
                return it.key();
        if (disk != Disk::Room)
            return QString();
        const QString name = QStringLiteral("%1-%2.db").arg(QLatin1String(stem)).arg(++datedNames);
        named.insert(name, copy);
        return name;
    }

    // The unit's copy came back: whole, or every byte of it under a wrong
    // CRC, or cut short (`damage`: other bytes than the unit holds, as far as
    // the fingerprint goes, but all the console can know of its writes).
    void unitCopyFetched(const Writes &copy, const char *damage = nullptr)
    {
        const QByteArray bytes = damage ? bytesOf(copy) + ' ' + damage : bytesOf(copy);
        if (state.unitCopyFetched(bytes) == OwedCopy::OnFetched::KeepItFirst) {
            // Nothing replaces a copy that could not be kept; it is looked
            // at again.
            if (keepForGood(copy, "ondrix5-from-unit").isEmpty()) {
                ++reached[QStringLiteral("unit copy not kept, nothing sent")];
                return;
            }
            ++reached[QStringLiteral("unit copy kept")];
            if (damage)
                ++reached[QStringLiteral("unit copy kept ") + QLatin1String(damage)];
            if (!Writes(copy).intersect(others).subtract(live).isEmpty())
                ++reached[QStringLiteral("other console's work kept")];
            state.unitCopyKept(bytes);
            writeOwedMarkers();
        } else {
            ++reached[QStringLiteral("unit copy as last exchanged")];
        }
        sendOwedCopy();
    }

    void acceptDownloadedDatabase(const Writes &copy)
    {
        // Nothing can be written beside the live file: nothing is placed.
        if (disk == Disk::Full)
            return;
        QString changesKept;
        bool keptNow = false;
        if (state.keepsLiveFileAtDownload()) {
            changesKept = named.contains(state.changesKeptIn()) ? state.changesKeptIn() : QString();
            if (changesKept.isEmpty()) {
                changesKept = QStringLiteral("ondrix5-old-%1.db").arg(++datedNames);
                named.insert(changesKept, live);
                ++reached[QStringLiteral("live file kept aside")];
                keptNow = true;
                state.liveFileKeptIn(changesKept);
                writeOwedMarkers();
            }
        }
        if (refusals && chance(5)) {
            // Not placed: the live file stays, and so do the changes in it.
            if (keptNow) {
                state.setKeepLiveFileAtDownload(true);
                writeOwedMarkers();
                named.remove(changesKept);
            }
            return;
        }
        live = copy;
        state.unitCopyPlaced(bytesOf(copy));
        if (state.keepsLiveFileAtDownload()) {
            state.setKeepLiveFileAtDownload(false);
            writeOwedMarkers();
        }
    }

    void endDownload(const Writes &copy)
    {
        if (state.takesDownloadAsCheck()) {
            unitCopyFetched(copy);
            return;
        }
        searching = false;
        // A copy the console will not place is kept for good all the same.
        if (refusals && chance(10)) {
            keepForGood(copy, "ondrix5-from-unit");
            return;
        }
        acceptDownloadedDatabase(copy);
    }

    // ---- The world around it ----

    // A new run on what the last one left; it may die again at its own
    // first marker write.
    void restart(bool mayDieStarting = true)
    {
        killAfterMarkerWrites = mayDieStarting && chance(20) ? 0 : -1;
        transfer = Transfer::None;
        stalled = false;
        searching = true;
        paired = !takenOver;
        // A run killed while starting starts again.
        for (;;) {
            try {
                takeOverOwedCopy();
                if (paired)
                    state.unitPairedAnew();
                return;
            } catch (const Killed &) {
                ++reached[QStringLiteral("killed while starting")];
                note(QStringLiteral("  killed while starting"));
                killAfterMarkerWrites = -1;
            }
        }
    }

    // The lesson ends (a pairing timeout, the takeover page): a log out sends
    // a copy, which goes nowhere while unpaired, and the search page follows.
    void lessonEnds()
    {
        if (!searching) {
            exportDatabaseToTU();
            searching = true;
        }
    }

    // One random event; false when the chosen one does not apply now.
    bool step()
    {
        const bool uploadMoving = transfer == Transfer::Upload && !stalled;
        const bool downloadMoving = transfer == Transfer::Download && !stalled;
        const bool unitAnswers = paired && !takenOver;
        switch (rng.bounded(19)) {
        case 0:
        case 1:
            note(QStringLiteral("write"));
            storeWritten();
            return true;
        case 2:
            if (searching && !chance(searchingExportChance))
                return false;
            note(QStringLiteral("export"));
            exportDatabaseToTU();
            return true;
        case 3:
            if (!uploadMoving || !unitAnswers || !takesUploads)
                return false;
            note(QStringLiteral("the unit takes the upload whole"));
            transfer = Transfer::None;
            unit = uploading;
            state.uploadComplete();
            writeOwedMarkers();
            return true;
        case 4:
            if (!uploadMoving && !downloadMoving)
                return false;
            note(QStringLiteral("the transfer stalls"));
            stalled = true;
            return true;
        case 5:
        case 6:
            if (searching) {
                note(QStringLiteral("retry"));
                importDatabaseFromTU();
                return true;
            }
            // In a lesson the window's look timer asks again while a look
            // is wanted.
            if (!state.checkingUnitCopy() || !paired || downloadMoving)
                return false;
            note(QStringLiteral("the look timer asks again"));
            ++reached[QStringLiteral("the look timer asks again")];
            if (transfer == Transfer::None || stalled) {
                transfer = Transfer::Download;
                stalled = false;
            }
            return true;
        case 7:
        case 8: {
            if (!downloadMoving || !unitAnswers)
                return false;
            if (recording)
                note(QStringLiteral("the unit's copy arrives (%1)").arg(QString::fromLatin1(bytesOf(unit))));
            transfer = Transfer::None;
            endDownload(unit);
            return true;
        }
        case 9:
            if (!chance(killChance))
                return false;
            note(QStringLiteral("killed"));
            throw Killed();
        case 10:
            if (!chance(killChance))
                return false;
            note(QStringLiteral("the next marker write kills"));
            killAfterMarkerWrites = int(rng.bounded(3));
            return true;
        case 11:
            if (takenOver)
                return false;
            note(QStringLiteral("another console takes the unit over"));
            takenOver = true;
            paired = false;
            stalled = true;
            lessonEnds();
            return true;
        case 12:
            if (!takenOver)
                return false;
            note(QStringLiteral("the other console uploads its work"));
            unit.insert(++nextWrite);
            all.insert(nextWrite);
            others.insert(nextWrite);
            return true;
        case 13:
            if (takenOver && chance(50)) {
                note(QStringLiteral("this console takes the unit back"));
                takenOver = false;
                paired = true;
                state.unitPairedAnew();
                searching = true;
                return true;
            }
            if (takenOver || !paired)
                return false;
            note(QStringLiteral("the unit goes away"));
            paired = false;
            stalled = true;
            lessonEnds();
            return true;
        case 14:
            if (paired || takenOver)
                return false;
            note(QStringLiteral("the unit is back"));
            paired = true;
            state.unitPairedAnew();
            return true;
        case 15: {
            if (!downloadMoving || !unitAnswers)
                return false;
            // A plain download is asked for again at the next retry (a wrong
            // CRC) or ends with the console's own database (cut short); a
            // look takes the bytes as the unit's copy.
            const char *damage = chance(50) ? "under a wrong CRC" : "cut short";
            if (recording)
                note(QStringLiteral("the unit's copy arrives %1 (%2)")
                         .arg(QLatin1String(damage), QString::fromLatin1(bytesOf(unit))));
            transfer = Transfer::None;
            if (state.takesDownloadAsCheck())
                unitCopyFetched(unit, damage);
            else if (QByteArray(damage) == "cut short")
                searching = false;
            return true;
        }
        case 16:
            if (!downloadMoving || !unitAnswers)
                return false;
            // An end that says nothing of the copy (a stray end, a header
            // cut short): nothing to look at, nothing sent.
            note(QStringLiteral("the download ends with nothing"));
            if (state.checkingUnitCopy())
                ++reached[QStringLiteral("look brought nothing")];
            transfer = Transfer::None;
            return true;
        case 17:
            if (neverTakesUploads)
                return false;
            note(takesUploads ? QStringLiteral("the unit stops taking uploads")
                              : QStringLiteral("the unit takes uploads again"));
            takesUploads = !takesUploads;
            return true;
        case 18: {
            const Disk next = Disk((int(disk) + 1 + int(rng.bounded(2))) % 3);
            note(next == Disk::Room      ? QStringLiteral("the disk has room again")
                 : next == Disk::Reserve ? QStringLiteral("the disk is down to the room kept for the database")
                                         : QStringLiteral("the disk fills"));
            disk = next;
            return true;
        }
        }
        return false;
    }

    // Whether a run killed now would still have the write: on the unit, in a
    // file the log named, or where the markers (`next`, as the next run reads
    // them) send or keep it from. Looked up, not gathered: this runs after
    // every step.
    bool lasts(int write, const OwedCopy &next) const
    {
        if (unit.contains(write))
            return true;
        for (const Writes &file : named)
            if (file.contains(write))
                return true;
        if (next.isOwed() && (next.needsFreshCopy() ? live : exportCopy).contains(write))
            return true;
        return next.keepsLiveFileAtDownload() && live.contains(write);
    }

    QString lost() const
    {
        const OwedCopy next = OwedCopy::fromMarkers(owedOnDisk, keepOnDisk, exportCopyThere);
        Writes missing;
        for (const int write : all)
            if (!lasts(write, next))
                missing.insert(write);
        return missing.isEmpty() ? QString() : QString::fromLatin1(bytesOf(missing));
    }

    QString story() const { return trail.mid(qMax(0, trail.size() - 40)).join(QLatin1Char('\n')); }
};

} // namespace

class TestOwedCopy : public QObject
{
    Q_OBJECT

private slots:
    // Each row plays events in order from the markers of a run that stopped
    // (none: a first start) and compares the answers and the markers left.
    // Events: write, copy (an export copy made), no-copy, unsound, upload:X
    // (its request reached the unit), upload-unpaired:X, complete, import,
    // import-moving, import-unpaired, fetched:X (what arrived of the unit's
    // copy; nothing when empty), kept:X, goes
    // (the owed copy goes after a look),
    // placed:X, kept-live:NAME, keep-live, restart, restart-without-copy,
    // paired-anew, export (an export copy ready to go to a paired unit),
    // check? (whether a download ending now is only looked at), look? (whether
    // a look at the unit's copy is still wanted).
    void roads_data()
    {
        QTest::addColumn<QByteArray>("owedBefore");
        QTest::addColumn<QByteArray>("keepBefore");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QByteArray>("owedAfter");
        QTest::addColumn<QByteArray>("keepAfter");

        QTest::newRow("a write owes a fresh copy") << None << None << QStringList{"write"} << QStringList()
                                                   << QByteArray("") << None;
        QTest::newRow("a copy made holds every owed change")
            << None << None << QStringList{"write", "copy"} << QStringList() << QByteArray("copy") << None;
        QTest::newRow("an export whose copy cannot be made stays owed")
            << None << None << QStringList{"no-copy"} << QStringList() << QByteArray("") << None;
        QTest::newRow("the unit takes the copy whole: nothing is owed")
            << None << None << QStringList{"write", "copy", "upload:A", "complete"} << QStringList() << None << None;
        QTest::newRow("a write while the copy goes out needs a fresh copy, also once it is taken")
            << None << None << QStringList{"write", "copy", "upload:A", "write", "complete"} << QStringList()
            << owedWith("", "A") << None;
        QTest::newRow("a copy made while an upload runs stays owed once that upload is taken")
            << None << None << QStringList{"write", "copy", "upload:A", "write", "copy", "complete"}
            << QStringList() << owedWith("copy", "A") << None;
        QTest::newRow("an unsound copy needs a fresh one")
            << None << None << QStringList{"write", "copy", "upload-unpaired:A", "unsound"} << QStringList()
            << QByteArray("") << None;

        // Before the owed copy goes, the unit's copy is looked at.
        QTest::newRow("the unit holds the copy last sent: nothing is kept")
            << None << None
            << QStringList{"write", "copy", "upload:A", "complete", "write", "copy", "upload-unpaired:B", "import",
                           "fetched:A"}
            << QStringList{"fetch", "send"} << owedWith("copy", "A") << None;
        QTest::newRow("the unit holds the copy last brought from it: nothing is kept")
            << None << None << QStringList{"placed:A", "write", "import", "fetched:A"}
            << QStringList{"fetch", "send"} << owedWith("", "A") << None;
        QTest::newRow("the unit holds work never seen here: kept first")
            << None << None
            << QStringList{"write", "copy", "upload:A", "complete", "write", "copy", "upload-unpaired:B", "import",
                           "fetched:C", "kept:C"}
            << QStringList{"fetch", "keep"} << owedWith("copy", "C") << None;
        QTest::newRow("a keep that fails leaves the look wanted: the next export looks again")
            << None << None
            << QStringList{"placed:A", "paired-anew", "write", "copy", "export", "fetched:C", "look?", "export",
                           "fetched:C", "kept:C", "look?", "goes", "export"}
            << QStringList{"look first", "keep", "looking", "look first", "keep", "not looking", "upload"}
            << owedWith("copy", "C") << None;
        QTest::newRow("what was kept is not kept again")
            << None << None << QStringList{"write", "import", "fetched:C", "kept:C", "import", "fetched:C"}
            << QStringList{"fetch", "keep", "fetch", "send"} << owedWith("", "C") << None;
        QTest::newRow("a copy cut short: what arrived is kept first")
            << None << None << QStringList{"write", "import", "fetched:C-part", "kept:C-part"}
            << QStringList{"fetch", "keep"} << owedWith("", "C-part") << None;
        QTest::newRow("nothing of the copy arrived (too large): nothing to keep, the owed copy goes")
            << None << None << QStringList{"write", "import", "fetched:"} << QStringList{"fetch", "send"}
            << QByteArray("") << None;
        QTest::newRow("the unit holds no copy: nothing to keep")
            << None << None << QStringList{"write", "import", "fetched:"} << QStringList{"fetch", "send"}
            << QByteArray("") << None;
        QTest::newRow("a download that ends while changes are owed is only looked at")
            << None << None << QStringList{"check?", "write", "check?"} << QStringList{"place", "check"}
            << QByteArray("") << None;

        // Across a restart.
        QTest::newRow("the fingerprint outlives a killed console")
            << None << None << QStringList{"placed:A", "write", "restart", "import", "fetched:A"}
            << QStringList{"fetch", "send"} << owedWith("", "A") << None;
        QTest::newRow("nothing owed at the kill: the next start knows no fingerprint, and keeps")
            << None << None << QStringList{"placed:A", "restart", "write", "import", "fetched:A"}
            << QStringList{"fetch", "keep"} << QByteArray("") << None;
        QTest::newRow("an older console's \"copy\" marker: the copy goes as made, the unit's copy is unknown")
            << QByteArray("copy") << None << QStringList{"import", "fetched:A"} << QStringList{"fetch", "keep"}
            << QByteArray("copy") << None;
        QTest::newRow("an older console's empty marker: a fresh copy")
            << QByteArray("") << None << QStringList{"unsound?"} << QStringList{"fresh"} << QByteArray("") << None;
        QTest::newRow("\"copy\" but the export copy is gone: a fresh copy")
            << QByteArray("copy") << None << QStringList{"restart-without-copy", "unsound?"}
            << QStringList{"fresh"} << QByteArray("") << None;
        QTest::newRow("a marker cut short in its first line: a fresh copy")
            << QByteArray("co") << None << QStringList{"unsound?"} << QStringList{"fresh"} << QByteArray("") << None;
        QTest::newRow("a marker cut short in its fingerprint: the copy as made, the unit's copy unknown")
            << owedWith("copy", "A").left(30) << None << QStringList{"unsound?", "import", "fetched:A"}
            << QStringList{"as made", "fetch", "keep"} << QByteArray("copy") << None;
        QTest::newRow("a newer marker read again keeps both lines")
            << owedWith("copy", "A") << None << QStringList{"restart", "unsound?", "import", "fetched:A"}
            << QStringList{"as made", "fetch", "send"} << owedWith("copy", "A") << None;

        // Sends, waits and giving up.
        QTest::newRow("a moving upload is waited for")
            << None << None << QStringList{"write", "copy", "upload:A", "import-moving"} << QStringList{"wait"}
            << QByteArray("copy") << None;
        QTest::newRow("a moving look at the unit's copy is waited for")
            << None << None << QStringList{"write", "import", "import-moving"} << QStringList{"fetch", "wait"}
            << QByteArray("") << None;
        QTest::newRow("unpaired or nothing owed: the unit's copy is asked for")
            << None << None << QStringList{"import", "write", "import-unpaired"} << QStringList{"ask", "ask"}
            << QByteArray("") << None;
        QTest::newRow("three sends, then given up: the live file is kept at the download")
            << None << None
            << QStringList{"write", "import", "fetched:C", "kept:C", "goes", "import", "fetched:C", "goes", "import",
                           "fetched:C", "goes", "import"}
            << QStringList{"fetch", "keep", "fetch", "send", "fetch", "send", "gave-up"} << None << QByteArray("");
        QTest::newRow("looks that bring nothing back are no sends: never given up")
            << None << None << QStringList{"write", "import", "import", "import", "import", "import"}
            << QStringList{"fetch", "fetch", "fetch", "fetch", "fetch"} << QByteArray("") << None;
        QTest::newRow("a look that brings nothing back between sends is none of them")
            << None << None
            << QStringList{"write", "import", "fetched:", "goes", "import", "import", "fetched:", "goes", "import",
                           "fetched:", "goes", "import"}
            << QStringList{"fetch", "send", "fetch", "fetch", "send", "fetch", "send", "gave-up"} << None
            << QByteArray("");
        QTest::newRow("a new copy gets sends of its own")
            << None << None
            << QStringList{"write", "import", "fetched:", "goes", "import", "fetched:", "goes", "copy", "import",
                           "fetched:", "goes", "import", "fetched:", "goes", "import", "fetched:", "goes", "import"}
            << QStringList{"fetch", "send", "fetch", "send", "fetch", "send", "fetch", "send", "fetch", "send",
                           "gave-up"}
            << None << QByteArray("");
        QTest::newRow("given up, then killed: the live file is still kept")
            << None << None
            << QStringList{"write", "import", "fetched:", "goes", "import", "fetched:", "goes", "import", "fetched:",
                           "goes", "import", "restart"}
            << QStringList{"fetch", "send", "fetch", "send", "fetch", "send", "gave-up"} << None << QByteArray("");
        QTest::newRow("kept aside, the dated file is named")
            << None << QByteArray("") << QStringList{"kept-live:ondrix5-old-20240105-101500.db", "restart"}
            << QStringList() << None << QByteArray("ondrix5-old-20240105-101500.db");
        QTest::newRow("a keep marker naming no dated file of ours names nothing")
            << None << QByteArray("../elsewhere.db") << QStringList{"keep-live"} << QStringList() << None
            << QByteArray("");
        QTest::newRow("a whole upload takes the changes: nothing more to keep")
            << None << QByteArray("") << QStringList{"write", "copy", "upload:A", "complete"} << QStringList()
            << None << None;
    }

    void roads()
    {
        QFETCH(QByteArray, owedBefore);
        QFETCH(QByteArray, keepBefore);
        QFETCH(QStringList, events);
        QFETCH(QStringList, answers);
        QFETCH(QByteArray, owedAfter);
        QFETCH(QByteArray, keepAfter);

        bool exportCopyThere = true;
        OwedCopy owed = OwedCopy::fromMarkers(owedBefore, keepBefore, exportCopyThere);
        QStringList given;
        const auto never = [] { return false; };
        const auto always = [] { return true; };
        for (const QString &event : events) {
            const QString name = event.section(QLatin1Char(':'), 0, 0);
            const QByteArray content = event.section(QLatin1Char(':'), 1).toUtf8();
            if (name == "write") {
                owed.storeWritten();
            } else if (name == "copy") {
                owed.newExport();
                owed.exportCopyMade();
            } else if (name == "no-copy") {
                owed.exportCopyNotMade();
            } else if (name == "unsound") {
                owed.exportCopyUnsound();
            } else if (name == "upload" || name == "upload-unpaired") {
                owed.uploadStarted(content);
                if (name == "upload")
                    owed.uploadRequestSent();
            } else if (name == "complete") {
                owed.uploadComplete();
            } else if (name == "import") {
                given << answerName(owed.importRequested(true, false, never, never));
            } else if (name == "import-moving") {
                given << answerName(owed.importRequested(true, false, always, always));
            } else if (name == "import-unpaired") {
                given << answerName(owed.importRequested(false, false, never, never));
            } else if (name == "fetched") {
                given << (owed.unitCopyFetched(content) == OwedCopy::OnFetched::KeepItFirst ? "keep" : "send");
            } else if (name == "kept") {
                owed.unitCopyKept(content);
            } else if (name == "goes") {
                owed.owedCopyGoes();
            } else if (name == "placed") {
                owed.unitCopyPlaced(content);
            } else if (name == "kept-live") {
                owed.liveFileKeptIn(QString::fromUtf8(content));
            } else if (name == "keep-live") {
                owed.setKeepLiveFileAtDownload(true);
            } else if (name == "restart" || name == "restart-without-copy") {
                exportCopyThere = name == "restart";
                owed = OwedCopy::fromMarkers(owed.owedMarker(), owed.keepMarker(), exportCopyThere);
            } else if (name == "paired-anew") {
                owed.unitPairedAnew();
            } else if (name == "export") {
                given << (owed.exportReady(true) == OwedCopy::OnExport::Upload ? "upload" : "look first");
            } else if (name == "look?") {
                given << (owed.checkingUnitCopy() ? "looking" : "not looking");
            } else if (name == "check?") {
                given << (owed.takesDownloadAsCheck() ? "check" : "place");
            } else if (name == "unsound?") {
                given << (owed.needsFreshCopy() ? "fresh" : "as made");
            } else {
                QFAIL(qPrintable("unknown event " + event));
            }
        }
        QCOMPARE(given, answers);
        QCOMPARE(owed.owedMarker(), owedAfter);
        QCOMPARE(owed.owedMarker().isNull(), owedAfter.isNull());
        QCOMPARE(owed.keepMarker(), keepAfter);
        QCOMPARE(owed.keepMarker().isNull(), keepAfter.isNull());
    }

    // The keep marker names the changes' dated file only by a name the store
    // gives the live file kept aside (its own check of such names): any
    // other name, a marker being a file anyone may write, names nothing,
    // and the next download keeps the live file aside anew.
    void keepMarkerNamesOnlyAFileKeptAside_data()
    {
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<bool>("names");
        QTest::newRow("a dated name") << QByteArray("ondrix5-old-20240105-101500.db") << true;
        QTest::newRow("a dated name of the same second") << QByteArray("ondrix5-old-20240105-101500-2.db") << true;
        QTest::newRow("no date") << QByteArray("ondrix5-old-mine.db") << false;
        QTest::newRow("a date cut short") << QByteArray("ondrix5-old-20240105-1015.db") << false;
        QTest::newRow("its log") << QByteArray("ondrix5-old-20240105-101500.db-wal") << false;
        QTest::newRow("another suffix") << QByteArray("ondrix5-old-20240105-101500.bak") << false;
        QTest::newRow("another file's kept name") << QByteArray("ondrix5-export-old-20240105-101500.db") << false;
        QTest::newRow("in another folder") << QByteArray("../ondrix5-old-20240105-101500.db") << false;
        QTest::newRow("a path") << QByteArray("/tmp/ondrix5-old-20240105-101500.db") << false;
        QTest::newRow("empty: only the live file holds them") << QByteArray("") << false;
    }
    void keepMarkerNamesOnlyAFileKeptAside()
    {
        QFETCH(QByteArray, marker);
        QFETCH(bool, names);
        const OwedCopy owed = OwedCopy::fromMarkers(None, marker, true);
        QVERIFY(owed.keepsLiveFileAtDownload());
        QCOMPARE(owed.changesKeptIn(), names ? QString::fromUtf8(marker) : QString());
        QCOMPARE(owed.keepMarker(), names ? marker : QByteArray(""));
    }

    // The markers reach the disk in an order that never leaves a moment
    // without both: giving an owed copy up notes the keep marker first.
    void givingUpNotesTheKeepMarkerBeforeTheOwedOneGoes()
    {
        OwedCopy owed;
        owed.storeWritten();
        OwedCopy::OnDisk disk{owed.owedMarker(), owed.keepMarker()};
        const auto never = [] { return false; };
        for (int send = 0; send < OwedCopy::maxSends; ++send) {
            QCOMPARE(owed.importRequested(true, false, never, never), OwedCopy::OnImport::FetchUnitCopy);
            QCOMPARE(owed.unitCopyFetched(QByteArray()), OwedCopy::OnFetched::SendOwedCopy);
            owed.owedCopyGoes();
        }
        QCOMPARE(owed.importRequested(true, false, never, never), OwedCopy::OnImport::GaveUpAndAskForUnitCopy);
        const QVector<OwedCopy::MarkerWrite> writes = owed.markerWrites(disk);
        QCOMPARE(writes.size(), 2);
        QCOMPARE(writes.at(0).marker, OwedCopy::Marker::KeepLive);
        QVERIFY(!writes.at(0).content.isNull());
        QCOMPARE(writes.at(1).marker, OwedCopy::Marker::Owed);
        QVERIFY(writes.at(1).content.isNull());

        // Written, nothing more is asked; a marker that could not be
        // written is asked again.
        disk.keep = writes.at(0).content;
        QCOMPARE(owed.markerWrites(disk).size(), 1);
        disk.owed = QByteArray();
        QCOMPARE(owed.markerWrites(disk).size(), 0);
        // An empty marker is a marker: "" and none differ.
        disk.keep = QByteArray();
        QCOMPARE(owed.markerWrites(disk).size(), 1);
    }

    // The lab in many random interleavings: writes, exports, uploads the
    // unit takes or not (for a while, or in every third lab never), the
    // retry's looks and what they bring back (the unit's copy, every byte of
    // it under a wrong CRC, what arrived of it cut short, or nothing), the
    // unit's copies placed or refused, kills (also between two marker
    // writes) after which the state comes back from the markers alone, the
    // unit going away and coming back, another console taking it over and
    // uploading its own work, this console taking it back, the disk down to
    // the room kept for the database (nothing kept from the unit) or full
    // (no copy made, kept or placed) and having room again, and in a lesson
    // the look timer asking again while a look is wanted. After every
    // step, every write is on the unit, in a file the log named, or where
    // the markers send or keep it from; once the lab settles, every write is
    // on the unit or in a named file. The labs are spread over rows so that
    // a slowed run (a sanitizer's) gives each row its own time. A failing
    // seed is run again to tell the steps that led there; the environment's
    // OWED_COPY_SEED runs that one alone.
    void noWriteIsEverLost_data()
    {
        QTest::addColumn<quint32>("first");
        QTest::addColumn<quint32>("last");
        for (quint32 first = 1; first <= labs; first += labsPerRow) {
            const quint32 last = qMin(labs, first + labsPerRow - 1);
            QTest::newRow(qPrintable(QStringLiteral("labs %1 to %2").arg(first).arg(last))) << first << last;
        }
    }
    void noWriteIsEverLost()
    {
        QFETCH(quint32, first);
        QFETCH(quint32, last);
        const quint32 only = quint32(qEnvironmentVariableIntValue("OWED_COPY_SEED"));
        if (only && (only < first || only > last))
            QSKIP("OWED_COPY_SEED names a lab of another row");
        if (only)
            first = last = only;
        for (quint32 seed = first; seed <= last; ++seed) {
            const QString failure = runLab(seed, false, &reached);
            if (!failure.isEmpty()) {
                qInfo().noquote() << runLab(seed, true, nullptr);
                QFAIL(qPrintable(failure + QStringLiteral(" (the steps above)")));
            }
        }
        ++rowsRun;
    }

    // The interleavings of all the rows above went where it matters.
    void theLabsReachEveryRoad()
    {
        if (rowsRun != int((labs + labsPerRow - 1) / labsPerRow) || qEnvironmentVariableIsSet("OWED_COPY_SEED"))
            QSKIP("only after every lab of noWriteIsEverLost");
        for (const char *road : {"killed between marker writes", "killed while starting", "unit copy kept",
                                 "unit copy as last exchanged", "owed copy given up", "live file kept aside",
                                 "other console's work kept", "fresh copy at start", "export looks first",
                                 "unit copy kept under a wrong CRC", "unit copy kept cut short",
                                 "look brought nothing", "unit copy not kept, nothing sent",
                                 "the look timer asks again"})
            QVERIFY2(reached.value(QLatin1String(road)) > 0, road);
    }

private:
    static constexpr quint32 labs = 300;
    static constexpr quint32 labsPerRow = 25;
    static constexpr int stepsPerLab = 400;
    QMap<QString, int> reached; // over the labs run so far
    int rowsRun = 0;

    // One lab from its seed to its settling: empty when no write was lost on
    // the way, else what went wrong. Recording, it is told with the steps
    // that led there.
    static QString runLab(quint32 seed, bool recording, QMap<QString, int> *reached)
    {
        Lab lab(seed);
        lab.recording = recording;
        if (seed % 3 == 0) {
            lab.neverTakesUploads = true;
            lab.takesUploads = false;
            lab.killChance = 15;
            lab.searchingExportChance = 10;
        }
        lab.restart();
        const auto failed = [&](const QString &what) {
            return recording ? lab.story() + QLatin1Char('\n') + what : what;
        };
        for (int steps = 0; steps < stepsPerLab;) {
            try {
                if (!lab.step())
                    continue;
            } catch (const Killed &) {
                lab.restart();
            }
            ++steps;
            if (recording)
                lab.trail.last() += QStringLiteral("  [unit %1 | live %2 | owed %3 keep %4 | %5%6]")
                                        .arg(QString::fromLatin1(bytesOf(lab.unit)), QString::fromLatin1(bytesOf(lab.live)),
                                             QString::fromLatin1(lab.owedOnDisk.isNull()           ? "-"
                                                                 : lab.owedOnDisk.startsWith("copy") ? "copy"
                                                                                                     : "fresh"),
                                             QString::fromLatin1(lab.keepOnDisk.isNull() ? "-" : "k"),
                                             lab.searching ? QStringLiteral("searching") : QStringLiteral("working"),
                                             lab.paired ? QString() : QStringLiteral(" unpaired"));
            const QString lost = lab.lost();
            if (!lost.isEmpty())
                return failed(QStringLiteral("seed %1, step %2: lost %3").arg(seed).arg(steps).arg(lost));
        }

        // The lab settles: the console starts again, the unit is its own
        // and takes and sends everything whole, nothing is refused or
        // killed; the retry runs until a copy of the unit's is placed.
        lab.note(QStringLiteral("-- settling"));
        lab.takenOver = false;
        lab.takesUploads = true;
        lab.refusals = false;
        lab.disk = Lab::Disk::Room;
        lab.restart(false);
        for (int look = 0; look < 20 && lab.searching; ++look) {
            lab.importDatabaseFromTU();
            while (lab.transfer != Lab::Transfer::None) {
                const bool upload = lab.transfer == Lab::Transfer::Upload;
                lab.transfer = Lab::Transfer::None;
                if (upload) {
                    lab.unit = lab.uploading;
                    lab.state.uploadComplete();
                    lab.writeOwedMarkers();
                } else {
                    lab.endDownload(lab.unit);
                }
            }
        }
        if (lab.searching || lab.state.isOwed())
            return failed(QStringLiteral("seed %1: the lab did not settle").arg(seed));
        Writes onUnitOrNamed = lab.unit;
        for (const Writes &file : qAsConst(lab.named))
            onUnitOrNamed.unite(file);
        const Writes missing = Writes(lab.all).subtract(onUnitOrNamed);
        if (!missing.isEmpty())
            return failed(QStringLiteral("seed %1: lost %2 once settled").arg(seed).arg(QString::fromLatin1(bytesOf(missing))));
        if (reached)
            for (auto it = lab.reached.cbegin(); it != lab.reached.cend(); ++it)
                (*reached)[it.key()] += it.value();
        return QString();
    }
};

QTEST_GUILESS_MAIN(TestOwedCopy)

#include "tst_owedcopy.moc"
