/*
 * Runs the check of an outside copy in a separate helper process and reads its verdict back.
 * judgeCandidate starts the helper with the copy's use, the time budget, the seam's values, its
 * own process id and the path, then runs a local event loop until the helper ends, fails to start
 * or the deadline fires. It kills a helper still running, parses its standard output into a
 * CheckerReport, logs its standard error and stores its step count in the seam. The judging flag
 * keeps it to one copy at a time, and callbacks queued through afterCandidateJudged meanwhile are
 * posted once it clears. runCandidateChecker is the helper's side: it checks its arguments and
 * parent, sends log messages to standard output, runs prepareCandidate and writes "steps" and
 * "verdict" lines.
 */
#include "datastore/candidatejudge.h"

#include "datastore/filesteps.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <cstdio>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {

// What the helper may take beyond the check's own time: to start (a program
// linked against Qt, under a sanitizer on a loaded machine) and to end.
constexpr int startAndEndMs = 2000;

// Empty means the program found by checkerProgram's own search.
QString checkerOverride;
// Set from the start of judgeCandidate until just before runWhatWaited; while it is set, a second
// judgeCandidate returns NotChecked at once.
bool judging = false;

struct Waiting
{
    // A QPointer, so a callback whose context was destroyed meanwhile is skipped rather than run.
    QPointer<QObject> context;
    std::function<void()> then;
};
QList<Waiting> &waitingForJudging()
{
    static QList<Waiting> waiting;
    return waiting;
}

const char *useName(CandidateUse use)
{
    return use == CandidateUse::Restore ? "restore" : "download";
}

QString checkerProgram()
{
    if (!checkerOverride.isEmpty())
        return checkerOverride;
    const QString beside =
        QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(CANDIDATE_CHECKER_PROGRAM));
#ifdef CANDIDATE_CHECKER_BUILT_AT
    // A test or a tool of the build tree finds the one built with it.
    if (!QFileInfo(beside).isExecutable())
        return QStringLiteral(CANDIDATE_CHECKER_BUILT_AT);
#endif
    return beside;
}

// The helper's standard output, line by line: "log <kind> <text>", "steps
// <count> <failure>", "verdict <number>", texts percent-encoded.
struct CheckerReport
{
    bool hasVerdict = false;
    CandidateCheck verdict = CandidateCheck::NotChecked;
    bool hasSteps = false;
    int steps = 0;
    QString failure;
};

// Lines with an unknown first word or the wrong number of fields are skipped, and a later line of
// the same kind overwrites an earlier one. For example "steps 12 disk%20full" gives steps 12 and
// failure "disk full".
CheckerReport readReport(const QByteArray &output)
{
    CheckerReport report;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const QByteArray what = fields.value(0);
        if (what == "log" && fields.size() == 3) {
            const QString text = QString::fromUtf8(QByteArray::fromPercentEncoding(fields.at(2)));
            if (fields.at(1) == "debug")
                qDebug().noquote() << text;
            else if (fields.at(1) == "info")
                qInfo().noquote() << text;
            else
                qWarning().noquote() << text;
        } else if (what == "steps" && fields.size() == 3) {
            // hasSteps stays false when the count is not a number, so the seam is then left as it
            // was.
            report.steps = fields.at(1).toInt(&report.hasSteps);
            report.failure = QString::fromUtf8(QByteArray::fromPercentEncoding(fields.at(2)));
        } else if (what == "verdict" && fields.size() == 2) {
            bool ok = false;
            const int number = fields.at(1).toInt(&ok);
            // A number outside Usable..NotChecked leaves hasVerdict false, which judgeCandidate
            // treats as a check that did not run to its end.
            if (ok && number >= int(CandidateCheck::Usable) && number <= int(CandidateCheck::NotChecked)) {
                report.hasVerdict = true;
                report.verdict = CandidateCheck(number);
            }
        }
    }
    return report;
}

// What the helper wrote on its standard error (a sanitizer's report, say)
// goes to the log as it is.
void passOnErrors(const QByteArray &errors)
{
    for (const QByteArray &line : errors.split('\n'))
        if (!line.trimmed().isEmpty())
            qWarning().noquote() << "database check:" << QString::fromLocal8Bit(line);
}

void runWhatWaited()
{
    // The list is copied and then cleared, so each callback is posted once; singleShot(0) runs it
    // after judgeCandidate's caller has acted on the verdict.
    const QList<Waiting> waiting = waitingForJudging();
    waitingForJudging().clear();
    for (const Waiting &w : waiting)
        if (w.context)
            QTimer::singleShot(0, w.context, w.then);
}

// ---- The helper's side ----

void writeLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
}

void reportLogLine(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    const char *kind = type == QtDebugMsg ? "debug" : type == QtInfoMsg ? "info" : "warning";
    // Percent-encoding keeps spaces and newlines out of the text, so each message stays one line
    // of three space-separated fields for readReport.
    writeLine(QByteArray("log ") + kind + ' ' + text.toUtf8().toPercentEncoding());
}

} // namespace

