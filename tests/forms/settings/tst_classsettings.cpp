// The settings drop-down and the class settings panel in the real window on
// a fresh database: the entries, the rows and their handlers, the teacher's
// cards, the switches, Done with its database copy, and importing a class
// from a class sheet into the store.
#include "app/consoleresources.h"
#include "console/mainwindow.h"
#include "console/studentbox.h"
#include "console/studentframe.h"
#include "datastore/databasepaths.h"
#include "datastore/filesteps.h"
#include "datastore/storewrites.h"
#include "datastore/welkodatabase.h"
#include "forms/login/confirmdeleteclassform.h"
#include "forms/login/confirmdeleteteacherform.h"
#include "forms/login/editteachernameform.h"
#include "forms/login/loginaddclassform.h"
#include "forms/login/loginsplashform.h"
#include "forms/login/teacherchangeform.h"
#include "forms/platformdialogs.h"
#include "forms/settings/helpdialogform.h"
#include "forms/settings/settingsexpanded.h"
#include "forms/settings/settingsmenu.h"
#include "forms/settings/volumemenu.h"
#include "labcontrol/databasedownload.h"
#include "labwindow.h"
#include "linktestsupport.h"
#include "storefixture.h"
#include "ui_mainwindow.h"
#include "ui_settingsexpanded.h"
#include "ui_settingsmenu.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Sees the database copy go out: the export copy file once the transfer is
// built, the log line of its stand-in until then. Either way it records the
// class names that the copy held.
struct ExportWatch
{
    static ExportWatch *current;
    QtMessageHandler previous = nullptr;
    bool seen = false;
    int count = 0; // copies that went out
    std::function<QStringList()> namesNow;
    QStringList namesAtExport;

    explicit ExportWatch(std::function<QStringList()> names)
        : namesNow(std::move(names))
    {
        QFile::remove(databaseFilePath(QLatin1String(EXPORT_DATABASE_FILE)));
        current = this;
        previous = qInstallMessageHandler(handler);
    }
    ~ExportWatch()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // The export's header line is written while the copy goes out.
        if (current && text.startsWith(QLatin1String("prepend len"))) {
            ++current->count;
            if (!current->seen) {
                current->seen = true;
                current->namesAtExport = current->namesNow();
            }
        }
        current->previous(type, context, text);
    }
    bool exported()
    {
        const QString copy = databaseFilePath(QLatin1String(EXPORT_DATABASE_FILE));
        if (!seen && QFile::exists(copy)) {
            seen = true;
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("exportcheck"));
            db.setDatabaseName(copy);
            if (db.open()) {
                QSqlQuery q(QStringLiteral("SELECT name FROM class ORDER BY id;"), db);
                while (q.next())
                    namesAtExport << q.value(0).toString();
            }
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("exportcheck"));
        }
        return seen;
    }
};
ExportWatch *ExportWatch::current = nullptr;

struct Row
{
    QFrame *frame;
    QLineEdit *name;
    QComboBox *type;
    QPushButton *unsplit, *split, *remove;
};

// The live store, noting each class type it is asked to write while one of
// its class visits is still running.
class WatchedStore : public WelkoDatabase
{
public:
    int writtenDuringVisit = 0;

    bool forEachClass(int teacherId, const ClassVisitor &visitor) override
    {
        ++visiting;
        const bool ok = WelkoDatabase::forEachClass(teacherId, visitor);
        --visiting;
        return ok;
    }
    void setClassType(int classId, const QString &type) override
    {
        if (visiting)
            ++writtenDuringVisit;
        WelkoDatabase::setClassType(classId, type);
    }

private:
    int visiting = 0;
};

} // namespace

class TestClassSettings : public QObject
{
    Q_OBJECT

    MainWindow *w = nullptr;
    SettingsExpanded *panel = nullptr;
    QTemporaryDir files;
    // The panel's own way of asking for the class sheet.
    std::function<QString(QWidget *)> platformCsvChooser;

    WelkoDatabase *db() { return w->db; }

    Row row(int k)
    {
        auto *f = panel->findChild<QFrame *>(QStringLiteral("classEditFrame_%1").arg(k, 2, 10, QLatin1Char('0')));
        Row r{f, f->findChild<QLineEdit *>(), f->findChild<QComboBox *>(),
              f->findChildren<QPushButton *>(QRegularExpression("^unsplitButton")).value(0),
              f->findChildren<QPushButton *>(QRegularExpression("^splitButton")).value(0),
              f->findChildren<QPushButton *>(QRegularExpression("classDeleteButton")).value(0)};
        return r;
    }

    int newTeacher(const QString &name)
    {
        db()->addTeacher(name);
        int id = 0;
        db()->forEachTeacher([&](const Teacher &t) {
            if (t.name == name)
                id = t.id;
        });
        return id;
    }

    QList<Class> classes(int teacher)
    {
        QList<Class> out;
        db()->forEachClass(teacher, [&](const Class &c) { out << c; });
        return out;
    }

    QStringList allClassNames()
    {
        QStringList out;
        QSqlQuery q(QStringLiteral("SELECT name FROM class ORDER BY id;"), db()->database());
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    Class classById(int id) { return db()->getClass(id).second; }

    // Every class as "id name type split", from the live store or a copy.
    static QStringList classRows(const QSqlDatabase &connection)
    {
        QStringList out;
        QSqlQuery q(QStringLiteral("SELECT id, name, type, split FROM class ORDER BY id;"), connection);
        while (q.next())
            out << QStringLiteral("%1 %2 %3 %4").arg(q.value(0).toInt()).arg(q.value(1).toString(),
                                                      q.value(2).toString()).arg(q.value(3).toInt());
        return out;
    }

    static QStringList classRowsInExportCopy()
    {
        QStringList out;
        {
            QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("exportcopy"));
            copy.setDatabaseName(databaseFilePath(QLatin1String(EXPORT_DATABASE_FILE)));
            if (copy.open())
                out = classRows(copy);
            copy.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("exportcopy"));
        return out;
    }

    // Student names of a class by port, "a" and "b" for the two positions.
    QMap<QString, QString> names(int classId)
    {
        QMap<QString, QString> out;
        db()->forEachStudentStation(classId, [&](const StudentStation &s) {
            out[QStringLiteral("%1a").arg(s.port)] = s.name_0;
            out[QStringLiteral("%1b").arg(s.port)] = s.name_1;
        });
        return out;
    }

