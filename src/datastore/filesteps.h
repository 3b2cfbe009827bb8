#pragma once

#include <QFile>
#include <QString>

class QByteArray;
class QFileDevice;

// The few steps by which the program changes database files on disk: the
// live file, the copies kept beside it, backups and export copies. Every one
// of them passes one check, so a test can make any step fail (as a full or
// failing disk would) and then look at what is left: the roads built of these
// steps must leave the live name holding one whole database whichever step
// fails.
namespace filesteps {

enum class Step { Create, Write, Flush, Sync, Rename, Remove };

// A file that replaces the file at its name in one step: written under a
// temporary name beside it (the name createBeside gives) and renamed onto it
// when committed. Until then the name shows the old file or nothing; one
// that is never committed leaves nothing behind. Through a symbolic link it
// replaces the link's final target, the file the link shows. A file that is
// there passes its permissions on; a new one gets those of any file the user
// saves.
class SaveFile
{
public:
    explicit SaveFile(const QString &path);
    ~SaveFile();
    SaveFile(const SaveFile &) = delete;
    SaveFile &operator=(const SaveFile &) = delete;

    // The name it was given.
    QString fileName() const { return name; }
    // The file it replaces: its name, or through a symbolic link the link's
    // final target (known once it is open).
    QString replacedPath() const { return target; }
    // Drops what was written, and the temporary file with it.
    void cancelWriting();

private:
    friend bool open(SaveFile &file);
    friend bool write(SaveFile &file, const QByteArray &bytes);
    friend bool flush(SaveFile &file);
    friend bool commit(SaveFile &file);

    QString name;
    QString target;
    QFile temporary;
};

// Creates a new, empty, uniquely named file beside path and leaves it open
// for writing. It gets the permissions of any file the user saves (0666 less
// the umask). False when the folder cannot take it.
bool createBeside(QFile &file, const QString &path);
// Opens a file that replaces its name in one step when committed.
bool open(SaveFile &file);
// The bare name of the file that a temporary file called fileName (a bare
// name) is written to replace, as createBeside and SaveFile name theirs:
// "<name>.~ondrix5-<tag>.tmp", a tag of seven digits and small letters, so
// that no name a person gives a file is taken for one. Empty for any other
// name. A process killed before the rename leaves such a file there.
QString nameReplacedBy(const QString &fileName);
bool write(QFileDevice &file, const QByteArray &bytes);
bool write(SaveFile &file, const QByteArray &bytes);
bool flush(QFileDevice &file);
bool flush(SaveFile &file);
// Flushes and puts the file's content on the disk.
bool sync(QFile &file);
// The same, outside the steps a test can make fail: for the program's small
// notes, which are no database file.
bool putOnDisk(QFile &file);
// Puts the content on the disk and renames the file onto its name.
bool commit(SaveFile &file);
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

// The seam's count as it stands, for a helper process that takes steps on
// this one's behalf (the check of a copy from outside): handed to it, its
// steps count on from this process's and fail where a test set them to;
// handed back once it has ended, this process counts on from its steps.
// A step hook stays with the process that set it.
struct Seam
{
    int taken = 0;
    int failingStep = 0;
    bool onward = false;
    QString failure;
};
Seam seam();
void setSeam(const Seam &state);

} // namespace filesteps
