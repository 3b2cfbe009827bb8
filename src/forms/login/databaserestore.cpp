#include "forms/login/databaserestore.h"

#include "datastore/databasecandidate.h"
#include "datastore/databasefiles.h"
#include "datastore/databasepaths.h"
#include "datastore/welkodatabase.h"

#include <QDebug>

namespace databaserestore {

Outcome install(const QString &path, WelkoDatabase &store)
{
    const QString target = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
    const QString kept = databaseFilePath(QLatin1String(BEFORE_RESTORE_DATABASE_FILE));
    qDebug() << path << target;

    // The copy is checked, and is on the disk, before the store lets go of
    // anything; the file the user chose is only read.
    bool notReadable = false;
    const QString copy = copyCandidateBeside(path, target, &notReadable);
    if (copy.isEmpty()) {
        if (notReadable) {
            qDebug() << "restore: the file cannot be read as a database {" << path << "}";
            return Outcome::Refused;
        }
        qWarning() << "restore: no copy could be made in the data folder, the live database stays";
        return Outcome::CopyFailed;
    }
    const CandidateCheck check = prepareCandidate(copy, CandidateUse::Restore);
    if (check != CandidateCheck::Usable) {
        removeSqliteFiles(copy);
        if (check == CandidateCheck::NotWritten) {
            qWarning() << "restore: the copy in the data folder could not be checked, the live database stays";
            return Outcome::CopyFailed;
        }
        qDebug() << "restore: the file is refused:" << describeCandidateCheck(check);
        return Outcome::Refused;
    }

    store.closeDatabase();
    bool keptLive = false;
    if (placeDatabaseCopy(copy, target, kept, &keptLive) != CopyPlacement::Placed) {
        qWarning() << "restore: the live database could not give way {" << target << "}, it stays";
        return store.initializeDatabase() ? Outcome::NotReplaced : Outcome::ReopenFailed;
    }
    qDebug() << "copy successful";
    switch (openPlacedCopy(store, target, kept, keptLive)) {
    case PlacedOpen::Opened:
        return Outcome::Restored;
    case PlacedOpen::RolledBack:
        return Outcome::RolledBack;
    case PlacedOpen::Failed:
        break;
    }
    return Outcome::ReopenFailed;
}

} // namespace databaserestore
