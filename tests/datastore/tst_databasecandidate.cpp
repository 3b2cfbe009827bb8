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

    // What the checks make of each kind of copy: a verdict, and for a copy
    // they pass, a new store's schema holding the copy's rows, one file with
    // no log beside it.
    void judgesEachKindOfCopy_data()
    {
        QTest::addColumn<QStringList>("statements"); // make the copy, on a connection of the test's own
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("raw"); // or these bytes are the copy
        QTest::addColumn<int>("use");
        QTest::addColumn<CandidateCheck>("verdict");
        QTest::addColumn<QStringList>("teachers"); // in the copy, once it passed

        const int download = int(CandidateUse::Download);
        const int restore = int(CandidateUse::Restore);
        const QStringList store = schemaStatements();
        QStringList store11 = store;
        store11.removeAt(7); // the setting's row
        store11.removeAt(6); // and its table, which version 11 lacks
        const QStringList teachers{QString::fromLatin1(plainTeachers), "INSERT INTO teacher (name) VALUES ('A')"};
        const QStringList defaultTeacher{"Default Teacher"};
        auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

        row("the store's own, for a restore") << store << USER_VERSION << QByteArray() << restore
                                              << CandidateCheck::Usable << defaultTeacher;
        row("the store's own, from the unit") << store << USER_VERSION << QByteArray() << download
                                              << CandidateCheck::Usable << defaultTeacher;
        row("version 11, converted") << store11 << 11 << QByteArray() << restore << CandidateCheck::Usable
                                     << defaultTeacher;
        // The unit's copy need not hold every table; a backup must.
        row("a teacher table alone, from the unit") << teachers << USER_VERSION << QByteArray() << download
                                                    << CandidateCheck::Usable << QStringList{"A"};
        row("a teacher table alone, for a restore") << teachers << USER_VERSION << QByteArray() << restore
                                                    << CandidateCheck::NotAsTheStoreReadsIt << QStringList();
        row("no teacher, for a restore") << store + QStringList{"DELETE FROM class", "DELETE FROM teacher"}
                                         << USER_VERSION << QByteArray() << restore
                                         << CandidateCheck::NotAsTheStoreReadsIt << QStringList();
        row("text") << QStringList() << 0 << QByteArray("not a database\n").repeated(100) << download
                    << CandidateCheck::NotADatabase << QStringList();
        row("schema version 13") << teachers << 13 << QByteArray() << download << CandidateCheck::OtherVersion
                                 << QStringList();
        row("a trigger of its own")
            << teachers + QStringList{"CREATE TRIGGER wipe AFTER UPDATE ON teacher BEGIN DELETE FROM teacher; END"}
            << USER_VERSION << QByteArray() << download << CandidateCheck::ForeignTrigger << QStringList();
        row("version 11 whose conversion fails")
            << teachers + QStringList{"CREATE TABLE globalsettings (other INTEGER)"} << 11 << QByteArray() << download
            << CandidateCheck::NotConverted << QStringList();
        row("a view named like a store table")
            << teachers + QStringList{"CREATE VIEW class AS SELECT 1 AS id, 'View' AS name, 1 AS teacher"}
            << USER_VERSION << QByteArray() << download << CandidateCheck::NotAsTheStoreReadsIt << QStringList();
        row("an id beyond what the store reads")
            << teachers + QStringList{"INSERT INTO teacher (id, name) VALUES (4294967297, 'Far')"} << USER_VERSION
            << QByteArray() << download << CandidateCheck::UnreadableRow << QStringList();
        row("a class of a teacher that is not there")
            << store + QStringList{"INSERT INTO class (name, teacher) VALUES ('Orphan', 99)"} << USER_VERSION
            << QByteArray() << download << CandidateCheck::UnreadableRow << QStringList();
        // Read as a student without a name; addStudentBox never gives the
        // id away.
        row("a station whose student is not there")
            << store + QStringList{"INSERT INTO station (port, x, y, class, student_0, student_1) VALUES (1, 0, 0, 1, 98, 99)"}
            << USER_VERSION << QByteArray() << restore << CandidateCheck::Usable << defaultTeacher;
        row("a value longer than any copy")
            << teachers + addedToTeachers(QStringLiteral("CHECK (length(zeroblob(%1 + id)) > 0)").arg(largestCandidate))
            << USER_VERSION << QByteArray() << download << CandidateCheck::ValueTooLong << QStringList();
    }
    void judgesEachKindOfCopy()
    {
        QFETCH(QStringList, statements);
        QFETCH(int, version);
        QFETCH(QByteArray, raw);
        QFETCH(int, use);
        QFETCH(CandidateCheck, verdict);
        QFETCH(QStringList, teachers);
        static int n = 0;
        const QString copy = scratch.filePath(QStringLiteral("kind-%1.db").arg(++n));
        if (raw.isEmpty())
            QVERIFY(sqlExec(copy, statements + QStringList{QStringLiteral("PRAGMA user_version = %1").arg(version)}));
        else
            QVERIFY(testsupport::writeFile(copy, raw));

        QCOMPARE(describeCandidateCheck(prepareCandidate(copy, CandidateUse(use))), describeCandidateCheck(verdict));
        if (verdict != CandidateCheck::Usable)
            return;
        const QString fresh = scratch.filePath(QStringLiteral("fresh-%1.db").arg(n));
        QVERIFY(sqlExec(fresh, schemaStatements() + QStringList{QStringLiteral("PRAGMA user_version = %1").arg(USER_VERSION)}));
        QCOMPARE(schemaOf(copy), schemaOf(fresh));
        QCOMPARE(sqlValue(copy, QStringLiteral("PRAGMA user_version")).toInt(), USER_VERSION);
        QCOMPARE(sqlValue(copy, QStringLiteral("SELECT count(*) FROM globalsettings")).toInt(), 1);
        QStringList names;
        for (const QVariantList &r : sqlRows(copy, QStringLiteral("SELECT name FROM teacher ORDER BY id")))
            names << r.value(0).toString();
        QCOMPARE(names, teachers);
        QVERIFY(!QFile::exists(copy + QLatin1String("-wal")));
    }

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
