// Restoring a backup file: only a database with teachers is taken, it is
// checked on a read-only connection of its own, and a refused or failed
// restore leaves the live database as it was and open.
#include "logindlgwindow.h"

#include "console/mainwindow.h"
#include "datastore/databasepaths.h"
#include "datastore/welkodatabase.h"
#include "forms/login/confirmdatabaserestoreform.h"
#include "forms/login/databaserestore.h"
#include "forms/login/loginsplashform.h"
#include "forms/platformdialogs.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace logindlg;

class TestRestore : public QObject
{
    Q_OBJECT

    MainWindow *w = nullptr;
    QTemporaryDir files;
    QStringList chooserCalls;

    QWidget *form() { return startScreen(w)->restoreDialog; }

    void restore(const QString &path)
    {
        platformdialogs::openFileName = [this, path](QWidget *, const QString &caption, const QString &folder,
                                                     const QString &filter) {
            chooserCalls << caption << folder << filter;
            return path;
        };
        form()->show();
        form()->findChild<QPushButton *>(QStringLiteral("restoreButton"))->click();
    }

    // Makes a database file by running statements on a connection of the
    // test's own.
    QString makeDatabase(const QString &name, const QStringList &statements)
    {
        const QString path = files.filePath(name);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
            db.setDatabaseName(path);
            if (!db.open())
                return QString();
            for (const QString &s : statements) {
                QSqlQuery q(db);
                if (!q.exec(s))
                    qWarning() << "maker:" << s;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("maker"));
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(files.isValid());
        w = makeWindow();
        startScreen(w)->show();
    }
    void cleanupTestCase()
    {
        platformdialogs::restoreDefaults();
        delete w;
    }
    void init()
    {
        chooserCalls.clear();
        resetStore(w);
        w->db->addTeacher(QStringLiteral("Live teacher"));
    }

    void cancelledDialog_onlyHides()
    {
        restore(QString());
        QCOMPARE(chooserCalls, (QStringList{QStringLiteral("Restore Backup"), QString(), QString()}));
        QVERIFY(!form()->isVisible());
        QVERIFY(teacherNamed(w, QStringLiteral("Live teacher")) != 0);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("text file") << "text";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("database without tables") << "notables";
        QTest::newRow("empty teacher table") << "noteachers";
        QTest::newRow("teacher is a view") << "view";
    }
    void refused()
    {
        QFETCH(QString, kind);
        QString path = files.filePath(kind);
        if (kind == QLatin1String("text")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("id,name\n1,Intruder\n");
        } else if (kind == QLatin1String("empty")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("notables")) {
            path = makeDatabase(kind, {QStringLiteral("PRAGMA user_version = 12;")});
        } else if (kind == QLatin1String("noteachers")) {
            path = makeDatabase(kind, {QStringLiteral("CREATE TABLE teacher (id INTEGER PRIMARY KEY, name TEXT);"),
                                       QStringLiteral("PRAGMA user_version = 12;")});
        } else if (kind == QLatin1String("view")) {
            path = makeDatabase(kind, {QStringLiteral("CREATE VIEW teacher AS SELECT 1 AS id, 'Intruder' AS name;"),
                                       QStringLiteral("PRAGMA user_version = 12;")});
        }
        const QString live = databaseFilePath(QStringLiteral("ondrix5.db"));
        QSignalSpy refreshed(w, &MainWindow::teacherRefresh);

        restore(path);

        QVERIFY(!form()->isVisible());
        QVERIFY(w->db->database().isOpen());
        QCOMPARE(teacherNames(w), (QStringList{QStringLiteral("Default Teacher"), QStringLiteral("Live teacher")}));
        QCOMPARE(refreshed.count(), 0);
        QVERIFY(!QSqlDatabase::contains(QLatin1String(databaserestore::ProbeConnection)));
        QVERIFY(QFile::exists(live));
        // The candidate is only read.
        if (kind == QLatin1String("missing"))
            QVERIFY(!QFile::exists(path));
    }

    void validBackup_replacesTheLiveData()
    {
        const QString backup = files.filePath(QStringLiteral("backup.db"));
        w->db->addTeacher(QStringLiteral("Backed up"));
        w->db->backupDatabaseToFile(backup);
        const QByteArray before = [&] {
            QFile f(backup);
            f.open(QIODevice::ReadOnly);
            return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
        }();
        w->db->addTeacher(QStringLiteral("Added later"));
        QSignalSpy refreshed(w, &MainWindow::teacherRefresh);

        restore(backup);

        QVERIFY(!form()->isVisible());
        QVERIFY(w->db->database().isOpen());
        QCOMPARE(teacherNames(w), (QStringList{QStringLiteral("Default Teacher"), QStringLiteral("Live teacher"),
                                               QStringLiteral("Backed up")}));
        QCOMPARE(refreshed.count(), 1);
        // The live store is usable and the backup file is untouched.
        w->db->addTeacher(QStringLiteral("After restore"));
        QVERIFY(teacherNamed(w, QStringLiteral("After restore")) != 0);
        QFile f(backup);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256), before);
    }

    void restoringTheLiveFileItself_losesNothing()
    {
        // The live file's latest changes still sit in its log beside it.
        w->db->addTeacher(QStringLiteral("Only in the log"));
        restore(databaseFilePath(QStringLiteral("ondrix5.db")));
        QVERIFY(w->db->database().isOpen());
        QVERIFY(teacherNamed(w, QStringLiteral("Only in the log")) != 0);
    }

    void otherVersion_isClearedToTheDefaultRows()
    {
        const QString path = makeDatabase(
            QStringLiteral("v5.db"), {QStringLiteral("CREATE TABLE teacher (id INTEGER PRIMARY KEY, name TEXT);"),
                                      QStringLiteral("INSERT INTO teacher (name) VALUES ('Old');"),
                                      QStringLiteral("PRAGMA user_version = 5;")});
        restore(path);
        QVERIFY(w->db->database().isOpen());
        QCOMPARE(teacherNames(w), QStringList{QStringLiteral("Default Teacher")});
        QCOMPARE(w->db->getDefaultClass(1), 1);
    }

    void probe_readsWithoutWriting()
    {
        const QString path = makeDatabase(
            QStringLiteral("probe.db"), {QStringLiteral("CREATE TABLE teacher (id INTEGER PRIMARY KEY, name TEXT);"),
                                         QStringLiteral("INSERT INTO teacher (name) VALUES ('A');")});
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        QVERIFY(databaserestore::isRestorable(path));
        QVERIFY(!QFile::exists(path + QLatin1String("-journal")));
        QVERIFY(!QFile::exists(path + QLatin1String("-wal")));
        QVERIFY(!QSqlDatabase::contains(QLatin1String(databaserestore::ProbeConnection)));
    }
};

QTEST_MAIN(TestRestore)
#include "tst_restore.moc"
