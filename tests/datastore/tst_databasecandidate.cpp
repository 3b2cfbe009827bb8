// The checks on a copy from outside, called directly: prepareCandidate in
// this process, and judgeCandidate in the program of its own that the
// console ends when the check's time is out.
#include "storefixture.h"
#include "testsupport.h"

#include "datastore/candidatejudge.h"
#include "datastore/databasecandidate.h"
#include "datastore/databasefiles.h"
#include "datastore/filesteps.h"
#include "datastore/outsidecopy.h"
#include "datastore/schema.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

Q_DECLARE_METATYPE(CandidateCheck)

namespace {

constexpr const char *plainTeachers = "CREATE TABLE teacher (id INTEGER PRIMARY KEY, name TEXT, global_preset INTEGER)";

// A copy in folder whose teacher table `teacherTable` makes, holding
// `teachers` rows (their ids only), of the store's version unless told
// otherwise; `afterwards` runs once the rows are in, and may rewrite the
// schema (writable_schema) at no cost to the rows. Empty on failure.
QString makeCopy(const QString &folder, const QString &teacherTable, int teachers,
                 const QStringList &afterwards = {}, int version = USER_VERSION)
{
    static int n = 0;
    const QString path = QDir(folder).filePath(QStringLiteral("copy-%1.db").arg(++n));
    QStringList statements{teacherTable, QStringLiteral("PRAGMA user_version = %1").arg(version)};
    for (int id = 1; id <= teachers; ++id)
        statements << QStringLiteral("INSERT INTO teacher (id) VALUES (%1)").arg(id);
    statements << afterwards;
    return sqlExec(path, statements) ? path : QString();
}

// Adds `constraint` to the teacher table's definition, without working it
// out on the rows that are there.
QStringList addedToTeachers(const QString &constraint)
{
    return {QStringLiteral("PRAGMA writable_schema = ON"),
            QStringLiteral("UPDATE sqlite_master SET sql = replace(sql, 'global_preset INTEGER)', "
                           "'global_preset INTEGER, %1)') WHERE name = 'teacher'")
                .arg(QString(constraint).replace(QLatin1Char('\''), QStringLiteral("''")))};
}

// A constraint whose every row costs one step that no progress handler can
// stop: a search of two million characters for one million and one that
// are not there.
const char *const oneStepThatNeverEnds =
    "CHECK (instr(printf('%.*c', 2000000, 'a'), printf('%.*c', 1000000, 'a') || 'b') = 0)";

} // namespace

class TestDatabaseCandidate : public QObject
{
    Q_OBJECT

    QTemporaryDir scratch;

private slots:
    void initTestCase() { QVERIFY(scratch.isValid()); }

    // The connection that checks the copy and the one that rebuilds it
    // keep to one clock: a copy whose every row costs time is stopped once
    // the time is out, however many rows there are (here the rows would
    // take some five seconds; the time given is a fifth of a second), and a
    // rebuild that begins when the check has used the time up is stopped
    // too. Each row fails when its connection does not keep to the clock:
    // the first copy also carries a trigger of its own, which a check that
    // ran on to its end would find, and the second would be rebuilt.
    void eachConnectionKeepsToTheTime_data()
    {
        QTest::addColumn<QString>("teacherTable");
        QTest::addColumn<QStringList>("afterwards");
        // The file step before which the time runs out: the first write on
        // the copy is the check's, the second the rebuild's; 0 for none.
        QTest::addColumn<int>("timeOutAtWrite");
        const QString cost = QStringLiteral("printf('%.*c', 20000000 + id, 'x')");
        QTest::newRow("checking: a constraint on every row")
            << QString::fromLatin1(plainTeachers)
            << addedToTeachers(QStringLiteral("CHECK (length(%1) > 0)").arg(cost))
                   + QStringList{"CREATE TRIGGER wipe AFTER UPDATE ON teacher BEGIN DELETE FROM teacher; END"}
            << 0;
        QTest::newRow("rebuilding: the check used the time up")
            << QString::fromLatin1(plainTeachers) << QStringList() << 2;
        // Both read it.
        QTest::newRow("a generated name on every row")
            << QStringLiteral("CREATE TABLE teacher (id INTEGER PRIMARY KEY, name TEXT GENERATED ALWAYS AS "
                              "(substr(%1, 1, 9)) VIRTUAL, global_preset INTEGER)")
                   .arg(cost)
            << QStringList() << 0;
    }
    void eachConnectionKeepsToTheTime()
    {
        QFETCH(QString, teacherTable);
        QFETCH(QStringList, afterwards);
        QFETCH(int, timeOutAtWrite);
        const QString copy = makeCopy(scratch.path(), teacherTable, 20, afterwards);
        QVERIFY(!copy.isEmpty());
        const int budget = setCandidateCheckBudget(200);
        static int writesLeft = 0;
        writesLeft = timeOutAtWrite;
        filesteps::setStepHook([](filesteps::Step step, const QString &) {
            if (step == filesteps::Step::Write && --writesLeft == 0)
                QThread::msleep(300);
        });
        const auto restore = qScopeGuard([budget] {
            setCandidateCheckBudget(budget);
            filesteps::setStepHook(nullptr);
        });
        QCOMPARE(prepareCandidate(copy, CandidateUse::Download), CandidateCheck::TookTooLong);
    }

