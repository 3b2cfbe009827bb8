/*
 * Restores a chosen backup in three gates: copy it beside the live database, judge that copy, then
 * let the store swap files. Every early return leaves the live database in place; after the swap,
 * the reopen result picks the outcome.
 */
#include "forms/login/databaserestore.h"

#include "datastore/databasecandidate.h"
#include "datastore/databasefiles.h"
#include "datastore/outsidecopy.h"
#include "datastore/databasepaths.h"
#include "datastore/welkodatabase.h"

#include <QDebug>

namespace databaserestore {

Outcome install(const QString &path, WelkoDatabase &store, const std::function<bool()> &stillWanted)
{
    const QString target = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
    const QString kept = databaseFilePath(QLatin1String(BEFORE_RESTORE_DATABASE_FILE));
    qDebug() << path << target;

    // The copy is checked, and is on the disk, before the store lets go of
    // anything; the file the user chose is only read.
    OutsideCopy copy = OutsideCopy::ofFile(path, target);
    if (!copy.written()) {
        if (copy.unreadable()) {
            qDebug() << "restore: the file cannot be read as a database {" << path << "}";
            return Outcome::Refused;
        }
        qWarning() << "restore: no copy could be made in the data folder, the live database stays";
        return Outcome::CopyFailed;
    }
    // NotWritten means the private copy itself could not be checked, so it is reported as a copy
    // failure rather than a refusal of the file.
    const CandidateCheck check = copy.judge(CandidateUse::Restore);
    if (check != CandidateCheck::Usable) {
        if (check == CandidateCheck::NotWritten) {
            qWarning() << "restore: the copy in the data folder could not be checked, the live database stays";
            return Outcome::CopyFailed;
        }
        qDebug() << "restore: the file is refused:" << describeCandidateCheck(check);
        return Outcome::Refused;
    }
    // An empty stillWanted counts as still wanted; it is asked only once the check has passed.
    if (stillWanted && !stillWanted())
        return Outcome::Dropped;

    const OutsideCopy::Placement placed = copy.place(&store, kept);
    if (placed.copy != CopyPlacement::Placed) {
        qWarning() << "restore: the live database could not give way {" << target << "}, it stays";
        // When the copy was not placed, Opened gives NotReplaced; any other reopen state gives
        // ReopenFailed.
        return placed.open == PlacedOpen::Opened ? Outcome::NotReplaced : Outcome::ReopenFailed;
    }
    qDebug() << "copy successful";
    switch (placed.open) {
    case PlacedOpen::Opened:
        return Outcome::Restored;
    case PlacedOpen::RolledBack:
        return Outcome::RolledBack;
    case PlacedOpen::Failed:
        // Failed leaves the switch and returns ReopenFailed below.
        break;
    }
    return Outcome::ReopenFailed;
}

} // namespace databaserestore
