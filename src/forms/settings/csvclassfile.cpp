#include "forms/settings/csvclassfile.h"

#include <QFile>
#include <QTextCodec>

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

CsvClassFile::ReadResult CsvClassFile::readFile(const QString &path, QList<QStringList> *rows)
{
    if (path.isEmpty())
        return ReadResult::NotOpened;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return ReadResult::NotOpened;
    QByteArray bytes;
    if (!readUsedLines(file, &bytes))
        return ReadResult::TooLong;
    *rows = parse(bytes);
    return ReadResult::Read;
}

bool CsvClassFile::readUsedLines(QIODevice &device, QByteArray *bytes)
{
    constexpr qint64 chunk = 64 * 1024;
    QByteArray read;
    int lineFeeds = 0;
    // One byte past the bound tells a file that reaches it from one that
    // runs on.
    while (read.size() <= MaxUsedBytes) {
        const QByteArray more = device.read(qMin(chunk, MaxUsedBytes + 1 - read.size()));
        if (more.isEmpty())
            break;
        const int from = read.size();
        read.append(more);
        for (int i = from; i < read.size(); ++i) {
            if (read.at(i) == '\n' && ++lineFeeds == UsedLines) {
                if (i + 1 > MaxUsedBytes)
                    return false;
                read.truncate(i + 1);
                *bytes = read;
                return true;
            }
        }
    }
    if (read.size() > MaxUsedBytes)
        return false;
    *bytes = read;
    return true;
}

QString CsvClassFile::decode(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return QString::fromUtf8(bytes);
    if (QTextCodec *windows = QTextCodec::codecForName("Windows-1252"))
        return windows->toUnicode(bytes);
    // Windows-1252 and Latin-1 differ only in 0x80 to 0x9F.
    return QString::fromLatin1(bytes);
}

QList<QStringList> CsvClassFile::parse(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    QString text = decode(zero < 0 ? bytes : bytes.left(zero));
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
