/*
 * Keeps the store's file format in one place: the statements that make a new database, the
 * conversions from older versions, and the version number, all held in a single Schema that tests
 * may extend and reset. convertToCurrentVersion walks a file from its version to schemaVersion()
 * one step at a time. Each step runs that version's conversion statements and then the new
 * user_version inside one immediate transaction. The version is read back before the next step.
 */
#include "datastore/schema.h"

#include <QDebug>
#include <QMap>

#include <sqlite3.h>

namespace {

// A trigger rather than inserts of its own, so that every class row inserted later also gets six
// presets named Custom Preset 1 to 6.
QString presetTrigger()
{
    return QStringList{
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS create_group_preset AFTER INSERT ON class BEGIN "),
        QStringLiteral("  INSERT INTO group_preset (name, class) VALUES ('Custom Preset 1', new.id);"),
        QStringLiteral("  INSERT INTO group_preset (name, class) VALUES ('Custom Preset 2', new.id);"),
        QStringLiteral("  INSERT INTO group_preset (name, class) VALUES ('Custom Preset 3', new.id);"),
        QStringLiteral("  INSERT INTO group_preset (name, class) VALUES ('Custom Preset 4', new.id);"),
        QStringLiteral("  INSERT INTO group_preset (name, class) VALUES ('Custom Preset 5', new.id);"),
        QStringLiteral("  INSERT INTO group_preset (name, class) VALUES ('Custom Preset 6', new.id);"),
        QStringLiteral("END;"),
    }.join(QLatin1Char('\n'));
}

// Shared by the new-store statements and the version 11 conversion, so a converted file and a new
// one end with the same table and its single row.
const QString createGlobalSettings =
    QStringLiteral("CREATE TABLE IF NOT EXISTS globalsettings (microphone_gain INTEGER DEFAULT 0);");
const QString insertGlobalSettings =
    QStringLiteral("INSERT INTO globalsettings (microphone_gain) VALUES (0);");

// The default class names teacher 1: in a new, empty teacher table, the first inserted row takes
// id 1 as its INTEGER PRIMARY KEY.
QStringList shippedStatements()
{
    return QStringList{
        QStringLiteral("CREATE TABLE IF NOT EXISTS teacher (id INTEGER PRIMARY KEY, name TEXT, global_preset INTEGER DEFAULT 0);"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS class (id INTEGER PRIMARY KEY, name TEXT, teacher INTEGER, type TEXT DEFAULT 'music', split INTEGER DEFAULT 0, FOREIGN KEY(teacher) REFERENCES teacher(id) ON DELETE CASCADE);"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS student (id INTEGER PRIMARY KEY, name TEXT DEFAULT '', class INTEGER, FOREIGN KEY(class) REFERENCES class(id) ON DELETE CASCADE);"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS station (id INTEGER PRIMARY KEY, port INTEGER, x INTEGER, y INTEGER, class INTEGER, student_0 INTEGER, student_1 INTEGER, FOREIGN KEY(class) REFERENCES class(id) ON DELETE CASCADE, FOREIGN KEY(student_0) REFERENCES student(id) ON DELETE CASCADE, FOREIGN KEY(student_1) REFERENCES student(id) ON DELETE CASCADE);"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS group_preset (id INTEGER PRIMARY KEY, name TEXT, class INTEGER, FOREIGN KEY(class) REFERENCES class(id) ON DELETE CASCADE);"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS group_preset_student (id INTEGER PRIMARY KEY, group_preset INTEGER, student INTEGER, index_ INTEGER, FOREIGN KEY(group_preset) REFERENCES group_preset(id) ON DELETE CASCADE);"),
        createGlobalSettings,
        insertGlobalSettings,
        presetTrigger(),
        QStringLiteral("INSERT INTO teacher (name) VALUES ('Default Teacher');"),
        QStringLiteral("INSERT INTO class (name, teacher) VALUES ('Default Class', 1);"),
        QStringLiteral("CREATE VIEW IF NOT EXISTS station_student AS SELECT station.id AS 'station.id', port, x, y, station.class AS class, student_0, student_1, s0.name AS name_0, s1.name AS name_1 FROM station LEFT OUTER JOIN student AS s0 ON student_0 = s0.id LEFT OUTER JOIN student AS s1 ON student_1 = s1.id;"),
    };
}

// Version 11 files predate the global setting.
const QMap<int, QStringList> shippedConversions{
    {11, {createGlobalSettings, insertGlobalSettings}},
};

// What the program makes and converts, with any versions a test added.
struct Schema
{
    int version = USER_VERSION;
    QStringList statements = shippedStatements();
    QMap<int, QStringList> conversions = shippedConversions;
};

Schema &schema()
{
    // A function-local static, built on first call; tests change this same object, and every
    // caller sees the change.
    static Schema current;
    return current;
}

// SQLITE_OK with the low 16 bits in version; otherwise the code from prepare or step, with version
// untouched, so a query that returns no row gives SQLITE_DONE.
int currentVersion(sqlite3 *db, int *version)
{
    sqlite3_stmt *q = nullptr;
    int code = sqlite3_prepare_v2(db, "PRAGMA user_version;", -1, &q, nullptr);
    if (code == SQLITE_OK) {
        code = sqlite3_step(q);
        if (code == SQLITE_ROW) {
            // The store reads the low 16 bits.
            *version = sqlite3_column_int(q, 0) & 0xFFFF;
            code = SQLITE_OK;
        }
    }
    sqlite3_finalize(q);
    return code;
}

int convertOneVersion(sqlite3 *db, int fromVersion, QString *error)
{
    const QStringList statements = QStringList{QStringLiteral("BEGIN IMMEDIATE;")}
        + schema().conversions.value(fromVersion)
        + QStringList{QStringLiteral("PRAGMA USER_VERSION = %1;").arg(fromVersion + 1), QStringLiteral("COMMIT;")};
    for (const QString &statement : statements) {
        char *message = nullptr;
        // The first statement that fails stops the loop, and none after it runs.
        const int code = sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, &message);
        if (code == SQLITE_OK)
            continue;
        if (error)
            *error = QString::fromUtf8(message ? message : sqlite3_errstr(code));
        sqlite3_free(message);
        // A failed COMMIT may have ended the transaction itself.
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        return code;
    }
    return SQLITE_OK;
}

} // namespace