    void openPanel()
    {
        w->ui->settingsButton->click();
        w->settingsMenu->ui->teacherClassStudentButton->click();
        QVERIFY(panel->isVisible());
    }

    // A new teacher with a class "Choir", logged in, the panel open.
    std::pair<int, int> openPanelForNewTeacher()
    {
        const int t = newTeacher("Ada");
        const int a = db()->addClass("Choir", t, "music", 0);
        w->loginAsTeacher(t, a, true);
        openPanel();
        return {t, a};
    }

    void closePanelBy(const QString &road)
    {
        if (road == QLatin1String("Done")) {
            panel->ui->settingsExpandedDoneButton->click();
        } else if (road == QLatin1String("volume button")) {
            w->ui->volumeButton->click();
            QVERIFY(w->volumeMenu->isVisible());
        } else if (road == QLatin1String("class drop-down")) {
            w->ui->teacherChangeButton->click();
            QVERIFY(w->teacherChangeForm->isVisible());
        } else if (road == QLatin1String("takeover")) {
            // Another console takes the unit over.
            takeOverFromAnotherConsole(w);
            QCOMPARE(quint32(w->statePacket.peerAddress), 0u);
            QVERIFY(w->loginSplash->isVisible());
        } else {
            // The unit has not named this console for longer than the timeout.
            lapsePairing(w);
            QCOMPARE(quint32(w->statePacket.peerAddress), 0u);
            QVERIFY(w->loginSplash->isVisible());
        }
    }

    qint64 writeCount() { return storeWriteCount(db()->database()); }