bool candidateBeingJudged()
{
    return judging;
}

void afterCandidateJudged(QObject *context, std::function<void()> then)
{
    if (!judging) {
        // Even with no copy being judged, then runs at the next pass of the event loop, never
        // inside this call.
        QTimer::singleShot(0, context, std::move(then));
        return;
    }
    waitingForJudging().append({context, std::move(then)});
}

QString setCandidateChecker(const QString &program)
{
    const QString previous = checkerOverride;
    checkerOverride = program;
    return previous;
}

CandidateCheck judgeCandidate(const QString &path, CandidateUse use)
{
    if (judging) {
        qWarning() << "database check: another copy is being checked, this one is not {" << path << "}";
        return CandidateCheck::NotChecked;
    }
    judging = true;
    const int budget = candidateCheckBudget();
    const filesteps::Seam seam = filesteps::seam();
    QProcess checker;
    checker.setProgram(checkerProgram());
    // The order must match runCandidateChecker's argv[1] to argv[7]; with argv[0] that makes the
    // eight it requires.
    checker.setArguments({QLatin1String(useName(use)), QString::number(budget), QString::number(seam.taken),
                          QString::number(seam.failingStep), seam.onward ? QStringLiteral("1") : QStringLiteral("0"),
                          QString::number(QCoreApplication::applicationPid()), path});
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool outOfTime = false;
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        outOfTime = true;
        loop.quit();
    });
    QObject::connect(&checker, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QObject::connect(&checker, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        // Only a failure to start ends the loop here; any other ending is left to the finished
        // signal or the deadline.
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    // The deadline starts before the process does, so its start counts against the time: a 3000 ms
    // budget allows 5000 ms in all.
    deadline.start(budget + startAndEndMs);
    checker.start(QIODevice::ReadOnly);
    // Ends early only when the program ends (QCoreApplication::exit ends
    // every loop): the check is ended with it.
    if (checker.state() != QProcess::NotRunning)
        loop.exec();
    // Still running means either the deadline fired or the application is exiting. The helper is
    // killed and given a second to end, so that its output can still be read.
    if (checker.state() != QProcess::NotRunning) {
        checker.kill();
        checker.waitForFinished(1000);
    }
    // The exit code itself is not tested; a clean exit with a valid verdict line is what counts.
    const bool finished = checker.exitStatus() == QProcess::NormalExit && checker.error() != QProcess::FailedToStart
                          && !outOfTime;
    const CheckerReport report = readReport(checker.readAllStandardOutput());
    passOnErrors(checker.readAllStandardError());

    CandidateCheck verdict = CandidateCheck::NotChecked;
    if (outOfTime) {
        qDebug() << "database check: the file takes longer than" << budget << "ms to check, its check is ended";
        verdict = CandidateCheck::TookTooLong;
    } else if (finished && report.hasVerdict) {
        verdict = report.verdict;
    } else {
        qWarning().nospace() << "database check: the check of the copy did not run to its end ("
                             << checker.program() << ": " << checker.errorString() << ", exit code "
                             << checker.exitCode() << ")";
    }
    // The step count is taken even when the verdict is not, and a failure already in this
    // process's seam is kept over the helper's.
    if (report.hasSteps)
        filesteps::setSeam({report.steps, seam.failingStep, seam.onward,
                            seam.failure.isEmpty() ? report.failure : seam.failure});
    judging = false;
    runWhatWaited();
    return verdict;
}

int runCandidateChecker(int argc, char **argv)
{
    // use, budget, steps taken, failing step, onward, the console's process, the copy
    if (argc != 8) {
        std::fprintf(stderr, "%s is run by the console to check a copy of a database\n", argv[0]);
        return 2;
    }
#ifdef Q_OS_LINUX
    // Never left working on the data folder by a console that is gone.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The PDEATHSIG is set before this test, so a console that dies after it still kills the
    // helper. A parent other than the pid given (exit 3) means the console that started it is
    // already gone.
    if (qint64(::getppid()) != QByteArray(argv[6]).toLongLong())
        return 3;
#endif
    // Installed before prepareCandidate runs, so all of its messages reach the console as "log"
    // lines.
    qInstallMessageHandler(reportLogLine);
    // Any first argument other than "restore" is treated as Download.
    const CandidateUse use = qstrcmp(argv[1], "restore") == 0 ? CandidateUse::Restore : CandidateUse::Download;
    setCandidateCheckBudget(QByteArray(argv[2]).toInt());
    filesteps::setSeam({QByteArray(argv[3]).toInt(), QByteArray(argv[4]).toInt(), qstrcmp(argv[5], "1") == 0, {}});
    const CandidateCheck verdict = prepareCandidate(QString::fromLocal8Bit(argv[7]), use);
    const filesteps::Seam after = filesteps::seam();
    writeLine("steps " + QByteArray::number(after.taken) + ' ' + after.failure.toUtf8().toPercentEncoding());
    writeLine("verdict " + QByteArray::number(int(verdict)));
    std::fflush(stdout);
    return 0;
}
