#pragma once

#include <QString>

class QByteArray;
class QFile;
class QFileDevice;
class QSaveFile;

// The few steps by which the program changes database files on disk: the
// live file, the copies kept beside it, backups and export copies. Every one
// of them passes one check, so a test can make any step fail (as a full or
// failing disk would) and then look at what is left: the roads built of these
// steps must leave the live name holding one whole database whichever step
// fails.
namespace filesteps {

enum class Step { Create, Write, Flush, Sync, Rename, Remove };

// Creates a new, empty, uniquely named file beside path and leaves it open
// for writing. It gets the permissions of any file the user saves (0666 less
// the umask). False when the folder cannot take it.
bool createBeside(QFile &file, const QString &path);
// Opens a file that replaces path in one step when committed.
bool open(QSaveFile &file);
// Whether fileName (a bare name) is one that createBeside or a save file
// gives the temporary file it writes beside the file called name, before that
// file is renamed onto name. A process killed in between leaves it there.
bool isTemporaryNameOf(const QString &fileName, const QString &name);
bool write(QFileDevice &file, const QByteArray &bytes);
bool flush(QFileDevice &file);
// Flushes and puts the file's content on the disk.
bool sync(QFile &file);
// Puts the content on the disk and renames the file onto its name.
bool commit(QSaveFile &file);
// Moves from onto to, replacing any file at to in one step.
bool rename(const QString &from, const QString &to);
// Removes path if anything is there; false when something stays.
bool remove(const QString &path);

// A step that SQLite takes on the program's behalf (folding a log into its
// file): it passes the same check first. False when it must not be taken.
bool begin(Step step, const QString &path);

// For tests: from now on the k-th step (counting from 1) fails, and with
// onward every step after it too, the way a disk that has gone fails; 0
// disarms.
void failAtStep(int k, bool onward = false);
// For tests: called before every step, for one that wants to stop the
// process at a random step rather than at a random moment; null for none.
using StepHook = void (*)(Step step, const QString &path);
void setStepHook(StepHook hook);
// The first step that failed on purpose since failAtStep, as "rename <path>";
// empty if none.
QString failedStep();

} // namespace filesteps