    // The live database as the unit would send it back, after these
    // statements: the bytes of a download.
    QByteArray unitCopy(const QStringList &statements)
    {
        const QString path = files.filePath(QStringLiteral("unit.db"));
        QFile::remove(path);
        db()->backupDatabaseToFile(path);
        if (!sqlExec(path, statements))
            return QByteArray();
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The unit's copy takes the live file's place while the start screen
    // waits, as an accepted download does: the store closes, the copy is
    // put in place, and the store opens on it.
    void placeUnitCopy(const QByteArray &copy)
    {
        QVERIFY(w->loginSplash->isVisible());
        const quint64 before = db()->connectionSerial();
        db()->closeDatabase();
        QCOMPARE(placeDownloadedDatabase(copy, databaseFilePath(QLatin1String(LIVE_DATABASE_FILE)),
                                         databaseFilePath(QLatin1String(PREVIOUS_DATABASE_FILE))),
                 DownloadPlacement::Placed);
        QVERIFY(db()->initializeDatabase());
        QVERIFY(db()->connectionSerial() != before);
        w->loginSplash->refreshTeachers();
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    static QByteArray sheet(const QString &name, const QString &type, const QString &split,
                            const QStringList &students)
    {
        QStringList lines{"Class Import", "", "", "", ",Name," + name, ",Type," + type,
                          ",Split," + split, "", ",Port,Student,,,Port,Student"};
        lines += students;
        while (lines.size() < 41)
            lines << ",,,,,,";
        return lines.join("\r\n").toUtf8() + "\r\n";
    }

    int importFile(const QString &path)
    {
        const QList<int> before = [&] {
            QList<int> ids;
            for (const Class &c : classes(w->currentTeacherId()))
                ids << c.id;
            return ids;
        }();
        panel->chooseCsvFile = [path](QWidget *) { return path; };
        panel->ui->csvClassImportButton->click();
        for (const Class &c : classes(w->currentTeacherId()))
            if (!before.contains(c.id))
                return c.id;
        return 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(files.isValid());
        initConsoleResources();
        w = new MainWindow;
        panel = w->settingsExpanded;
        QVERIFY(panel && w->settingsMenu);
        platformCsvChooser = panel->chooseCsvFile;
        w->resize(w->minimumSize());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // The room of the default class, which imported classes take over.
        for (int port = 1; port <= 4; ++port)
            db()->addStudentBox(port, 32 + 192 * (port - 1), 16, 1);
    }

    void cleanupTestCase()
    {
        platformdialogs::restoreDefaults();
        delete w;
    }

    void cleanup()
    {
        w->hideCurrentPopup();
        w->leaveSetupModes();
        if (w->helpDialogForm)
            w->helpDialogForm->hide();
        w->loginAsTeacher(1, 1, true);
        db()->forEachTeacher([&](const Teacher &t) {
            if (t.id != 1)
                db()->deleteTeacher(t.id);
        });
        for (const Class &c : classes(1))
            if (c.id != 1)
                db()->deleteClass(c.id);
        db()->setMicrophoneGain(1);
        if (w->loginSplash)
            w->loginSplash->hide();
        w->settleOwedCopy();
    }

    // ---- The drop-down ----------------------------------------------------

    void dropDownEntries()
    {
        const int t = newTeacher("Ada");
        const int c = db()->addClass("Choir", t, "music", 0);
        w->ui->settingsButton->click();
        QVERIFY(w->settingsMenu->isVisible());
        QVERIFY(w->ui->settingsButton->isChecked());
        QVERIFY(w->settingsMenu->ui->stationAssignmentButton->isHidden());
        w->ui->settingsButton->click();
        QVERIFY(w->settingsMenu->isHidden());

        w->loginAsTeacher(t, c, true);
        w->ui->settingsButton->click();
        QVERIFY(!w->settingsMenu->ui->stationAssignmentButton->isHidden());
        w->settingsMenu->ui->stationAssignmentButton->click();
        QCOMPARE(w->ui->titleStackedWidget->currentWidget(), w->ui->titleStationAssignmentPage);
        QVERIFY(w->settingsMenu->isHidden());
        QVERIFY(!w->ui->settingsButton->isChecked());
    }

    void stationAssignmentRefusedForTheDefaultTeacher()
    {
        const int c = db()->addClass("Second", 1, "music", 0);
        w->loginAsTeacher(1, c, true);
        w->ui->settingsButton->click();
        QVERIFY(!w->settingsMenu->ui->stationAssignmentButton->isHidden());
        w->settingsMenu->ui->stationAssignmentButton->click();
        QCOMPARE(w->ui->titleStackedWidget->currentWidget(), w->ui->titlePlayPage);
        QVERIFY(w->settingsMenu->isVisible());
    }

    void logOutSendsTheCopyFirst()
    {
        const int t = newTeacher("Ada");
        const int c = db()->addClass("Choir", t, "music", 0);
        w->loginAsTeacher(t, c, true);
        w->ui->settingsButton->click();
        bool practiceAtExport = true;
        ExportWatch watch([&] {
            practiceAtExport = w->ui->practiceModeButton->isChecked();
            return QStringList();
        });
        w->settingsMenu->ui->logoutButton->click();
        QVERIFY(watch.exported());
        QVERIFY(!practiceAtExport); // the copy went out before the logout ran
        QVERIFY(w->settingsMenu->isHidden());
        QVERIFY(!w->ui->settingsButton->isChecked());
        QCOMPARE(w->shownPopup(), nullptr);
        QVERIFY(w->ui->practiceModeButton->isChecked());
    }

    // ---- Rows -------------------------------------------------------------

    void rowsShowTheTeachersClasses()
    {
        const int t = newTeacher("Ada");
        const int a = db()->addClass("Choir", t, "MuSiC", 1);
        const int b = db()->addClass("Default Class", t, "language", 0);
        const int c = db()->addClass("Odd", t, "Language", 0);
        w->loginAsTeacher(t, a, true);
        openPanel();

        QCOMPARE(panel->ui->teacherNameLabel->text(), QStringLiteral("Ada"));
        QVERIFY(!panel->ui->teacherNameEditButton->isHidden());
        QVERIFY(!panel->ui->csvClassImportButton->isHidden());
        QVERIFY(!panel->ui->classAddButton->isHidden());
        QCOMPARE(row(0).name->text(), QStringLiteral("Choir"));
        QCOMPARE(row(0).name->property("rowid").toInt(), a);
        QCOMPARE(row(0).type->currentIndex(), 0);
        QVERIFY(row(0).split->isChecked() && !row(0).unsplit->isChecked());
        // A class of this teacher named like the default class is locked.
        QVERIFY(!row(1).name->isEnabled() && row(1).name->isReadOnly());
        QVERIFY(row(1).type->isEnabled() && row(1).remove->isVisible());
        QCOMPARE(row(2).type->currentIndex(), 1);
        QVERIFY(row(2).frame->isVisible());
        QVERIFY(row(3).frame->isHidden());
        // Selectors that moved off "Music" wrote their type back.
        QCOMPARE(classById(b).type, QStringLiteral("language"));
        QCOMPARE(classById(c).type, QStringLiteral("language"));
    }

    // The rows are filled after the classes are read: the types that the
    // selectors write back are written once the store's query has ended.
    void rowsWriteAfterTheVisit()
    {
        const int t = newTeacher("Ada");
        const int a = db()->addClass("Choir", t, "music", 0);
        const int b = db()->addClass("Band", t, "MUSIC", 0);
        const int c = db()->addClass("Odd", t, "folk", 0);
        w->loginAsTeacher(t, a, true);
        // Selectors left on other types than the classes have.
        for (int k : {0, 1, 2}) {
            QSignalBlocker quiet(row(k).type);
            row(k).type->setCurrentIndex(k == 2 ? 0 : 1);
        }

        WelkoDatabase *live = w->db;
        live->closeDatabase();
        WatchedStore watched;
        QVERIFY(watched.initializeDatabase());
        w->db = &watched;
        panel->db = &watched;
        panel->refreshClasses();
        w->db = live;
        panel->db = live;
        watched.closeDatabase();
        QVERIFY(live->initializeDatabase());

        QCOMPARE(watched.writtenDuringVisit, 0);
        QCOMPARE(row(0).type->currentIndex(), 0);
        QCOMPARE(row(2).type->currentIndex(), 1);
        QCOMPARE(classById(a).type, QStringLiteral("music"));
        QCOMPARE(classById(b).type, QStringLiteral("music"));
        QCOMPARE(classById(c).type, QStringLiteral("language"));
    }

    void defaultTeacherRows()
    {
        db()->addClass("Second", 1, "music", 0);
        openPanel();
        QVERIFY(panel->ui->teacherNameEditButton->isHidden());
        QVERIFY(panel->ui->deleteTeacherButton->isHidden());
        QVERIFY(panel->ui->csvClassImportButton->isHidden());
        QVERIFY(panel->ui->classAddButton->isHidden());
        QVERIFY(row(0).remove->isHidden());
        // One delete button on screen: the press does nothing.
        row(1).remove->click();
        QVERIFY(panel->confirmDeleteClassForm->isHidden());
        QVERIFY(panel->isEnabled());
    }

    void renameTypeAndSplit()
    {
        const int t = newTeacher("Ada");
        const int a = db()->addClass("Choir", t, "music", 0);
        const int b = db()->addClass("Band", t, "music", 0);
        w->loginAsTeacher(t, a, true);
        openPanel();

        QLineEdit *name = row(1).name;
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, "Strings & <b>Co</b>'; DROP TABLE class;--");
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(classById(b).name, QStringLiteral("Strings & <b>Co</b>'; DROP TABLE class;--"));

        // The current class's type reaches the mode buttons at once.
        row(0).type->setCurrentIndex(1);
        QCOMPARE(classById(a).type, QStringLiteral("language"));
        const QIcon languageIcon = w->ui->practiceModeButton->icon();
        row(0).type->setCurrentIndex(0);
        QCOMPARE(classById(a).type, QStringLiteral("music"));
        QVERIFY(w->ui->practiceModeButton->icon().cacheKey() != languageIcon.cacheKey());

        // Pressing the split button again keeps it down and writes 1 again.
        row(1).split->click();
        QVERIFY(row(1).split->isChecked() && !row(1).unsplit->isChecked());
        QCOMPARE(classById(b).split, 1);
        row(1).split->click();
        QVERIFY(row(1).split->isChecked());
        QCOMPARE(classById(b).split, 1);
        row(1).unsplit->click();
        QCOMPARE(classById(b).split, 0);
        QVERIFY(row(1).unsplit->isChecked() && !row(1).split->isChecked());

        // The current class's room plan follows its split flag.
        row(0).split->click();
        QCOMPARE(classById(a).split, 1);
        QVERIFY(!w->visibleStationBoxes().isEmpty());
        for (StudentBox *box : w->visibleStationBoxes())
            QVERIFY(box->split);
    }

    // The whole station and its two positions are different students: when
    // the class changes between whole and split stations, nobody keeps
    // talking, listening or being left out, neither in the next datagram nor
    // when the class changes back, and a later lecture leaves nobody out,
    // also when practice remembered the omission before the change. A
    // performance ends with the states it gave: the next press starts it
    // over with everybody listening.
    void splitChangeClearsTheStudentsStates_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("performance"); // presses of the performance button in practice
        QTest::addColumn<int>("split");
        QTest::addColumn<QList<int>>("statuses"); // stations 5 and 6, positions a and b when split
        // The datagram before the change.
        QTest::addColumn<quint32>("micMask0");
        QTest::addColumn<quint32>("micMask1");
        QTest::addColumn<int>("teacherTalk");
        QTest::addColumn<QString>("then"); // the mode changed to before the split changes, if any
        QTest::newRow("group work, 5 and 6 talking, split and back")
            << "group" << 0 << 0 << QList<int>{2, 2} << 0x30u << 0x30u << 1 << QString();
        QTest::newRow("practice, 6 talking, split and back")
            << "practice" << 0 << 0 << QList<int>{0, 2} << 0x20u << 0x20u << 1 << QString();
        QTest::newRow("lecture, 5 talking and 6 left out, split and back")
            << "lecture" << 0 << 0 << QList<int>{2, 3} << 0x10u << 0x10u << 1 << QString();
        QTest::newRow("lecture, 6 left out, practice, split and back")
            << "lecture" << 0 << 0 << QList<int>{0, 3} << 0u << 0u << 1 << "practice";
        QTest::newRow("group work, 5a and 6b talking, whole and back")
            << "group" << 0 << 1 << QList<int>{2, 0, 0, 2} << 0x10u << 0x20u << 1 << QString();
        QTest::newRow("performance, everybody listening, split and back")
            << "practice" << 1 << 0 << QList<int>{1, 1} << 0u << 0u << 1 << QString();
        QTest::newRow("performance, everybody talking, split and back")
            << "practice" << 2 << 0 << QList<int>{2, 2} << 0x30u << 0x30u << 1 << QString();
    }
    void splitChangeClearsTheStudentsStates()
    {
        QFETCH(QString, mode);
        QFETCH(int, performance);
        QFETCH(int, split);
        QFETCH(QList<int>, statuses);
        QFETCH(quint32, micMask0);
        QFETCH(quint32, micMask1);
        QFETCH(int, teacherTalk);
        QFETCH(QString, then);

        const int t = newTeacher("Ada");
        const int a = db()->addClass("Choir", t, "music", split);
        db()->addStudentBox(5, 32, 16, a);
        db()->addStudentBox(6, 224, 16, a);
        w->loginAsTeacher(t, a, true);
        auto *modeButton = w->findChild<QAbstractButton *>(mode + QStringLiteral("ModeButton"));
        QVERIFY(modeButton);
        modeButton->click();
        // With every status cleared in this mode, the mix the class starts from.
        StatePacket cleared = w->statePacket;

        const QVector<StudentFrame *> frames = w->visibleStudentFrames();
        QCOMPARE(frames.size(), statuses.size());
        if (performance > 0) {
            for (int i = 0; i < performance; ++i)
                w->cyclePerformanceState();
            QVERIFY(w->ui->performanceButton->isChecked());
            for (int i = 0; i < frames.size(); ++i)
                QCOMPARE(frames[i]->status, statuses[i]);
        } else {
            for (int i = 0; i < frames.size(); ++i)
                frames[i]->setStatus(statuses[i]);
            w->mixStateChanged();
        }
        QCOMPARE(quint32(w->statePacket.micMask0), micMask0);
        QCOMPARE(quint32(w->statePacket.micMask1), micMask1);
        QCOMPARE(int(w->statePacket.teacherTalk), teacherTalk);
        if (!then.isEmpty()) {
            auto *thenButton = w->findChild<QAbstractButton *>(then + QStringLiteral("ModeButton"));
            QVERIFY(thenButton);
            thenButton->click();
            // The new mode clears every status, remembering the omissions.
            cleared = w->statePacket;
        }

        // Nobody talks, listens or is left out; no student's microphone is
        // open; no performance goes on. A failure here ends the row.
        const auto noStudentState = [this] {
            QCOMPARE(quint32(w->statePacket.micMask0), 0u);
            QCOMPARE(quint32(w->statePacket.micMask1), 0u);
            for (StudentBox *box : w->visibleStationBoxes())
                for (StudentFrame *f : box->findChildren<StudentFrame *>()) {
                    QCOMPARE(f->status, int(StudentFrame::None));
                    QVERIFY(f->statusLabel->pixmap(Qt::ReturnByValue).isNull());
                }
            QCOMPARE(w->performanceState, 0);
            QVERIFY(!w->ui->performanceButton->isChecked());
        };

        openPanel();
        QPushButton *to = split ? row(0).unsplit : row(0).split;
        QPushButton *back = split ? row(0).split : row(0).unsplit;
        const quint32 sequence = w->statePacket.sequence;
        to->click();
        QCOMPARE(classById(a).split, 1 - split);
        QVERIFY(quint32(w->statePacket.sequence) > sequence);
        noStudentState();
        if (QTest::currentTestFailed())
            return;
        // Only the mode still has the teacher talk (to everybody in a lecture).
        QCOMPARE(w->statePacket.teacherTalk, cleared.teacherTalk);

        back->click();
        QCOMPARE(classById(a).split, split);
        noStudentState();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(sameMix(w->statePacket, cleared));
        if (performance > 0) {
            w->cyclePerformanceState();
            for (StudentFrame *f : w->visibleStudentFrames())
                QCOMPARE(f->status, int(StudentFrame::Listen));
        }

        // Nobody's omission is remembered for the next lecture either.
        w->ui->practiceModeButton->click();
        w->ui->lectureModeButton->click();
        noStudentState();
    }

