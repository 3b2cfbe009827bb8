/*
 * Reads SQLite's total_changes() count for a connection and pairs it with the store's connection
 * serial, so two marks compare equal only on one connection with nothing written between them.
 */
#include "datastore/storewrites.h"

#include "datastore/welkodatabase.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

qint64 storeWriteCount(const QSqlDatabase &connection)
{
    if (!connection.isOpen())
        return -1;
    QSqlQuery query(connection);
    if (!query.exec(QStringLiteral("SELECT total_changes();")) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

StoreWriteMark storeWriteMark(const WelkoDatabase &store)
{
    const qint64 writes = storeWriteCount(store.database());
    if (writes < 0)
        return StoreWriteMark();
    return StoreWriteMark{store.connectionSerial(), writes};
}
