#include "datastore/storewrites.h"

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