    // A copy whose check is one step that does not end (SQLite asks its
    // progress handler between steps only) is judged apart: the check is
    // ended when its time is out and the copy refused, and meanwhile this
    // thread's events run on, as the console's heartbeat does. Nothing of
    // the check stays beside the live file.
    void aStepThatDoesNotEndIsEnded()
    {
        const QString folder = scratch.path() + QStringLiteral("/ended");
        QVERIFY(QDir().mkpath(folder));
        const QString source =
            makeCopy(scratch.path(), QString::fromLatin1(plainTeachers), 1, addedToTeachers(QLatin1String(oneStepThatNeverEnds)));
        QVERIFY(!source.isEmpty());
        const int budget = setCandidateCheckBudget(500);
        const auto restore = qScopeGuard([budget] { setCandidateCheckBudget(budget); });
        const QString live = folder + QStringLiteral("/ondrix5.db");
        {
            OutsideCopy copy(testsupport::readFile(source), live);
            QVERIFY(copy.written());
            testsupport::EventLoopGaps gaps;
            QCOMPARE(copy.judge(CandidateUse::Download), CandidateCheck::TookTooLong);
            QVERIFY2(gaps.longestMs() < 2000, QByteArray::number(gaps.longestMs()).constData());
            QVERIFY(!candidateBeingJudged());
        }
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // One copy is judged at a time: another asked for while the first is
    // (by whatever the event loop runs meanwhile) is refused at once, and
    // the first is judged as it would have been alone.
    void oneCopyIsJudgedAtATime()
    {
        const QString first = makeCopy(scratch.path(), QString::fromLatin1(plainTeachers), 1);
        const QString second = makeCopy(scratch.path(), QString::fromLatin1(plainTeachers), 1);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        const QString slow = testsupport::slowCandidateChecker(scratch.path(), 0.5);
        QVERIFY(!slow.isEmpty());
        const QString checker = setCandidateChecker(slow);
        const auto restore = qScopeGuard([checker] { setCandidateChecker(checker); });
        QList<CandidateCheck> meanwhile;
        QTimer asker;
        QObject::connect(&asker, &QTimer::timeout, [&] {
            if (candidateBeingJudged() && meanwhile.isEmpty())
                meanwhile << judgeCandidate(second, CandidateUse::Download);
        });
        asker.start(20);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("another copy is being checked")));
        QCOMPARE(judgeCandidate(first, CandidateUse::Download), CandidateCheck::Usable);
        QCOMPARE(meanwhile, QList<CandidateCheck>{CandidateCheck::NotChecked});
    }

    // Without its program a copy cannot be judged, and is refused.
    void noCheckerRefusesTheCopy()
    {
        const QString copy = makeCopy(scratch.path(), QString::fromLatin1(plainTeachers), 1);
        QVERIFY(!copy.isEmpty());
        const QString checker = setCandidateChecker(scratch.path() + QStringLiteral("/no-such-program"));
        const auto restore = qScopeGuard([checker] { setCandidateChecker(checker); });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not run to its end")));
        QCOMPARE(judgeCandidate(copy, CandidateUse::Download), CandidateCheck::NotChecked);
        setCandidateChecker(checker);
        QCOMPARE(judgeCandidate(copy, CandidateUse::Download), CandidateCheck::Usable);
    }

    // The file steps the checker takes on the copy pass this process's
    // seam: counted on from its count, failing where it is set to fail.
    void theCheckersStepsPassTheSeam()
    {
        const QString copy = makeCopy(scratch.path(), QString::fromLatin1(plainTeachers), 1);
        QVERIFY(!copy.isEmpty());
        filesteps::failAtStep(1);
        const CandidateCheck failed = judgeCandidate(copy, CandidateUse::Download);
        const QString step = filesteps::failedStep();
        filesteps::failAtStep(1000);
        const CandidateCheck passed = judgeCandidate(copy, CandidateUse::Download);
        const int taken = filesteps::seam().taken;
        filesteps::failAtStep(0);
        QCOMPARE(failed, CandidateCheck::NotWritten);
        QCOMPARE(step, QStringLiteral("write ") + copy);
        QCOMPARE(passed, CandidateCheck::Usable);
        QVERIFY(taken > 1);
    }
};

QTEST_GUILESS_MAIN(TestDatabaseCandidate)
#include "tst_databasecandidate.moc"
