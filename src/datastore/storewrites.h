#pragma once

#include <QtGlobal>

class QSqlDatabase;
class WelkoDatabase;

// Rows inserted, changed or deleted on the connection since it opened (what
// SQLite counts as its total changes), or -1 while it is closed or the count
// cannot be read. Two equal counts on one connection mean nothing was
// written between them.
qint64 storeWriteCount(const QSqlDatabase &connection);

// A moment in the store's writes. The count starts again at 0 on every
// connection, so a count means nothing once the store has opened again (after
// a download, a restore, a factory reset): a mark belongs to the connection
// it was read on, and a mark of an earlier connection equals none of the
// current one's.
struct StoreWriteMark
{
    quint64 connection = 0; // WelkoDatabase::connectionSerial; 0 for none
    qint64 writes = -1;     // storeWriteCount; -1 for none

    bool isSet() const { return connection != 0 && writes >= 0; }
    bool operator==(const StoreWriteMark &other) const
    {
        return connection == other.connection && writes == other.writes;
    }
    bool operator!=(const StoreWriteMark &other) const { return !(*this == other); }
};

// The store's current connection and its write count; unset while the store
// is closed.
StoreWriteMark storeWriteMark(const WelkoDatabase &store);
