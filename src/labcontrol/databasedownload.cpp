/*
 * Puts a database copy downloaded from the unit in the live file's place, or explains why it was
 * not, and keeps the unit's bytes aside within a bound. placeDownloadedCopy writes the bytes
 * through OutsideCopy and has it judged for download use. Only a usable copy is then checked
 * against stillWanted and placed, and the copy's own placement result is mapped onto
 * DownloadPlacement. placeDownloadedDatabase is the form without a store, returning the outcome
 * through out-pointers. keepUnitCopy writes through keepBytesOnce under the file-wide
 * unitCopyKeepBound, which setUnitCopyKeepBound swaps, and turns each reason for not keeping into
 * a log phrase.
 */
#include "labcontrol/databasedownload.h"

#include "datastore/databasecandidate.h"
#include "datastore/databasefiles.h"
#include "datastore/outsidecopy.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

// Every enumerator returns inside the switch; the trailing "?" only answers a value outside the
// enum.
QString describeDownloadPlacement(DownloadPlacement placement, CandidateCheck check)
{
    switch (placement) {
    case DownloadPlacement::Placed: return QStringLiteral("placed");
    case DownloadPlacement::Refused: return QStringLiteral("refused: ") + QLatin1String(describeCandidateCheck(check));
    case DownloadPlacement::NotWritten: return QStringLiteral("could not be written");
    case DownloadPlacement::NotKeptAside: return QStringLiteral("previous file could not be kept");
    case DownloadPlacement::NotReplaced: return QStringLiteral("could not be renamed into place");
    case DownloadPlacement::Dropped: return QStringLiteral("dropped once checked");
    }
    return QStringLiteral("?");
}

DownloadOutcome placeDownloadedCopy(const QByteArray &content, const QString &livePath, const QString &keptPath,
                                    WelkoDatabase *store, const std::function<void()> &beforeReplacing,
                                    const std::function<bool()> &stillWanted)
{
    DownloadOutcome outcome;
    OutsideCopy copy(content, livePath);
    if (!copy.written()) {
        qWarning() << "download: could not write the copy beside {" << livePath << "}";
        outcome.placement = DownloadPlacement::NotWritten;
        return outcome;
    }
    // SQLite takes an empty file for an empty database; as a copy from the
    // unit it would replace every teacher and class with nothing. A copy the
    // store would clear would leave the teacher's data only in the rolling
    // copy, which the next download replaces.
    const CandidateCheck verdict = copy.judge(CandidateUse::Download);
    if (verdict != CandidateCheck::Usable) {
        qWarning() << "download: the copy is not placed:" << describeCandidateCheck(verdict);
        // A NotWritten verdict from the judge is reported as a write failure rather than a
        // refusal, so check stays Usable for it.
        if (verdict == CandidateCheck::NotWritten) {
            outcome.placement = DownloadPlacement::NotWritten;
        } else {
            outcome.placement = DownloadPlacement::Refused;
            outcome.check = verdict;
        }
        return outcome;
    }
    // Asked only after a usable verdict, and an empty function counts as still wanted. A Dropped
    // copy never reaches place, so the store is not closed for it.
    if (stillWanted && !stillWanted()) {
        outcome.placement = DownloadPlacement::Dropped;
        return outcome;
    }
    // keptLive and open are copied whatever the placement. The switch has no default, so a value
    // outside its three cases leaves placement at the struct's default, NotWritten.
    const OutsideCopy::Placement placed = copy.place(store, keptPath, beforeReplacing);
    outcome.keptLive = placed.keptLive;
    outcome.open = placed.open;
    switch (placed.copy) {
    case CopyPlacement::Placed:
        outcome.placement = DownloadPlacement::Placed;
        break;
    case CopyPlacement::NotKeptAside:
        outcome.placement = DownloadPlacement::NotKeptAside;
        break;
    case CopyPlacement::NotReplaced:
        outcome.placement = DownloadPlacement::NotReplaced;
        break;
    }
    return outcome;
}

