/*
 * Gives each test a private data folder by pointing XDG_DATA_HOME at a temporary directory, and
 * reads or writes store files through short-lived SQLite connections of its own. Each query helper
 * opens a uniquely named connection, runs its body and removes the connection before it returns.
 * Other helpers damage a file's root page, or put a ClearingStore in a window's store pointer
 * until the real store is given back.
 */
#include "storefixture.h"

#include "datastore/databasepaths.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

int connectionCounter = 0;

template <typename Body>
auto withConnection(const QString &file, Body body)
{
    // A fresh name for each call keeps addDatabase from replacing a connection that is still
    // registered under the same name.
    const QString name = QStringLiteral("check-%1").arg(++connectionCounter);
    decltype(body(std::declval<QSqlDatabase &>())) result;
    {
        // The handle lives in an inner scope, so it is destroyed before removeDatabase runs, which
        // expects no handle to that connection to remain.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.open();
        result = body(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

} // namespace

DataFolder::DataFolder()
    : previous(qgetenv("XDG_DATA_HOME"))
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
}

DataFolder::~DataFolder()
{
    qputenv("XDG_DATA_HOME", previous);
}

QString DataFolder::dataPath() const
{
    // The folder is derived from the live file's path, so it follows wherever databaseFilePath
    // puts the store under the redirected data home.
    return QFileInfo(livePath()).absolutePath();
}

QString DataFolder::livePath() const
{
    return databaseFilePath(QStringLiteral("ondrix5.db"));
}

QStringList DataFolder::files() const
{
    return QDir(dataPath()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

Rows sqlRows(const QString &file, const QString &sql, const QVariantList &values)
{
    return withConnection(file, [&](QSqlDatabase &db) {
        Rows rows;
        QSqlQuery q(db);
        if (!q.prepare(sql)) {
            rows << QVariantList{QStringLiteral("ERROR: ") + q.lastError().text()};
            return rows;
        }
        // Values bind in order to the ? placeholders; each returned row holds one value per result
        // column.
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec()) {
            rows << QVariantList{QStringLiteral("ERROR: ") + q.lastError().text()};
            return rows;
        }
        while (q.next()) {
            QVariantList r;
            for (int i = 0; i < q.record().count(); ++i)
                r << q.value(i);
            rows << r;
        }
        return rows;
    });
}

bool sqlExec(const QString &file, const QStringList &statements)
{
    return withConnection(file, [&](QSqlDatabase &db) {
        for (const QString &s : statements) {
            QSqlQuery q(db);
            if (!q.exec(s)) {
                qWarning("sqlExec: %s: %s", qPrintable(s), qPrintable(q.lastError().text()));
                return false;
            }
        }
        return true;
    });
}

QVariant sqlValue(const QString &file, const QString &sql, const QVariantList &values)
{
    const Rows rows = sqlRows(file, sql, values);
    // A failed statement gives its "ERROR: ..." text here, because that text is the first cell of
    // the error row.
    return rows.isEmpty() || rows.first().isEmpty() ? QVariant() : rows.first().first();
}

QString dumpTables(const QString &file)
{
    QString out;
    for (const QVariantList &t :
         sqlRows(file, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))) {
        const QString table = t.value(0).toString();
        out += table + QLatin1Char('\n');
        // Tables are sorted by name and rows by rowid, so two files with the same content give the
        // same text; NULL is written apart from an empty string.
        for (const QVariantList &r : sqlRows(file, QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table))) {
            QStringList cells;
            for (const QVariant &v : r)
                cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
            out += QLatin1String("  ") + cells.join(QLatin1Char('|')) + QLatin1Char('\n');
        }
    }
    return out;
}

QVariantList row(std::initializer_list<QVariant> values)
{
    return QVariantList(values);
}

bool setRootPageCellCount(const QString &file, const QString &table, quint16 cells)
{
    const int root = sqlValue(file, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = ?"), {table}).toInt();
    const int pageSize = sqlValue(file, QStringLiteral("PRAGMA page_size")).toInt();
    // A table that is not found reads as root 0 and is refused; a page size under 512 is refused
    // too.
    if (root < 1 || pageSize < 512)
        return false;
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    // The page header starts after the file header on page 1; its cell
    // count is the big-endian word at offset 3.
    const qint64 at = qint64(root - 1) * pageSize + (root == 1 ? 100 : 0) + 3;
    // High byte first: 300 cells are written as the bytes 1 and 44.
    const char count[2] = {char(cells >> 8), char(cells & 0xFF)};
    return f.seek(at) && f.write(count, 2) == 2;
}

bool ClearingStore::initializeDatabase()
{
    // Each open while clearingOpens is above zero uses one up and rewrites the live file's
    // user_version before the real open.
    if (clearingOpens > 0) {
        --clearingOpens;
        const QString live = databaseFilePath(QStringLiteral("ondrix5.db"));
        if (!sqlExec(live, {QStringLiteral("PRAGMA user_version = 13")}))
            qWarning("ClearingStore: could not change the live file's version");
    }
    return WelkoDatabase::initializeDatabase();
}

ClearingStoreInPlace::ClearingStoreInPlace(WelkoDatabase *&slot) : m_slot(slot), m_real(slot)
{
    // If the clearing store fails to open, the slot keeps the closed real store and holding()
    // stays false; giveBack later reopens the real store.
    m_real->closeDatabase();
    if (!clearing.initializeDatabase())
        return;
    // Set only after the first open, so the clearing applies to the next open and not to the one
    // just made.
    clearing.clearingOpens = 1;
    m_slot = &clearing;
    m_holding = true;
}

ClearingStoreInPlace::~ClearingStoreInPlace()
{
    giveBack();
}

bool ClearingStoreInPlace::giveBack()
{
    // Runs once at most, from either giveBack or the destructor; the slot is restored before the
    // clearing store closes.
    if (m_givenBack)
        return true;
    m_givenBack = true;
    m_slot = m_real;
    m_holding = false;
    clearing.closeDatabase();
    return m_real->initializeDatabase();
}

QStringList schemaOf(const QString &file)
{
    QStringList schema;
    // One line per object, as "type name table: sql", sorted by type and then by name.
    for (const QVariantList &r :
         sqlRows(file, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name")))
        schema << r.value(0).toString() + QLatin1Char(' ') + r.value(1).toString() + QLatin1Char(' ')
                      + r.value(2).toString() + QStringLiteral(": ") + r.value(3).toString();
    return schema;
}
