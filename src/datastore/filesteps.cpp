#include "datastore/filesteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cstdio>
#include <unistd.h>
#endif

namespace filesteps {

namespace {

int taken = 0;
int failingStep = 0;
bool failingOnward = false;
QString lastFailure;
StepHook stepHook = nullptr;

const char *stepName(Step step)
{
    switch (step) {
    case Step::Create: return "create";
    case Step::Write: return "write";
    case Step::Flush: return "flush";
    case Step::Sync: return "sync";
    case Step::Rename: return "rename";
    case Step::Remove: return "remove";
    }
    return "?";
}

// The one check every step passes.
bool proceed(Step step, const QString &path)
{
    if (stepHook)
        stepHook(step, path);
    ++taken;
    const bool fail = failingStep > 0 && (taken == failingStep || (failingOnward && taken > failingStep));
    if (fail && lastFailure.isEmpty())
        lastFailure = QLatin1String(stepName(step)) + QLatin1Char(' ') + path;
    return !fail;
}

bool present(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Every temporary file the program writes beside another carries this mark
// and a tag after the other's name, and nothing else does: a killed run's
// leftovers can be told from any file a person named.
const char *const temporaryMark = ".~ondrix5-";
const char *const temporaryEnd = ".tmp";
constexpr int tagLength = 7;  // a 32-bit number in base 36

// A new, empty file named to replace path, open for writing; false when the
// folder cannot take it. A name another file took in the meantime is simply
// tried again with another tag: a file that is there is never opened.
bool createTemporaryBeside(QFile &file, const QString &path)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString tag =
            QString::number(QRandomGenerator::global()->generate(), 36).rightJustified(tagLength, QLatin1Char('0'));
        file.setFileName(path + QLatin1String(temporaryMark) + tag + QLatin1String(temporaryEnd));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (!present(file.fileName()))
            return false;
    }
    return false;
}

bool renameOnto(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        != 0;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

// The file that writing through path changes: a symbolic link is followed
// to its final target, which need not exist yet.
QString finalTarget(const QString &path)
{
    QFileInfo info(path);
    int depth = 128;
    while (--depth && info.isSymLink())
        info.setFile(info.symLinkTarget());
    return depth > 0 ? info.filePath() : path;
}

} // namespace

bool putOnDisk(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

SaveFile::SaveFile(const QString &path)
    : name(path)
    , target(path)
{
}

SaveFile::~SaveFile()
{
    cancelWriting();
}

void SaveFile::cancelWriting()
{
    if (!temporary.isOpen())
        return;
    temporary.close();
    // The program's own half-written file, not a step on any file it keeps.
    QFile::remove(temporary.fileName());
}

bool begin(Step step, const QString &path)
{
    return proceed(step, path);
}

bool createBeside(QFile &file, const QString &path)
{
    return proceed(Step::Create, path) && createTemporaryBeside(file, path);
}

bool open(SaveFile &file)
{
    if (!proceed(Step::Create, file.fileName()) || file.temporary.isOpen())
        return false;
    file.target = finalTarget(file.fileName());
    const QFileInfo existing(file.target);
    if (existing.isDir() || (existing.exists() && !existing.isWritable()))
        return false;
    if (!createTemporaryBeside(file.temporary, file.target))
        return false;
    if (existing.exists() && !file.temporary.setPermissions(existing.permissions())) {
        file.cancelWriting();
        return false;
    }
    return true;
}

QString nameReplacedBy(const QString &fileName)
{
    static const QRegularExpression temporary(
        QStringLiteral("\\A(.+)") + QRegularExpression::escape(QLatin1String(temporaryMark))
        + QStringLiteral("[0-9a-z]{%1}").arg(tagLength) + QRegularExpression::escape(QLatin1String(temporaryEnd))
        + QStringLiteral("\\z"));
    const QRegularExpressionMatch match = temporary.match(fileName);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool write(QFileDevice &file, const QByteArray &bytes)
{
    return proceed(Step::Write, file.fileName()) && file.write(bytes) == bytes.size();
}

bool write(SaveFile &file, const QByteArray &bytes)
{
    return proceed(Step::Write, file.fileName()) && file.temporary.isOpen()
        && file.temporary.write(bytes) == bytes.size();
}

bool flush(QFileDevice &file)
{
    return proceed(Step::Flush, file.fileName()) && file.flush();
}

bool flush(SaveFile &file)
{
    return proceed(Step::Flush, file.fileName()) && file.temporary.isOpen() && file.temporary.flush();
}

bool sync(QFile &file)
{
    return proceed(Step::Sync, file.fileName()) && putOnDisk(file);
}

bool commit(SaveFile &file)
{
    // Whatever fails, the old file stays at the name and the temporary
    // file goes.
    if (!file.temporary.isOpen() || !proceed(Step::Sync, file.fileName()) || !putOnDisk(file.temporary)
        || !proceed(Step::Rename, file.fileName())) {
        file.cancelWriting();
        return false;
    }
    const QString written = file.temporary.fileName();
    file.temporary.close();
    if (!renameOnto(written, file.target)) {
        QFile::remove(written);
        return false;
    }
    return true;
}

bool rename(const QString &from, const QString &to)
{
    return proceed(Step::Rename, to) && renameOnto(from, to);
}

bool remove(const QString &path)
{
    if (!present(path))
        return true;
    return proceed(Step::Remove, path) && QFile::remove(path);
}

void failAtStep(int k, bool onward)
{
    taken = 0;
    failingStep = k;
    failingOnward = onward;
    lastFailure.clear();
}

void setStepHook(StepHook hook)
{
    stepHook = hook;
}

QString failedStep()
{
    return lastFailure;
}

Seam seam()
{
    return {taken, failingStep, failingOnward, lastFailure};
}

void setSeam(const Seam &state)
{
    taken = state.taken;
    failingStep = state.failingStep;
    failingOnward = state.onward;
    lastFailure = state.failure;
}

} // namespace filesteps
