#include "forms/settings/csvclassfile.h"

namespace {

QStringList splitLine(const QString &line)
{
    QStringList cells;
    QString current;
    bool quoted = false;
    for (const QChar ch : line) {
        if (ch == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (ch == QLatin1Char(',') && !quoted) {
            cells.append(current);
            current.clear();
        } else {
            current.append(ch);
        }
    }
    cells.append(current);
    return cells;
}

} // namespace

QList<QStringList> CsvClassFile::parse(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    QString text = QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
    text.remove(QChar(0x000D));

    QList<QStringList> rows;
    // Every piece between line feeds is a line, the last one too, whether
    // or not the text ends in a line feed; then the extra empty row.
    const QStringList lines = text.split(QLatin1Char('\n'));
    const bool endsInLineFeed = text.endsWith(QLatin1Char('\n'));
    const int count = text.isEmpty() ? 0 : endsInLineFeed ? lines.size() - 1 : lines.size();
    for (int i = 0; i < count; ++i)
        rows.append(splitLine(lines.at(i)));
    rows.append(QStringList{QString()});
    return rows;
}

bool CsvClassFile::hasCell(const QList<QStringList> &rows, int row, int column)
{
    return row >= 0 && row < rows.size() && column >= 0 && column < rows.at(row).size();
}

QString CsvClassFile::cell(const QList<QStringList> &rows, int row, int column)
{
    return hasCell(rows, row, column) ? rows.at(row).at(column) : QString();
}

bool CsvClassFile::describe(const QList<QStringList> &rows, ImportedClass *out)
{
    for (int row : {NameRow, TypeRow, SplitRow})
        if (!hasCell(rows, row, HeaderCell))
            return false;

    ImportedClass c;
    c.name = cell(rows, NameRow, HeaderCell);
    c.type = cell(rows, TypeRow, HeaderCell).toLower();
    c.split = cell(rows, SplitRow, HeaderCell).toLower() == QLatin1String("yes");
    c.lines.reserve(MaxStudentLines);
    for (int r = FirstStudentRow; r <= LastStudentRow; ++r) {
        StudentLine line{cell(rows, r, 1), cell(rows, r, 2), cell(rows, r, 5), cell(rows, r, 6)};
        if (c.split) {
            line.port0.chop(1);
            line.port1.chop(1);
        }
        c.lines.append(line);
    }
    *out = c;
    return true;
}
