#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

class QIODevice;

// The class sheet that "CSV Class Import" reads: a comma-separated file with
// the class's name, type and split flag in fixed cells and one line per
// station below them. This class only turns bytes into cells and cells into
// a class description; writing the class is the class settings' job.
//
// Cell positions, counted from 0 (spreadsheet names in brackets):
//   row 4, cell 2 (C5)    class name, as it stands
//   row 5, cell 2 (C6)    class type, lower-cased ("music" or "language")
//   row 6, cell 2 (C7)    split stations when it reads "yes" in any case
//   rows 9 to 40          one station each: port and name of the first
//                         student in cells 1 and 2 (B, C), port and name of
//                         the second in cells 5 and 6 (F, G)
// In a split class each port cell carries one letter after the station
// number ("3a", "3b"), which is dropped.
class CsvClassFile
{
public:
    static constexpr int NameRow = 4;
    static constexpr int TypeRow = 5;
    static constexpr int SplitRow = 6;
    static constexpr int HeaderCell = 2;
    static constexpr int FirstStudentRow = 9;
    static constexpr int LastStudentRow = 40;
    static constexpr int MaxStudentLines = LastStudentRow - FirstStudentRow + 1;

    // The import reads rows 0 to 40 and nothing after them.
    static constexpr int UsedLines = LastStudentRow + 1;
    // Those lines of a class sheet are a few kilobytes; lines far longer are
    // no class sheet's, and are not read into memory whole.
    static constexpr qint64 MaxUsedBytes = 1024 * 1024;

    struct StudentLine
    {
        QString port0; // whole station, or position a
        QString name0;
        QString port1; // position b; used only in a split class
        QString name1;
    };

    struct ImportedClass
    {
        QString name;
        QString type;
        bool split = false;
        // Rows 9 to 40 in order; a row the file does not have, or a cell a
        // row lacks, reads as empty text and so changes nothing.
        QVector<StudentLine> lines;
    };

    enum class ReadResult {
        Read,       // the rows are those of the file's first UsedLines lines
        NotOpened,  // no such file, no permission, or no path at all
        TooLong,    // those lines run past MaxUsedBytes: not a class sheet
    };

    // Reads the lines of the file that the import uses, and no more, into
    // rows (parse). The rest of the file, however large, is not read.
    static ReadResult readFile(const QString &path, QList<QStringList> *rows);

    // The first UsedLines lines of `device`, their line feeds included, or
    // all of it when it has fewer; false when they run past MaxUsedBytes.
    static bool readUsedLines(QIODevice &device, QByteArray *bytes);

    // Bytes to rows of cells. The text ends at the first zero byte; each
    // line is read as UTF-8 when it is valid UTF-8, else as Windows-1252
    // (what a spreadsheet exports in the Windows code page), so one stray
    // byte spoils no other line's names; carriage returns are
    // dropped; lines end at line feeds. One more row with a single empty
    // cell always follows the file's last line. Within a line a double
    // quote toggles quoting and is itself dropped; a comma outside quotes
    // ends a cell. Quoting never reaches past the end of a line.
    static QList<QStringList> parse(const QByteArray &bytes);

    // Line by line: UTF-8 where a line is valid UTF-8, else Windows-1252,
    // whose five undefined bytes read as U+FFFD. A UTF-8 byte-order mark at
    // the start is dropped.
    static QString decode(const QByteArray &bytes);

    // The class described by rows, or false when the rows lack the three
    // header cells (rows 4 to 6, cell 2): such a file is not a class sheet,
    // and nothing is to be made of it.
    static bool describe(const QList<QStringList> &rows, ImportedClass *out);

    // The cell, or empty text when the file does not reach that far.
    static QString cell(const QList<QStringList> &rows, int row, int column);
    static bool hasCell(const QList<QStringList> &rows, int row, int column);
};