int schemaVersion()
{
    return schema().version;
}

const QStringList &schemaStatements()
{
    return schema().statements;
}

bool hasConversionFrom(int version)
{
    // A version below the current one that has a conversion entry; for example 10, with no entry,
    // or any version at or above the current one, gives false.
    return version < schema().version && schema().conversions.contains(version);
}

int convertToCurrentVersion(sqlite3 *db, int fromVersion, QString *error)
{
    int version = fromVersion;
    while (version != schema().version) {
        if (!hasConversionFrom(version)) {
            if (error)
                *error = QStringLiteral("no conversion from version %1").arg(version);
            return SQLITE_NOTFOUND;
        }
        qDebug().nospace() << "database conversion: converting to version " << version + 1;
        int code = convertOneVersion(db, version, error);
        // Starts at the old version, so a failed read-back leaves the comparison below meaningless
        // only on the path that has already returned.
        int next = version;
        if (code == SQLITE_OK)
            code = currentVersion(db, &next);
        if (code != SQLITE_OK) {
            qWarning() << "database conversion: failed to convert from version" << version << ":"
                       << (error ? *error : QString());
            return code;
        }
        // A new version that did not stick would make this go round forever.
        if (next != version + 1) {
            if (error)
                *error = QStringLiteral("version %1 became %2, not %3").arg(version).arg(next).arg(version + 1);
            return SQLITE_ERROR;
        }
        version = next;
    }
    return SQLITE_OK;
}

namespace schematest {

void addNextVersion(const QStringList &statements)
{
    Schema &s = schema();
    // The conversion is keyed by the version it starts from: with the shipped schema, statements
    // added here run from 12, new stores also run them after the shipped ones, and the version
    // becomes 13.
    s.conversions.insert(s.version, statements);
    s.statements += statements;
    ++s.version;
}

void removeAddedVersions()
{
    // A freshly built Schema brings back USER_VERSION, the shipped statements and the shipped
    // conversions, dropping every added version at once.
    schema() = Schema();
}

} // namespace schematest
