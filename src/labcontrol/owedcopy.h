#pragma once

// What the console owes the Teacher Unit of its database, apart from the
// files and the sockets: whether the unit may lack changes of the live file,
// whether the export copy holds them all, how often the owed copy has gone
// out, whether the live file is to be kept aside when the unit's copy
// replaces it, and the fingerprint of the copy this console last exchanged
// with the unit whole. The window hands every event to OwedCopy, acts on its
// answers, and after each event puts the two markers on the disk that
// markerWrites names, in that order: a run killed at any moment leaves the
// state that fromMarkers rebuilds at the next start.
//
// The window's side, in outline:
//   a write of the store outside Demo Mode          -> storeWritten()
//   the unit paired anew, or named another console  -> unitPairedAnew()
//   an export: exportCopyMade() (or exportCopyNotMade()), newExport(), then
//       exportReady(paired): Upload, or FetchUnitCopyFirst (as below)
//   a database upload starts                         -> uploadStarted(bytes of the file)
//   its write request went to a paired unit          -> uploadRequestSent()
//   the unit acknowledged its last block             -> uploadComplete()
//   the retry timer asks for the unit's copy         -> importRequested(...):
//       AskForUnitCopy / GaveUpAndAskForUnitCopy     -> a read request, the copy to be placed
//       FetchUnitCopy                                -> a read request, the copy only looked at
//       Wait                                         -> nothing this time
//   a download ends while takesDownloadAsCheck(), bringing the unit's copy
//   back (whole, every byte of it under a wrong CRC, cut short, or nothing
//   of it: too large)                                -> unitCopyFetched(bytes that arrived):
//       KeepItFirst -> keep the bytes under a dated name and unitCopyKept(),
//                      then send; while they cannot be kept nothing goes,
//                      and the look stays wanted (checkingUnitCopy(),
//                      unitMayHaveChanged()) until they are
//       SendOwedCopy -> send the owed copy
//   a look that brings nothing back (no answer, an end that says nothing of
//   the copy, the header alone of a copy whose length field counts bytes)
//   is no event: the look is asked for again, by the retry timer
//   or, without it, by the window's own
//   the owed copy goes after a look                  -> owedCopyGoes(), then the
//       export copy as it was made unless needsFreshCopy()
//       (exportCopyUnsound() when the check refuses it), else a fresh one
//       (exportCopyMade())
//   a download placed as the live file               -> unitCopyPlaced(bytes)
//   the live file kept aside before a download       -> liveFileKeptIn(name)

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

class OwedCopy
{
public:
    // Sends of one owed copy (each after a look at the unit's copy that
    // brought the unit's copy back) before the unit's own copy is asked for:
    // a unit that never takes an upload whole must not keep the console on
    // its search page for ever. A look that brings nothing back sends
    // nothing, and is no send.
    static constexpr int maxSends = 3;

    // The two markers of the data folder; a null content is no marker.
    enum class Marker { Owed, KeepLive };
    struct MarkerWrite
    {
        Marker marker;
        QByteArray content;
    };
    struct OnDisk
    {
        QByteArray owed;
        QByteArray keep;
    };

    // ---- State ----------------------------------------------------------

    // Changes the unit may not hold yet: from the first write of the store
    // outside Demo Mode, an export whose copy could not be made, or the start
    // of an upload (a unit that goes away mid-upload keeps its older copy)
    // until the unit has acknowledged the last block of a copy that holds
    // them all.
    bool isOwed() const { return m_owed; }
    // Owed changes were written after the export copy was made (or it may
    // not go): the next send makes a fresh copy of the live file rather than
    // send the export copy again as it was made.
    bool needsFreshCopy() const { return m_owed && m_changesSinceCopy; }
    // The owed copy's write request reached a paired unit.
    bool copySent() const { return m_sent; }
    // Sends of the owed copy (each after a look) since it was made.
    int sends() const { return m_sends; }
    // A download runs to see what the unit holds before the owed copy
    // replaces it.
    bool checkingUnitCopy() const { return m_checking; }
    // A download that ends now is only looked at, never placed: the unit's
    // copy must not replace changes it never took.
    bool takesDownloadAsCheck() const { return m_owed || m_checking; }
    // The unit never took the changes of the live file: the unit's copy that
    // replaces it next keeps the live file aside under a dated name.
    bool keepsLiveFileAtDownload() const { return m_keepLive; }
    // The bare name of the dated file that already holds those changes;
    // empty while only the live file holds them.
    QString changesKeptIn() const { return m_keptIn; }
    // The unit may hold work this console has not seen: it paired anew (a
    // start, a pairing timeout, a takeover) or named another console since
    // this console last exchanged a copy with it.
    bool unitMayHaveChanged() const { return m_unitMayHaveChanged; }
    // The fingerprint of the copy this console last sent to the unit or
    // brought from it whole, and still holds (live, or kept aside); empty
    // when unknown.
    QByteArray lastExchanged() const { return m_lastExchanged; }

