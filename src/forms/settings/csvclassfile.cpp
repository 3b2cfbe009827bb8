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

QString decodeLine(const char *bytes, int size)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString utf8 = QTextCodec::codecForMib(106)->toUnicode(bytes, size, &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return utf8;

    // Windows-1252 is Latin-1 but for 0x80 to 0x9F. Five of those bytes
    // stand for no character; where Latin-1 (and the toolkit's codec) would
    // make them control characters, which must never reach a name, they
    // read as the replacement character, so the damage shows.
    static const char16_t from0x80[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
        0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
    };
    QString text(size, Qt::Uninitialized);
    QChar *out = text.data();
    for (int i = 0; i < size; ++i) {
        const uchar b = uchar(bytes[i]);
        out[i] = b >= 0x80 && b < 0xA0 ? QChar(from0x80[b - 0x80]) : QChar(ushort(b));
    }
    return text;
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
    // A byte-order mark only says that the file is UTF-8; it is no text.
    // Further on, the same character is the sheet's own and is kept.
    static const QByteArray byteOrderMark("\xef\xbb\xbf");
    const int start = bytes.startsWith(byteOrderMark) ? byteOrderMark.size() : 0;
    QString text;
    text.reserve(bytes.size() - start);
    // A line feed byte is a line feed in both encodings and never part of a
    // UTF-8 sequence, so the bytes can be cut into lines before decoding.
    for (int from = start;;) {
        const int lineFeed = bytes.indexOf('\n', from);
        const int end = lineFeed < 0 ? bytes.size() : lineFeed;
        text += decodeLine(bytes.constData() + from, end - from);
        if (lineFeed < 0)
            return text;
        text += QLatin1Char('\n');
        from = lineFeed + 1;
    }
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
