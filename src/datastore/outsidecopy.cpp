#include "datastore/outsidecopy.h"

#include "datastore/candidatejudge.h"
#include "datastore/filesteps.h"
#include "datastore/welkodatabase.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

OutsideCopy::OutsideCopy(const QByteArray &bytes, const QString &livePath)
    : live(livePath)
    , copy(writeBeside(livePath, bytes))
{
}

OutsideCopy OutsideCopy::ofFile(const QString &path, const QString &livePath)
{
    OutsideCopy outside;
    outside.live = livePath;
    outside.copy = copyCandidateBeside(path, livePath, &outside.notReadable);
    return outside;
}

OutsideCopy::OutsideCopy(OutsideCopy &&other) noexcept
    : live(other.live)
    , copy(other.copy)
    , notReadable(other.notReadable)
    , usable(other.usable)
{
    other.copy.clear();
}

OutsideCopy::~OutsideCopy()
{
    removePrivateCopy();
}

void OutsideCopy::removePrivateCopy()
{
    if (copy.isEmpty())
        return;
    // What the checks left beside it (a log, the temporary file of its
    // rebuilt self) goes with it; what stays is the next start's to remove.
    const QFileInfo info(copy);
    const QString name = info.fileName();
    const QDir folder = info.dir();
    for (const QString &entry : folder.entryList({name + QLatin1String(".*")}, QDir::Files | QDir::Hidden | QDir::System))
        if (filesteps::nameReplacedBy(entry) == name)
            removeSqliteFiles(folder.filePath(entry));
    removeSqliteFiles(copy);
    copy.clear();
}

CandidateCheck OutsideCopy::judge(CandidateUse use)
{
    usable = false;
    if (copy.isEmpty())
        return CandidateCheck::NotWritten;
    const CandidateCheck verdict = judgeCandidate(copy, use);
    usable = verdict == CandidateCheck::Usable;
    return verdict;
}

OutsideCopy::Placement OutsideCopy::place(WelkoDatabase *store, const QString &keptPath,
                                          const std::function<void()> &beforeReplacing)
{
    Placement placement;
    if (!usable || copy.isEmpty())
        return placement;
    if (store)
        store->closeDatabase();
    if (beforeReplacing)
        beforeReplacing();
    placement.copy = placeDatabaseCopy(copy, live, keptPath, &placement.keptLive);
    // Placed, the copy is the live file; not placed, placeDatabaseCopy has
    // removed it.
    copy.clear();
    if (!store)
        placement.open = PlacedOpen::Opened;
    else if (placement.copy == CopyPlacement::Placed)
        placement.open = openPlacedCopy(*store, live, keptPath, placement.keptLive);
    else
        placement.open = store->initializeDatabase() ? PlacedOpen::Opened : PlacedOpen::Failed;
    return placement;
}

PlacedOpen openPlacedCopy(WelkoDatabase &store, const QString &livePath, const QString &keptPath,
                          bool keptByThisPlacement)
{
    if (store.initializeDatabase() && !store.clearedOnLastOpen())
        return PlacedOpen::Opened;
    if (!keptByThisPlacement) {
        qWarning() << "the placed database did not open as it is, and no earlier one was kept {" << livePath << "}";
        return PlacedOpen::Failed;
    }
    // Whatever the copy did to the store, the teacher's own database was
    // kept beside it and goes back.
    qWarning() << "the placed database did not open as it is, the previous one goes back {" << keptPath << "}";
    store.closeDatabase();
    QFile kept(keptPath);
    const QByteArray previous = kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray();
    kept.close();
    if (!previous.isEmpty() && saveDatabaseFile(livePath, previous) && store.initializeDatabase()
        && !store.clearedOnLastOpen())
        return PlacedOpen::RolledBack;
    return PlacedOpen::Failed;
}
