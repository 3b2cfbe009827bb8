#pragma once

// Putting the database copy downloaded from the Teacher Unit in the place of
// the live database file. The live name must always name one complete
// database, the old one or the copy, whatever fails on the way and wherever
// the process stops, and the copy from the unit must never be the only
// database left: the previous live file stays beside it as one rolling copy.

#include "datastore/databasecandidate.h"
#include "datastore/databasefiles.h"
#include "datastore/databasepaths.h"
#include "datastore/outsidecopy.h"

#include <QByteArray>
#include <QString>

#include <functional>

class WelkoDatabase;

enum class DownloadPlacement {
    Placed,          // the copy is the live file now; the previous one is kept aside
    Refused,         // the copy's checks refused it (CandidateCheck says why): nothing changed
    NotWritten,      // the copy could not be written beside the live file: nothing changed
    NotKeptAside,    // the previous live file could not be kept: nothing changed
    NotReplaced,     // the final rename failed: nothing changed
    Dropped,         // passed its checks, but no longer wanted once checked: nothing changed
};

// What the log says of a placement; of a refused one, the checks' reason.
QString describeDownloadPlacement(DownloadPlacement placement, CandidateCheck check = CandidateCheck::Usable);

// With the store closed: writes `content` to a temporary file beside
// `livePath`, flushes it to disk, checks it and converts it where the store
// would (databasecandidate.h: a whole, sound database of a version the store
// opens, with no trigger but the store's own and rows the store reads as
// they are, rebuilt with the store's own schema); copies the live file (with any
// log still beside it) to `keptPath`, replacing the previous rolling copy;
// then renames the temporary file over the live name. Anything left over
// from a step that failed is removed. keptLive tells whether this placement
// kept a live file as `keptPath`; check gives the checks' verdict (Usable
// unless the copy was Refused).
DownloadPlacement placeDownloadedDatabase(const QByteArray &content, const QString &livePath,
                                          const QString &keptPath, bool *keptLive = nullptr,
                                          CandidateCheck *check = nullptr);

struct DownloadOutcome
{
    DownloadPlacement placement = DownloadPlacement::NotWritten;
    // Why it was Refused; Usable otherwise.
    CandidateCheck check = CandidateCheck::Usable;
    // This placement kept a live file as the rolling copy.
    bool keptLive = false;
    // With a store, of a copy that was judged usable: whether the store
    // opened on the copy, rolled back, or opened on nothing (OutsideCopy::
    // Placement::open); Failed before that.
    PlacedOpen open = PlacedOpen::Failed;
};
// The same with the store open on the live file (outsidecopy.h): the copy is
// written and checked while the store stays open (the thread's events run
// while it is checked), and only a copy that passes and is still wanted
// (stillWanted, asked once it is checked) closes it, runs beforeReplacing
// with it closed (and the live file not yet replaced), takes the live name
// and opens the store on it, or on the file it replaced when it does not open
// as it is, or again on the live file when it could not take its name. A
// copy that is refused, cannot be written or is dropped never closes the
// store.
DownloadOutcome placeDownloadedCopy(const QByteArray &content, const QString &livePath, const QString &keptPath,
                                    WelkoDatabase *store = nullptr,
                                    const std::function<void()> &beforeReplacing = {},
                                    const std::function<bool()> &stillWanted = {});

// The unit's copy, or what arrived of it, kept for good beside livePath
// under a dated name of UNIT_COPY_KEPT_FILE, once per content
// (keepBytesOnce): a copy that did not become the live database (refused,
// not put in place, or not opened as it is), and one that the console's own
// copy is about to replace on the unit. Either way the unit's copy may be
// the lab's only database then. Within a bound, so that a unit serving
// another copy at every request never fills the disk: the copies kept
// together take at most unitCopiesKeptAtMost, and a keep leaves at least
// freeSpaceKeptForTheDatabase free (the live database's own room: its
// export copy, a download's private copy and the rolling copy beside it).
// A copy over the bound is not kept, and what the log says tells why.
constexpr qint64 unitCopiesKeptAtMost = qint64(256) * 1024 * 1024;
constexpr qint64 freeSpaceKeptForTheDatabase = qint64(128) * 1024 * 1024;
// For tests: the bound keepUnitCopy keeps within; returns the one before.
KeepBound setUnitCopyKeepBound(const KeepBound &bound);

struct KeptUnitCopy
{
    // The dated file that holds it; empty when nothing was kept.
    QString path;
    // What the log says of it: where it is kept (or was at an earlier
    // request), that it held no bytes to keep, or that it could not be kept
    // and why.
    QString phrase;
};
// How the bytes to keep arrived, for what the log says of them.
enum class UnitCopyArrived {
    Whole,    // the copy as its length field counts it, its CRC right (or the sentinel)
    WrongCrc, // every byte the length field counts, under a wrong CRC
    CutShort, // fewer bytes than the length field counts, without the sentinel
};
// `fileLength` is the size of the file that the length field counts (header
// left out), for what the log says of a copy cut short.
KeptUnitCopy keepUnitCopy(const QByteArray &content, const QString &livePath,
                          UnitCopyArrived arrived = UnitCopyArrived::Whole, qint64 fileLength = 0);
