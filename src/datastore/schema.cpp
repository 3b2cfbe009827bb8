#include "datastore/schema.h"

#include <sqlite3.h>

namespace {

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

const QString createGlobalSettings =
    QStringLiteral("CREATE TABLE IF NOT EXISTS globalsettings (microphone_gain INTEGER DEFAULT 0);");
const QString insertGlobalSettings =
    QStringLiteral("INSERT INTO globalsettings (microphone_gain) VALUES (0);");

} // namespace

const QStringList &schemaStatements()
{
    static const QStringList statements{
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
    return statements;
}

// Version 11 files predate the global setting.
const QMap<quint16, QStringList> databaseConversions{
    {11, {createGlobalSettings, insertGlobalSettings}},
};

int convertOneVersion(sqlite3 *db, quint16 fromVersion, QString *error)
{
    if (!databaseConversions.contains(fromVersion)) {
        if (error)
            *error = QStringLiteral("no conversion from version %1").arg(fromVersion);
        return SQLITE_NOTFOUND;
    }
    const QStringList statements = QStringList{QStringLiteral("BEGIN IMMEDIATE;")}
        + databaseConversions.value(fromVersion)
        + QStringList{QStringLiteral("PRAGMA USER_VERSION = %1;").arg(fromVersion + 1), QStringLiteral("COMMIT;")};
    for (const QString &statement : statements) {
        char *message = nullptr;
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