DownloadPlacement placeDownloadedDatabase(const QByteArray &content, const QString &livePath,
                                          const QString &keptPath, bool *keptLive, CandidateCheck *check)
{
    // With no store, replacement hook or wanted check passed, the copy is judged and placed with
    // the defaults; null out-pointers are skipped.
    const DownloadOutcome outcome = placeDownloadedCopy(content, livePath, keptPath);
    if (keptLive)
        *keptLive = outcome.keptLive;
    if (check)
        *check = outcome.check;
    return outcome.placement;
}

namespace {

// Shared by every keepUnitCopy call; tests swap it through setUnitCopyKeepBound and put the
// returned bound back afterwards.
KeepBound unitCopyKeepBound{unitCopiesKeptAtMost, freeSpaceKeptForTheDatabase};

} // namespace

KeepBound setUnitCopyKeepBound(const KeepBound &bound)
{
    const KeepBound before = unitCopyKeepBound;
    unitCopyKeepBound = bound;
    return before;
}

KeptUnitCopy keepUnitCopy(const QByteArray &content, const QString &livePath, UnitCopyArrived arrived,
                          qint64 fileLength)
{
    // Empty content is turned away before any file is touched or any bound is counted.
    if (content.isEmpty())
        return {QString(), QStringLiteral("the unit's copy held no bytes to keep")};
    // The kept file goes in the live database's folder under a name built from
    // UNIT_COPY_KEPT_FILE. keepBytesOnce reports through kept.earlier when the same content was
    // kept before.
    const KeptBytes kept = keepBytesOnce(QFileInfo(livePath).dir().filePath(QLatin1String(UNIT_COPY_KEPT_FILE)),
                                         content, unitCopyKeepBound);
    switch (kept.notKept) {
    case KeptBytes::NotKept::No:
        break;
    // The message names the base name of UNIT_COPY_KEPT_FILE so the log says which files to
    // remove. For example, 250 MiB already kept plus a 10 MiB copy passes the default 256 MiB
    // bound.
    case KeptBytes::NotKept::OverBound:
        return {QString(), QStringLiteral("the unit's copy is not kept: the copies kept from the unit take %1 bytes, "
                                          "and its %2 more would pass their bound of %3 (removing older "
                                          "\"%4-...\" files makes room)")
                               .arg(kept.keptTogether)
                               .arg(content.size())
                               .arg(unitCopyKeepBound.keptAtMost)
                               .arg(QFileInfo(QLatin1String(UNIT_COPY_KEPT_FILE)).completeBaseName())};
    case KeptBytes::NotKept::NoRoom:
        return {QString(), QStringLiteral("the unit's copy is not kept: the disk has %1 bytes free, and its %2 would "
                                          "leave less than the %3 kept free for the database")
                               .arg(kept.freeSpace)
                               .arg(content.size())
                               .arg(unitCopyKeepBound.freeAtLeast)};
    case KeptBytes::NotKept::NotWritten:
        return {QString(), QStringLiteral("the unit's copy could not be kept in the data folder")};
    }
    // Notes go in parentheses after the path, joined by "; ". A cut-short copy kept before reads
    // "(cut short: the 900 bytes that arrived of 1000; kept there at an earlier request)".
    QStringList notes;
    if (arrived == UnitCopyArrived::WrongCrc)
        notes << QStringLiteral("as it arrived, under a wrong CRC");
    if (arrived == UnitCopyArrived::CutShort)
        notes << QStringLiteral("cut short: the %1 bytes that arrived of %2").arg(content.size()).arg(fileLength);
    if (kept.earlier)
        notes << QStringLiteral("kept there at an earlier request");
    return {kept.path, QStringLiteral("the unit's copy is kept in \"%1\"%2")
                           .arg(QDir::toNativeSeparators(kept.path),
                                notes.isEmpty() ? QString()
                                                : QStringLiteral(" (%1)").arg(notes.join(QStringLiteral("; "))))};
}