    void deleteClassAsksFirst()
    {
        const int t = newTeacher("Ada");
        const int a = db()->addClass("Choir", t, "music", 0);
        w->loginAsTeacher(t, a, true);
        openPanel();
        row(0).remove->click();
        QVERIFY(panel->confirmDeleteClassForm->isHidden());

        const int b = db()->addClass("Band & Co", t, "music", 0);
        w->hideCurrentPopup();
        openPanel();
        row(1).remove->click();
        QWidget *card = panel->confirmDeleteClassForm;
        QVERIFY(card->isVisible());
        QCOMPARE(card->property("classid").toInt(), b);
        QCOMPARE(card->property("classname").toString(), QStringLiteral("Band & Co"));
        QVERIFY(!panel->isEnabled());
        QCOMPARE(w->shownPopup(), static_cast<QWidget *>(panel));

        auto *confirm = card->findChild<QPushButton *>(QStringLiteral("classDeleteButton"));
        QVERIFY(confirm);
        confirm->click();
        QVERIFY(!db()->getClass(b).first);
        QVERIFY(panel->isVisible() && panel->isEnabled());
        QVERIFY(row(1).frame->isHidden());
    }

    void teacherCards()
    {
        const int t = newTeacher("Ada");
        const int a = db()->addClass("Choir", t, "music", 0);
        w->loginAsTeacher(t, a, true);
        openPanel();

        panel->ui->teacherNameEditButton->click();
        QWidget *rename = panel->editTeacherNameForm;
        QVERIFY(rename->isVisible());
        QCOMPARE(rename->parentWidget(), static_cast<QWidget *>(w));
        QCOMPARE(rename->pos(), MainWindow::centredPosition(w->size(), rename->size())
                                    - QPoint(0, MainWindow::TypedTextLift));
        QVERIFY(!panel->isEnabled());
        // Closing the panel closes its cards.
        w->hidePopup(panel);
        QVERIFY(rename->isHidden());

        openPanel();
        QVERIFY(panel->isEnabled());
        panel->ui->deleteTeacherButton->click();
        QWidget *remove = panel->confirmDeleteTeacherForm;
        QVERIFY(remove->isVisible());
        auto *confirm = remove->findChild<QPushButton *>(QStringLiteral("teacherDeleteButton"));
        QVERIFY(confirm);
        confirm->click();
        QVERIFY(!db()->getTeacher(t).first);
        QVERIFY(panel->isHidden() && remove->isHidden());
    }

