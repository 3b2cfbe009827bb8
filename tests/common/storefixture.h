#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include "datastore/welkodatabase.h"

// A private data folder for one test: the store's files land in it, and the
// test reads them back through connections of its own.
class DataFolder
{
public:
    DataFolder();
    ~DataFolder();

    bool isValid() const { return dir.isValid(); }
    QString root() const { return dir.path(); }
    // The folder the store uses, and its live file.
    QString dataPath() const;
    QString livePath() const;
    // Files in the store's folder, sorted.
    QStringList files() const;

private:
    QTemporaryDir dir;
    QByteArray previous;
};

using Rows = QList<QVariantList>;

// Runs one statement on a connection of its own to the file and returns every
// row; a failure comes back as a single row holding the text "ERROR: ...".
Rows sqlRows(const QString &file, const QString &sql, const QVariantList &values = {});
// Runs statements in order on one connection; false at the first failure.
bool sqlExec(const QString &file, const QStringList &statements);
// The first column of the first row, or an invalid value.
QVariant sqlValue(const QString &file, const QString &sql, const QVariantList &values = {});
// The whole content of every table of the store, for comparing two files.
QString dumpTables(const QString &file);
// The schema of a database file, object by object.
QStringList schemaOf(const QString &file);

// Values shorter to write in rows.
QVariantList row(std::initializer_list<QVariant> values);

// Damages the database file the way a bad sector can, leaving its schema
// readable: the root page of the table claims `cells` cells. False when the
// table is not found or the file cannot be written.
bool setRootPageCellCount(const QString &file, const QString &table, quint16 cells);

// The store, except that its next opens (clearingOpens of them) find the live
// file of a schema version the store clears, and so start from the default
// rows, the way a file the checks let through could still end.
class ClearingStore : public WelkoDatabase
{
public:
    int clearingOpens = 0;
    bool initializeDatabase() override;
};

// A window's store (the pointer `slot`) closed and replaced by a ClearingStore
// whose next open clears, until giveBack() or the end of this object: the
// window never holds the clearing store once it is gone, also when a check
// ends the test early.
class ClearingStoreInPlace
{
public:
    explicit ClearingStoreInPlace(WelkoDatabase *&slot);
    ~ClearingStoreInPlace();
    ClearingStoreInPlace(const ClearingStoreInPlace &) = delete;
    ClearingStoreInPlace &operator=(const ClearingStoreInPlace &) = delete;

    // The clearing store opened and the window holds it.
    bool holding() const { return m_holding; }
    // The window's own store back in its place, opened again; once.
    bool giveBack();

    ClearingStore clearing;

private:
    WelkoDatabase *&m_slot;
    WelkoDatabase *m_real;
    bool m_holding = false;
    bool m_givenBack = false;
};
