#pragma once

// The store's statements, for the files of WelkoDatabase alone.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <initializer_list>

namespace storesql {

struct Binding
{
    const char *name;
    QVariant value;
};

// One prepared statement with its values bound and executed. Values only ever
// travel as bound parameters; a closed store fails every statement without
// touching Qt's SQL layer.
class Statement
{
public:
    Statement(const QSqlDatabase &db, const QString &text, std::initializer_list<Binding> bindings = {})
        : q(db)
    {
        if (!db.isOpen()) {
            err = QStringLiteral("database is not open");
            return;
        }
        q.setForwardOnly(true);
        if (!q.prepare(text)) {
            err = q.lastError().text();
            return;
        }
        for (const Binding &b : bindings)
            q.bindValue(QLatin1String(b.name), b.value);
        ok = q.exec();
        if (!ok)
            err = q.lastError().text();
        else
            record = q.record();
    }

    bool succeeded() const { return ok; }
    QString error() const { return err; }
    // SQLite's result code of the failure; 0 where SQLite gave none.
    int errorCode() const { return ok ? 0 : q.lastError().nativeErrorCode().toInt(); }
    bool next() { return ok && q.next(); }
    QVariant lastInsertId() const { return ok ? q.lastInsertId() : QVariant(); }

    // Columns are read by name; a missing column reads like NULL.
    QVariant value(const char *column) const
    {
        const int i = record.indexOf(QLatin1String(column));
        return i < 0 ? QVariant() : q.value(i);
    }
    QVariant value(int column) const { return column < record.count() ? q.value(column) : QVariant(); }
    int intValue(const char *column) const { return value(column).toInt(); }
    QString stringValue(const char *column) const { return value(column).toString(); }

private:
    QSqlQuery q;
    QSqlRecord record;
    QString err;
    bool ok = false;
};

} // namespace storesql