    void renameTeacherThroughItsCard()
    {
        const int t = newTeacher("Ada");
        const int a = db()->addClass("Choir", t, "music", 0);
        w->loginAsTeacher(t, a, true);
        openPanel();
        panel->ui->teacherNameEditButton->click();
        auto *field = panel->editTeacherNameForm->findChild<QLineEdit *>(QStringLiteral("teacherNameLineEdit"));
        QVERIFY(field);
        field->setText(QStringLiteral("Grace"));
        panel->editTeacherNameForm->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
        QCOMPARE(db()->getTeacher(t).second.name, QStringLiteral("Grace"));
        QVERIFY(panel->isVisible() && panel->isEnabled());
        QCOMPARE(panel->ui->teacherNameLabel->text(), QStringLiteral("Grace"));
        QVERIFY(panel->editTeacherNameForm->isHidden());
    }

    // The teacher-name card goes with the lesson: whatever ends it takes the
    // card away, and what the teacher goes on typing reaches no card, so no
    // name is stored and the panel does not come back over the start screen.
    void teacherNameCardGoesWithTheLesson_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("pairing timeout") << "pairing timeout";
        QTest::newRow("another console taking the unit over") << "takeover";
    }
    void teacherNameCardGoesWithTheLesson()
    {
        QFETCH(QString, road);
        const int t = openPanelForNewTeacher().first;
        panel->ui->teacherNameEditButton->click();
        QWidget *card = panel->editTeacherNameForm;
        auto *field = card->findChild<QLineEdit *>(QStringLiteral("teacherNameLineEdit"));
        QVERIFY(card->isVisible() && field);
        field->setFocus();
        QTest::keyClicks(field, "Ze");

        closePanelBy(road);
        QVERIFY(card->isHidden());
        QTest::keyClick(w->windowHandle(), 'd');
        QTest::keyClick(w->windowHandle(), Qt::Key_Return);
        QCOMPARE(db()->getTeacher(t).second.name, QStringLiteral("Ada"));
        QVERIFY(card->isHidden());
        QVERIFY(panel->isHidden());
        QVERIFY(!w->shownPopup());
    }

    // ---- Switches, help, Done ---------------------------------------------

    void headsetSwitchSetsTheGain()
    {
        openPanel();
        QVERIFY(!panel->ui->vantryHeadsetCheckBox->isChecked());
        panel->ui->vantryHeadsetCheckBox->click();
        QCOMPARE(db()->getMicrophoneGain(), quint8(0));
        QCOMPARE(w->statePacket.microphoneGain, quint8(0));
        panel->ui->vantryHeadsetCheckBox->click();
        QCOMPARE(db()->getMicrophoneGain(), quint8(1));
        QCOMPARE(w->statePacket.microphoneGain, quint8(1));
    }

    void globalPresetAndItsHelp()
    {
        const int t = newTeacher("Ada");
        const int a = db()->addClass("Choir", t, "music", 0);
        w->loginAsTeacher(t, a, true);
        openPanel();
        panel->ui->globalPresetCheckBox->click();
        QVERIFY(db()->getTeacher(t).second.global_preset);
        panel->ui->globalPresetHelpButton->click();
        QVERIFY(w->helpDialogForm->isVisible());
        QVERIFY(!panel->isEnabled());
        w->helpDialogForm->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
        QVERIFY(panel->isEnabled() && panel->isVisible());
        QVERIFY(panel->ui->globalPresetCheckBox->isChecked());
    }

    void doneStoresTheNameBeingTypedBeforeTheCopy()
    {
        const int t = newTeacher("Ada");
        const int a = db()->addClass("Choir", t, "music", 0);
        w->loginAsTeacher(t, a, true);
        openPanel();
        QLineEdit *name = row(0).name;
        name->setFocus();
        QVERIFY(name->hasFocus());
        name->selectAll();
        QTest::keyClicks(name, "Chamber Choir");

        ExportWatch watch([&] { return allClassNames(); });
        panel->ui->settingsExpandedDoneButton->click();
        QVERIFY(watch.exported());
        QVERIFY(watch.namesAtExport.contains(QStringLiteral("Chamber Choir")));
        QCOMPARE(classById(a).name, QStringLiteral("Chamber Choir"));
        QVERIFY(panel->isHidden());
        QCOMPARE(w->shownPopup(), nullptr);
    }

    // ---- Closing the panel by any road -------------------------------------

    void closingSendsWhatWasWritten_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("copies");
        // Done sends a copy whatever happened; any other road only when
        // something was written, and not again after a copy that holds it
        // (the add-class dialog sends its own).
        const QList<std::pair<QString, int>> changes{
            {"nothing", 0},       {"name typed, no Return", 1}, {"type", 1},
            {"split", 1},         {"class added", 1},           {"class deleted", 1},
            {"class imported", 1}, {"headset switch", 1},
        };
        for (const QString road : {"Done", "volume button", "class drop-down", "pairing timeout", "takeover"}) {
            for (const auto &[change, copies] : changes) {
                const int expected = road == QLatin1String("Done")
                                         ? qMax(1, copies) + (change == QLatin1String("class added"))
                                         : copies;
                QTest::addRow("%s, %s", qPrintable(road), qPrintable(change)) << road << change << expected;
            }
        }
    }

    void closingSendsWhatWasWritten()
    {
        QFETCH(QString, road);
        QFETCH(QString, change);
        QFETCH(int, copies);
        const int t = newTeacher("Ada");
        const int a = db()->addClass("Choir", t, "language", 0);
        db()->addClass("Band", t, "music", 1);
        w->loginAsTeacher(t, a, true);
        openPanel();
        ExportWatch watch([] { return QStringList(); });

        if (change == QLatin1String("name typed, no Return")) {
            QLineEdit *name = row(0).name;
            name->setFocus();
            QVERIFY(name->hasFocus());
            name->selectAll();
            QTest::keyClicks(name, "Chamber Choir");
        } else if (change == QLatin1String("type")) {
            row(0).type->setCurrentIndex(0);
        } else if (change == QLatin1String("split")) {
            row(0).split->click();
        } else if (change == QLatin1String("class added")) {
            panel->ui->classAddButton->click();
            QWidget *add = w->loginAddClassForm;
            QVERIFY(add->isVisible());
            add->findChild<QLineEdit *>(QStringLiteral("classNameLineEdit"))->setText(QStringLiteral("Strings"));
            add->findChild<QPushButton *>(QStringLiteral("classAddButton"))->click();
            QVERIFY(panel->isVisible() && panel->isEnabled());
            QCOMPARE(classes(t).size(), 3);
        } else if (change == QLatin1String("class deleted")) {
            row(1).remove->click();
            panel->confirmDeleteClassForm->findChild<QPushButton *>(QStringLiteral("classDeleteButton"))->click();
            QCOMPARE(classes(t).size(), 1);
        } else if (change == QLatin1String("class imported")) {
            QVERIFY(importFile(writeFile("road.csv", sheet("Imported", "music", "no", {"1,1,Ann"}))) > 0);
        } else if (change == QLatin1String("headset switch")) {
            panel->ui->vantryHeadsetCheckBox->click();
        }
        QVERIFY(panel->isVisible());

        closePanelBy(road);
        QVERIFY(panel->isHidden());
        QCoreApplication::processEvents();
        QCOMPARE(watch.count, copies);
        if (copies > 0)
            QCOMPARE(classRowsInExportCopy(), classRows(db()->database()));
        if (change == QLatin1String("name typed, no Return"))
            QCOMPARE(classById(a).name, QStringLiteral("Chamber Choir"));

        // Opened and closed again without a change: nothing more goes out.
        w->hideCurrentPopup();
        w->loginSplash->hide();
        w->loginAsTeacher(t, a, true);
        openPanel();
        w->ui->volumeButton->click();
        QVERIFY(panel->isHidden());
        QCoreApplication::processEvents();
        QCOMPARE(watch.count, copies);
    }

    // The store's write count starts again at 0 whenever it opens again (a
    // download, a restore, a factory reset): a count that comes back to the
    // one of the last copy, made on the earlier connection, is still a change.
    void closingAfterTheStoreReopenedSendsWhatWasWritten_data()
    {
        QTest::addColumn<QString>("road");
        for (const char *road : {"volume button", "class drop-down", "pairing timeout"})
            QTest::newRow(road) << QString::fromLatin1(road);
    }
    void closingAfterTheStoreReopenedSendsWhatWasWritten()
    {
        QFETCH(QString, road);
        // The count starts from 0 here, not from every write the tests
        // before made: the new count is brought up to the mark one click
        // at a time.
        db()->closeDatabase();
        QVERIFY(db()->initializeDatabase());
        openPanelForNewTeacher();
        // Enough writes before the copy that the new count has a way to go.
        for (int i = 0; i < 40; ++i)
            panel->ui->vantryHeadsetCheckBox->click();
        panel->ui->settingsExpandedDoneButton->click();
        const qint64 mark = writeCount();
        QVERIFY(mark >= 40);

        db()->closeDatabase();
        QVERIFY(db()->initializeDatabase());
        openPanel();
        QVERIFY(writeCount() < mark);
        ExportWatch watch([] { return QStringList(); });
        while (writeCount() < mark)
            panel->ui->vantryHeadsetCheckBox->click();
        QCOMPARE(writeCount(), mark);

        closePanelBy(road);
        QVERIFY(panel->isHidden());
        QCoreApplication::processEvents();
        QCOMPARE(watch.count, 1);
        QCOMPARE(classRowsInExportCopy(), classRows(db()->database()));
    }

    // A copy that could not be made holds none of the writes: when the add-
    // class dialog's copy fails, the panel closing by another road still
    // sends what was written.
    void closingAfterAFailedCopySendsWhatWasWritten()
    {
        const int t = openPanelForNewTeacher().first;
        ExportWatch watch([] { return QStringList(); });
        panel->ui->classAddButton->click();
        QWidget *add = w->loginAddClassForm;
        QVERIFY(add->isVisible());
        add->findChild<QLineEdit *>(QStringLiteral("classNameLineEdit"))->setText(QStringLiteral("Strings"));
        // The disk refuses the copy (the earlier one is gone already).
        filesteps::failAtStep(1, true);
        add->findChild<QPushButton *>(QStringLiteral("classAddButton"))->click();
        const QString failed = filesteps::failedStep();
        filesteps::failAtStep(0);
        QVERIFY2(failed == QLatin1String("create ") + databaseFilePath(QLatin1String(EXPORT_DATABASE_FILE)),
                 qPrintable(failed));
        QCOMPARE(classes(t).size(), 2);
        QCOMPARE(watch.count, 0);
        QVERIFY(panel->isVisible());

        w->ui->volumeButton->click();
        QVERIFY(panel->isHidden());
        QCoreApplication::processEvents();
        QCOMPARE(watch.count, 1);
        QVERIFY(classRowsInExportCopy().filter(QStringLiteral(" Strings ")).size() == 1);
    }

    // A card over the panel sends it a show event when it closes, even after
    // the panel hid: that opens nothing, and sends nothing the next time.
    void cardsClosingAfterThePanelOpenNothing()
    {
        const int a = openPanelForNewTeacher().second;
        panel->ui->teacherNameEditButton->click();
        QVERIFY(panel->editTeacherNameForm->isVisible());
        ExportWatch watch([] { return QStringList(); });
        w->ui->volumeButton->click();
        QVERIFY(panel->isHidden() && panel->editTeacherNameForm->isHidden());
        QCoreApplication::processEvents();
        db()->updateClassName(a, QStringLiteral("Written while closed"));
        openPanel();
        w->ui->volumeButton->click();
        QCoreApplication::processEvents();
        QCOMPARE(watch.count, 0);
    }

    // ---- The panel's dialogs ----------------------------------------------

    void addClassDialogHidesWithThePanel()
    {
        const int t = openPanelForNewTeacher().first;
        panel->ui->classAddButton->click();
        QWidget *add = w->loginAddClassForm;
        QVERIFY(add->isVisible());
        w->ui->volumeButton->click();
        QVERIFY(w->volumeMenu->isVisible());
        QVERIFY(panel->isHidden());
        QVERIFY(add->isHidden());
        QVERIFY(!add->property("showDialogStacked").toBool());
        QCOMPARE(classes(t).size(), 1);

        // The start screen's own add-class dialog is no card of the panel's.
        w->ui->volumeButton->click();
        openPanel();
        add->setProperty("fromlogin", true);
        w->showPopup(add);
        QVERIFY(panel->isHidden() && add->isVisible());
        w->hidePopup(add);
    }

    void teacherNameDialogFollowsTheWindow()
    {
        openPanelForNewTeacher();
        panel->ui->teacherNameEditButton->click();
        QWidget *rename = panel->editTeacherNameForm;
        QVERIFY(rename->isVisible());
        const QSize before = w->size();
        const QSize panelSize = panel->size();
        w->resize(before + QSize(120, 80));
        QTRY_COMPARE(w->size(), before + QSize(120, 80));
        QCOMPARE(panel->size(), panelSize);
        QCOMPARE(rename->pos(), MainWindow::centredPosition(w->size(), rename->size())
                                    - QPoint(0, MainWindow::TypedTextLift));
        w->resize(before);
        QTRY_COMPARE(w->size(), before);
        QCOMPARE(rename->pos(), MainWindow::centredPosition(w->size(), rename->size())
                                    - QPoint(0, MainWindow::TypedTextLift));
    }

    // ---- Class sheet import -----------------------------------------------

    void importWholeStations()
    {
        const int t = newTeacher("Ada");
        w->loginAsTeacher(t, db()->addClass("Choir", t, "music", 0), true);
        openPanel();
        const QString path = writeFile("whole.csv",
            sheet("Year 7; DROP TABLE student", "Music", "No",
                  {"1,1,Ann,,,1b,Nobody", "2,2,\"O'Brien, Pat\"", "3,3a,Mismatch", "4,4,", "5,2,Later"}));
        const int id = importFile(path);
        QVERIFY(id > 0);
        const Class c = classById(id);
        QCOMPARE(c.name, QStringLiteral("Year 7; DROP TABLE student"));
        QCOMPARE(c.type, QStringLiteral("music"));
        QCOMPARE(c.split, 0);
        const auto n = names(id);
        QCOMPARE(n.value("1a"), QStringLiteral("Ann"));
        QCOMPARE(n.value("1b"), QStringLiteral("Student 1")); // unsplit: position b untouched
        QCOMPARE(n.value("2a"), QStringLiteral("Later"));     // the later line wins
        QCOMPARE(n.value("3a"), QStringLiteral("Student 3")); // "3a" names no station here
        QCOMPARE(n.value("4a"), QStringLiteral("Student 4")); // empty name keeps the copy's
        // The panel shows the new class.
        QCOMPARE(row(1).name->text(), c.name);
        QCOMPARE(row(1).name->property("rowid").toInt(), id);
        QVERIFY(db()->getClass(1).first);
    }

    void importSplitStations()
    {
        const int t = newTeacher("Ada");
        w->loginAsTeacher(t, db()->addClass("Choir", t, "music", 0), true);
        openPanel();
        const int id = importFile(writeFile("split.csv",
            sheet("French", "LANGUAGE", "Yes", {"1,1a,Ann,,,1b,Bob", "2,3a,Cy,,,3b,Di", "3,12,Ed"})));
        QVERIFY(id > 0);
        QCOMPARE(classById(id).type, QStringLiteral("language"));
        QCOMPARE(classById(id).split, 1);
        const auto n = names(id);
        QCOMPARE(n.value("1a"), QStringLiteral("Ed")); // "12" loses its last digit
        QCOMPARE(n.value("1b"), QStringLiteral("Bob"));
        QCOMPARE(n.value("3a"), QStringLiteral("Cy"));
        QCOMPARE(n.value("3b"), QStringLiteral("Di"));
        QCOMPARE(row(1).type->currentIndex(), 1);
        QVERIFY(row(1).split->isChecked());
    }

    // A spreadsheet's export in the Windows code page, with more than a
    // mebibyte of its own below the class.
    void importLongWindowsSheet()
    {
        openPanelForNewTeacher();
        QByteArray bytes = sheet("Chor", "Music", "No", {QString::fromUtf8("1,1,J\xc3\xb6rg")});
        bytes.replace("J\xc3\xb6rg", "J\xf6rg");
        bytes += QByteArray("notes,,,,,,\r\n").repeated(100000);
        QVERIFY(bytes.size() > 1024 * 1024);
        const int id = importFile(writeFile("long.csv", bytes));
        QVERIFY(id > 0);
        QCOMPARE(classById(id).name, QStringLiteral("Chor"));
        QCOMPARE(names(id).value("1a"), QString::fromUtf8("J\xc3\xb6rg"));
    }

    void importWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("cancelled") << QByteArray() << true;
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("no header cells") << QByteArray("just,some\ncells\n") << false;
        QTest::newRow("UTF-16") << QByteArray("\xff\xfe" "C\0l\0a\0s\0s\0", 12) << false;
        QTest::newRow("too large") << QByteArray(2 * 1024 * 1024, ',') << false;
    }

    void importWritesNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, cancelled);
        const int t = newTeacher("Ada");
        w->loginAsTeacher(t, db()->addClass("Choir", t, "music", 0), true);
        openPanel();
        const QString path = cancelled ? QString() : writeFile("bad.csv", bytes);
        QVERIFY(cancelled || !path.isEmpty());
        const QStringList before = allClassNames();
        if (!cancelled)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^importClass"));
        QCOMPARE(importFile(path), 0);
        QCOMPARE(allClassNames(), before);
        QVERIFY(panel->isVisible());
    }

    void importRefusedForANinthClass()
    {
        const int t = newTeacher("Ada");
        int first = 0;
        for (int i = 1; i <= 8; ++i) {
            const int id = db()->addClass(QStringLiteral("C%1").arg(i), t, "music", 0);
            first = first ? first : id;
        }
        w->loginAsTeacher(t, first, true);
        openPanel();
        const QStringList before = allClassNames();
        QCOMPARE(importFile(writeFile("ninth.csv", sheet("Ninth", "music", "no", {"1,1,Ann"}))), 0);
        QCOMPARE(allClassNames(), before);
        QVERIFY(row(7).frame->isVisible());
    }

    void importedNamesAreShownAsPlainText()
    {
        const int t = newTeacher("Ada");
        w->loginAsTeacher(t, db()->addClass("Choir", t, "music", 0), true);
        openPanel();
        const int id = importFile(writeFile("html.csv", sheet("<img src=x>", "music", "no", {})));
        QVERIFY(id > 0);
        QCOMPARE(row(1).name->text(), QStringLiteral("<img src=x>"));
    }

    // ---- A file dialog's answer after the lesson moved on ---------------

    // The file dialog is modal, and the heartbeat, the link and the transfer
    // go on while it is open. Whatever of this happens before the teacher
    // picks the sheet, the answer is dropped with one log line: no class
    // for a teacher logged out, none on a store the unit's copy replaced
    // (where the id may be another teacher's), none for a panel closed.
    void importAfterTheLessonMovedOn_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("why");
        const QString logout = QStringLiteral("a teacher logged out or in meanwhile");
        QTest::newRow("pairing timeout") << "pairing timeout" << logout;
        QTest::newRow("pairing timeout, the unit's copy placed") << "unit's copy" << logout;
        QTest::newRow("pairing timeout, the unit's copy placed, its teacher of that id in")
            << "unit's copy, logged in" << logout;
        QTest::newRow("another console taking the unit over") << "takeover" << logout;
        QTest::newRow("taken over, then back: the unit's copy placed") << "takeover, unit's copy" << logout;
        QTest::newRow("logged out and in again") << "logged out and in" << logout;
        QTest::newRow("the store opened again") << "store reopened"
                                                << QStringLiteral("the data store was opened again meanwhile");
        QTest::newRow("the panel closed") << "panel closed" << QStringLiteral("the form that asked has closed");
    }
    void importAfterTheLessonMovedOn()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, why);
        const auto [t, a] = openPanelForNewTeacher();
        // In the unit's copy the id is another teacher's, with a class of hers.
        const QByteArray copy = unitCopy({QStringLiteral("UPDATE teacher SET name = 'Bea' WHERE id = %1;").arg(t),
                                          QStringLiteral("UPDATE class SET name = 'Band' WHERE id = %1;").arg(a)});
        QVERIFY(!copy.isEmpty());
        const QString path = writeFile("late.csv", sheet("Imported", "music", "no", {"1,1,Ann"}));

        QStringList classesAfterMeanwhile;
        bool asked = false;
        panel->chooseCsvFile = [&](QWidget *) {
            asked = true;
            if (meanwhile == QLatin1String("store reopened")) {
                db()->closeDatabase();
                if (!db()->initializeDatabase())
                    return QString();
            } else if (meanwhile == QLatin1String("panel closed")) {
                w->ui->volumeButton->click();
            } else if (meanwhile == QLatin1String("logged out and in")) {
                w->logoutTeacher();
                w->loginSplash->hide();
                w->loginAsTeacher(t, a, true);
                openPanel();
            } else {
                closePanelBy(meanwhile.startsWith(QLatin1String("takeover")) ? QStringLiteral("takeover")
                                                                              : QStringLiteral("pairing timeout"));
                if (meanwhile.contains(QLatin1String("unit's copy")))
                    placeUnitCopy(copy);
                if (meanwhile == QLatin1String("unit's copy, logged in")) {
                    w->loginSplash->hide();
                    w->loginAsTeacher(t, a, true);
                    openPanel();
                }
            }
            classesAfterMeanwhile = classRows(db()->database());
            return path;
        };
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("importClassFromCsv: dropped, ") + why));
        panel->ui->csvClassImportButton->click();
        QVERIFY(asked);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(classRows(db()->database()), classesAfterMeanwhile);
        QVERIFY(classRows(db()->database()).filter(QStringLiteral(" Imported ")).isEmpty());
        if (meanwhile.contains(QLatin1String("unit's copy"))) {
            QCOMPARE(db()->getTeacher(t).second.name, QStringLiteral("Bea"));
            QCOMPARE(classes(t).size(), 1);
        }
    }

    // The panel asks through the program's one door to file dialogs, which
    // tests answer; no dialog of the desktop's opens.
    void importAsksThroughThePlatformDialogs()
    {
        const int t = openPanelForNewTeacher().first;
        const QString path = writeFile("door.csv", sheet("Through the door", "music", "no", {"1,1,Ann"}));
        QStringList asked;
        platformdialogs::openFileName = [&](QWidget *parent, const QString &caption, const QString &folder,
                                            const QString &filter) {
            asked << QString::number(parent == panel) << caption << folder << filter;
            return path;
        };
        panel->chooseCsvFile = platformCsvChooser;
        // A dialog of the desktop's would wait for an answer for ever: it is
        // closed unanswered.
        QTimer closer;
        connect(&closer, &QTimer::timeout, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        closer.start(200);
        panel->ui->csvClassImportButton->click();
        closer.stop();
        platformdialogs::restoreDefaults();
        QCOMPARE(asked, (QStringList{"1", "Import Class from CSV", QString(), "CSV Files (*.csv)"}));
        QCOMPARE(classes(t).size(), 2);
        QCOMPARE(classes(t).at(1).name, QStringLiteral("Through the door"));
    }
};

QTEST_MAIN(TestClassSettings)
#include "tst_classsettings.moc"
