#include "datastore/filesteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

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

} // namespace

bool begin(Step step, const QString &path)
{
    return proceed(step, path);
}

bool createBeside(QFile &file, const QString &path)
{
    if (!proceed(Step::Create, path))
        return false;
    // A new file only, never one that is there: a name another file took in
    // the meantime is simply tried again with another tag.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Up to seven digits and small letters: isTemporaryNameOf knows them.
        const QString tag = QString::number(QRandomGenerator::global()->generate(), 36);
        file.setFileName(path + QLatin1Char('.') + tag + QLatin1String(".tmp"));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (!present(file.fileName()))
            return false;
    }
    return false;
}

bool open(QSaveFile &file)
{
    return proceed(Step::Create, file.fileName()) && file.open(QIODevice::WriteOnly);
}

bool isTemporaryNameOf(const QString &fileName, const QString &name)
{
    if (!fileName.startsWith(name + QLatin1Char('.')))
        return false;
    const QString rest = fileName.mid(name.size() + 1);
    // createBeside's: the tag in base 36.
    static const QRegularExpression beside(QStringLiteral("^[0-9a-z]{1,7}\\.tmp$"));
    if (beside.match(rest).hasMatch())
        return true;
    // A save file's: six letters drawn from both cases. A suffix of six
    // letters in one case is more likely a word someone gave their own copy
    // ("backup") than one of these, and is left alone.
    static const QRegularExpression saved(QStringLiteral("^[A-Za-z]{6}$"));
    return saved.match(rest).hasMatch() && rest != rest.toLower() && rest != rest.toUpper();
}

bool write(QFileDevice &file, const QByteArray &bytes)
{
    return proceed(Step::Write, file.fileName()) && file.write(bytes) == bytes.size();
}

bool flush(QFileDevice &file)
{
    return proceed(Step::Flush, file.fileName()) && file.flush();
}

bool sync(QFile &file)
{
    if (!proceed(Step::Sync, file.fileName()) || !file.flush())
        return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

bool commit(QSaveFile &file)
{
    // The save file syncs and renames in one call; either step failing
    // leaves the old file at the name.
    if (!proceed(Step::Sync, file.fileName()) || !proceed(Step::Rename, file.fileName())) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

bool rename(const QString &from, const QString &to)
{
    if (!proceed(Step::Rename, to))
        return false;
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        != 0;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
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

} // namespace filesteps
