#pragma once

#include "datastore/databasecandidate.h"
#include "datastore/databasefiles.h"

#include <QByteArray>
#include <QString>

#include <functional>

class WelkoDatabase;

enum class PlacedOpen {
    Opened,      // the store is open on the placed copy
    RolledBack,  // the copy did not open as it is: the file it replaced is back and open
    Failed,      // the store could not be opened on any database the teacher had
};

// With the store closed and a copy just placed on the live name: opens the
// store on it. An open that fails, or that clears the copy to the store's
// default rows, counts as failed: the file this placement kept aside
// (keptByThisPlacement) goes back onto the live name and the store opens on
// that; an older file at keptPath never does.
PlacedOpen openPlacedCopy(WelkoDatabase &store, const QString &livePath, const QString &keptPath,
                          bool keptByThisPlacement);

// Copies the database file at path, with any log beside it that holds its
// latest changes, into a new private file beside livePath, reading the
// originals only. Through a symbolic link the log is the one beside the
// link's target. A file whose header does not say it keeps a write-ahead
// log is copied without one: a log beside it is not its own. The file and its log are read only when they are regular
// files no larger than any database of the lab's size. The copy's name, or
// empty (nothing left behind) when the file cannot be read or the copy
// cannot be written; notReadable then tells which.
QString copyCandidateBeside(const QString &path, const QString &livePath, bool *notReadable = nullptr);

// The one road of a database from outside the program (a backup the teacher
// picks, the unit's copy, the copy owed to the unit, checked before it goes)
// to the live name: written privately beside the live file, judged there
// (databasecandidate.h) while the store stays open on the live file, and only
// then placed: the store closed, the live file kept as a rolling copy, the
// copy renamed onto the live name, and the store opened on it, or on the file
// it replaced when it does not open as it is. A copy that is refused, or
// never placed, touches neither the live file nor the store; its private file
// goes with the object. What the caller keeps of a refused copy (the unit's
// bytes) is the caller's: the road never throws away anything but its own
// private file.
class OutsideCopy
{
public:
    // The bytes, written to a private file beside livePath.
    OutsideCopy(const QByteArray &bytes, const QString &livePath);
    // The file at path, with a log beside it that is its own, only read,
    // and copied to a private file beside livePath (copyCandidateBeside).
    static OutsideCopy ofFile(const QString &path, const QString &livePath);
    OutsideCopy(OutsideCopy &&other) noexcept;
    ~OutsideCopy();
    OutsideCopy(const OutsideCopy &) = delete;
    OutsideCopy &operator=(const OutsideCopy &) = delete;
    OutsideCopy &operator=(OutsideCopy &&) = delete;

    // Whether the private copy is on the disk.
    bool written() const { return !copy.isEmpty(); }
    // For a copy of a file: it could not be read as a database file (not a
    // regular file, larger than any database of the lab's size, not there),
    // rather than the data folder refusing the copy.
    bool unreadable() const { return notReadable; }
    // The private copy's name; empty when it was never written or is gone.
    QString path() const { return copy; }

    // Checks, converts and rebuilds the private copy (prepareCandidate) in
    // the helper program the console can end (judgeCandidate: the thread's
    // events run meanwhile, so the caller acts on the verdict only while it
    // is still wanted); neither the live file nor the store is touched.
    // NotWritten when there is no private copy to judge.
    CandidateCheck judge(CandidateUse use);

    struct Placement
    {
        // Whether the copy took the live name.
        CopyPlacement copy = CopyPlacement::NotReplaced;
        // Of a placed copy: whether the store opened on it, or rolled back
        // to the file it replaced, or on none (PlacedOpen). Of a copy not
        // placed: Opened when the store is open again on the live file,
        // Failed when it is not. Without a store: Opened.
        PlacedOpen open = PlacedOpen::Failed;
        // Whether this placement kept a live file as the rolling copy.
        bool keptLive = false;
    };
    // Only for a copy judge() found Usable: closes the store (when there is
    // one), runs beforeReplacing with it closed, keeps the live file as
    // keptPath and renames the copy onto the live name; then opens the store
    // on it (openPlacedCopy), or again on the live file it did not replace.
    Placement place(WelkoDatabase *store, const QString &keptPath,
                    const std::function<void()> &beforeReplacing = {});

private:
    OutsideCopy() = default;
    void removePrivateCopy();

    QString live;
    QString copy;
    bool notReadable = false;
    bool usable = false;
};