    static QByteArray fingerprint(const QByteArray &content);

    // ---- On the disk ----------------------------------------------------

    // The owed marker's content, null while nothing is owed: "copy" while
    // the export copy holds every owed change, else empty; then, when it is
    // known, a line "last-exchanged " and the fingerprint in hexadecimal.
    QByteArray owedMarker() const;
    // The keep marker's content, null unless the live file is to be kept:
    // the dated file's bare name once it holds the changes, else empty.
    QByteArray keepMarker() const;
    // The marker writes that bring what is on the disk to this state, in
    // the order they must be made: the keep marker first, so that giving an
    // owed copy up never leaves a moment with neither marker.
    QVector<MarkerWrite> markerWrites(const OnDisk &written) const;
    // The state a stopped run left: its markers as read (null: none), and
    // whether the export copy is still there. A marker of an older console
    // ("copy", or empty) has no fingerprint: the unit's copy is unknown.
    static OwedCopy fromMarkers(const QByteArray &owed, const QByteArray &keep, bool exportCopyThere);

    // ---- Events ---------------------------------------------------------

    void storeWritten();
    // The console paired with the unit again, or heard it name another
    // console: until a copy is exchanged whole, an export looks first.
    void unitPairedAnew();
    void newExport();
    void exportCopyMade();
    void exportCopyNotMade();
    void exportCopyUnsound();
    void uploadStarted(const QByteArray &content);
    void uploadRequestSent();
    void uploadComplete();

    enum class OnExport {
        Upload,             // the unit holds what this console last exchanged with it: the copy goes
        FetchUnitCopyFirst, // the unit may have changed: its copy is looked at first, the copy stays owed
    };
    // An export copy was made; `paired` when a request can go to the unit
    // now (paired, no firmware upload running).
    OnExport exportReady(bool paired);

    enum class OnImport {
        AskForUnitCopy,          // nothing owed (or no way to send it): the unit's copy, to be placed
        GaveUpAndAskForUnitCopy, // the owed copy went out maxSends times: given up, the same
        FetchUnitCopy,           // the unit's copy, to be looked at before the owed copy goes
        Wait,                    // the owed copy or the look at the unit's copy is still moving
    };
    // The retry timer (or the link) asks for the unit's copy. The two
    // moving looks are asked only when they matter: each records the
    // transfer's progress for the next look.
    OnImport importRequested(bool paired, bool firmwareUploadRunning, const std::function<bool()> &uploadMoving,
                             const std::function<bool()> &downloadMoving);

    // The owed copy goes after a look at the unit's copy: one of its
    // maxSends, also when its copy cannot be made this time.
    void owedCopyGoes();

    enum class OnFetched {
        KeepItFirst,  // not the copy last exchanged: kept (unitCopyKept), then the owed copy goes; the
                      // look is still wanted until then
        SendOwedCopy, // the copy last exchanged, or nothing of it arrived: the owed copy goes
    };
    // A download ended while takesDownloadAsCheck() with what arrived of the
    // unit's copy: the copy whole, every byte its length field counts under a
    // wrong CRC, or the bytes that did arrive of one cut short (each the
    // unit's copy as far as it can be known); empty when none of it could be
    // taken (too large), with nothing to keep, or when the copy is empty.
    OnFetched unitCopyFetched(const QByteArray &content);
    // The unit's copy is kept for good: held on this side now.
    void unitCopyKept(const QByteArray &content);
    // The unit's copy became the live file.
    void unitCopyPlaced(const QByteArray &content);
    void liveFileKeptIn(const QString &fileName);
    void setKeepLiveFileAtDownload(bool keep);

private:
    void giveUp();
    // The look at the unit's copy is over: what the unit holds is known,
    // and held here or to be replaced without loss.
    void lookEnded();

    bool m_owed = false;
    bool m_changesSinceCopy = false;
    bool m_sent = false;
    int m_sends = 0;
    bool m_checking = false;
    bool m_keepLive = false;
    QString m_keptIn;
    QByteArray m_lastExchanged;
    bool m_unitMayHaveChanged = false;
    QByteArray m_uploading; // the fingerprint of the upload running
    // An export copy was made while an upload ran: that upload, taken
    // whole, does not hold everything the copy holds.
    bool m_copyNewerThanUpload = false;
};
