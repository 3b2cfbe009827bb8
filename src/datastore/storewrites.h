#pragma once

#include <QtGlobal>

class QSqlDatabase;

// Rows inserted, changed or deleted on the connection since it opened (what
// SQLite counts as its total changes), or -1 while it is closed or the count
// cannot be read. Two equal counts on one connection mean nothing was
// written between them.
qint64 storeWriteCount(const QSqlDatabase &connection);
