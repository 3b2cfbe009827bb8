// The class sheet reader: bytes to cells, and cells to the class they
// describe.
#include "forms/settings/csvclassfile.h"

#include <QTemporaryDir>
#include <QTest>

using Rows = QList<QStringList>;
// Registers Rows with the meta-type system so a QTest column can hold it; addColumn<Rows> and
// QFETCH(Rows, ...) need this.
Q_DECLARE_METATYPE(Rows)

namespace {

// A sheet with the header cells and the given student lines from row 9.
QByteArray sheet(const QString &name, const QString &type, const QString &split,
                 const QStringList &studentLines, int padTo = 41)
{
    // Rows count from 0. Rows 4, 5 and 6 carry the name, type and split in column 2 (",Name,X"
    // splits into "", "Name", "X"). Row 8 heads the two port and student column pairs, so student
    // lines begin at row 9.
    QStringList lines{QStringLiteral("Class Import"), QString(), QString(), QString(),
                      QStringLiteral(",Name,%1").arg(name), QStringLiteral(",Type,%1").arg(type),
                      QStringLiteral(",Split,%1").arg(split), QString(),
                      QStringLiteral(",Port,Student,,,Port,Student")};
    lines += studentLines;
    // With the default padTo of 41, the lines run through row 40: rows 9 to 40 give exactly 32
    // student lines. A padTo of 0 adds no padding, and a padTo of 12 leaves only rows 9 to 11.
    while (lines.size() < padTo)
        lines << QStringLiteral(",,,,,,");
    // The final line feed makes parse add its extra empty row. That is why a padded sheet parses
    // to 42 rows.
    return lines.join(QLatin1Char('\n')).toUtf8() + '\n';
}

} // namespace

class TestCsvClassFile : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Rows>("rows");

        const QStringList empty{QString()};
        // Every case ends in one empty row that the reader adds itself. An empty file therefore
        // gives one empty row, not none.
        QTest::newRow("empty file") << QByteArray() << Rows{empty};
        QTest::newRow("one line, no line feed") << QByteArray("a,b") << Rows{{"a", "b"}, empty};
        // A line feed at the very end adds no row of its own, so this case matches the one above
        // it.
        QTest::newRow("one line with line feed") << QByteArray("a,b\n") << Rows{{"a", "b"}, empty};
        QTest::newRow("a lone line feed") << QByteArray("\n") << Rows{empty, empty};
        QTest::newRow("empty line between two")
            << QByteArray("a\n\nb") << Rows{{"a"}, empty, {"b"}, empty};
        QTest::newRow("CR LF reads like LF")
            << QByteArray("a,b\r\nc\r\n") << Rows{{"a", "b"}, {"c"}, empty};
        // A lone CR is dropped, not kept as a character, so the three pieces run together into one
        // cell.
        QTest::newRow("CR alone ends no line")
            << QByteArray("a\rb\rc") << Rows{{"abc"}, empty};
        QTest::newRow("empty cells kept")
            << QByteArray(",x,,\n") << Rows{{"", "x", "", ""}, empty};
        QTest::newRow("quoted comma")
            << QByteArray("\"Smith, Anna\",7") << Rows{{"Smith, Anna", "7"}, empty};
        // Each doubled quote inside a quoted cell is removed and leaves no quote mark behind.
        QTest::newRow("doubled quote vanishes")
            << QByteArray("\"say \"\"hi\"\"\",x") << Rows{{"say hi", "x"}, empty};
        // Quoting does not carry across a line feed. The line feed closes the open cell, and the
        // next line splits on its commas as usual.
        QTest::newRow("unclosed quote ends with its line")
            << QByteArray("\"a,b\nc,d") << Rows{{"a,b"}, {"c", "d"}, empty};
        QTest::newRow("spaces kept") << QByteArray(" a , b ") << Rows{{" a ", " b "}, empty};
        // The explicit length keeps the zero byte in the array. Everything after it is dropped,
        // including the rest of that line and the next line.
        QTest::newRow("text ends at a zero byte")
            << QByteArray("a,b\nc\0d,e\n", 10) << Rows{{"a", "b"}, {"c"}, empty};
        // UTF-16 with a byte-order mark: the first zero byte comes at once,
        // and the mark is no UTF-8.
        QTest::newRow("UTF-16 reads as almost nothing")
            << QByteArray("\xff\xfe" "a\0,\0b\0", 8) << Rows{{QString::fromUtf8("\xc3\xbf\xc3\xbe" "a")}, empty};
        // A spreadsheet's export in the Windows code page.
        QTest::newRow("not UTF-8: Windows-1252")
            << QByteArray("M\xfcller,\x80 5") << Rows{{QString::fromUtf8("M\xc3\xbcller"), QString::fromUtf8("\xe2\x82\xac 5")}, empty};
        // Each line reads in its own encoding: one byte that is not UTF-8
        // spoils no other line.
        QTest::newRow("one damaged name among UTF-8 names")
            << QByteArray("J\xc3\xb6rg\nZo\xeb\nRen\xc3\xa9" "e")
            << Rows{{QString::fromUtf8("J\xc3\xb6rg")}, {QString::fromUtf8("Zo\xc3\xab")}, {QString::fromUtf8("Ren\xc3\xa9" "e")}, empty};
        // The title line is not valid UTF-8, so only that line falls back to Windows-1252. The
        // next line still reads as UTF-8.
        QTest::newRow("euro sign in a title row, UTF-8 names")
            << QByteArray("Prices in \x80\n,1,J\xc3\xb6rg\n")
            << Rows{{QString::fromUtf8("Prices in \xe2\x82\xac")}, {"", "1", QString::fromUtf8("J\xc3\xb6rg")}, empty};
        // Every line fails UTF-8 here, and each one falls back to Windows-1252 by itself.
        QTest::newRow("a whole file in Windows-1252")
            << QByteArray("Kurs \x96 Chor\n,1,M\xfcller\n,2,\x8a" "ebesta\n")
            << Rows{{QString::fromUtf8("Kurs \xe2\x80\x93 Chor")}, {"", "1", QString::fromUtf8("M\xc3\xbcller")},
                    {"", "2", QString::fromUtf8("\xc5\xa0" "ebesta")}, empty};
        // A byte-order mark opens the file and is no text; the same
        // character further on is the sheet's own.
        QTest::newRow("byte-order mark dropped")
            << QByteArray("\xef\xbb\xbfJ\xc3\xb6rg") << Rows{{QString::fromUtf8("J\xc3\xb6rg")}, empty};
        // The mark is taken off before the first line's encoding is judged. Otherwise its three
        // bytes would come out as three Windows-1252 characters in front of the name.
        QTest::newRow("byte-order mark before a Windows-1252 line")
            << QByteArray("\xef\xbb\xbfZo\xeb\nJ\xc3\xb6rg")
            << Rows{{QString::fromUtf8("Zo\xc3\xab")}, {QString::fromUtf8("J\xc3\xb6rg")}, empty};
        // Only a mark at the very start of the file is dropped. The same bytes after a line feed
        // read as U+FEFF.
        QTest::newRow("no-break space of zero width inside the file kept")
            << QByteArray("a\n\xef\xbb\xbf" "b") << Rows{{"a"}, {QChar(0xFEFF) + QStringLiteral("b")}, empty};
        // The five bytes that Windows-1252 leaves undefined are no
        // characters: they read as the replacement mark, never as control
        // characters inside a name.
        for (const char undefined : {'\x81', '\x8d', '\x8f', '\x90', '\x9d'})
            QTest::addRow("undefined byte 0x%02x", quint8(undefined))
                << (QByteArray("Zo") + undefined + "e,\xe9")
                << Rows{{QStringLiteral("Zo\uFFFDe"), QString::fromUtf8("\xc3\xa9")}, empty};
        // A lead byte with nothing after it fails UTF-8, so the line falls back. The byte then
        // becomes a character of its own instead of being dropped or replaced.
        QTest::newRow("UTF-8 cut inside a character is not UTF-8")
            << QByteArray("J\xc3") << Rows{{QString::fromUtf8("J\xc3\x83")}, empty};
        QTest::newRow("UTF-8 names")
            << QByteArray("J\xc3\xbcrgen,\xe6\x9d\x8e") << Rows{{QString::fromUtf8("J\xc3\xbcrgen"), QString::fromUtf8("\xe6\x9d\x8e")}, empty};
    }

    void parse()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Rows, rows);
        // Compares the whole row list, so the trailing empty row and the exact number of cells in
        // each row are checked too.
        QCOMPARE(CsvClassFile::parse(bytes), rows);
    }

    void describe_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("split");
        QTest::addColumn<QStringList>("firstLine"); // port0, name0, port1, name1

        const QStringList blank{"", "", "", ""};
        // With split "No" the port cells stay exactly as written, so "1b" stays "1b". Columns 1,
        // 2, 5 and 6 of the line give port0, name0, port1 and name1. The type is lower-cased.
        QTest::newRow("whole stations")
            << sheet("Choir", "Music", "No", {"1,1,Ann,,,1b,Bob"}) << true << "Choir" << "music"
            << false << QStringList{"1", "Ann", "1b", "Bob"};
        // With split on, each port cell loses its last character: "3a" and "3b" both read "3".
        QTest::newRow("split stations drop the letter")
            << sheet("French", "Language", "Yes", {"1,3a,Ann,,,3b,Bob"}) << true << "French"
            << "language" << true << QStringList{"3", "Ann", "3", "Bob"};
        // The split cell is matched without regard to case. The one-character cut also applies to
        // the port "12", which reads "1".
        QTest::newRow("split cell in capitals")
            << sheet("X", "music", "YES", {"1,12,Ann"}) << true << "X" << "music" << true
            << QStringList{"1", "Ann", "", ""};
        // Only the exact word "yes", in any case, turns split on. "y", "true" and a trailing space
        // all read as no, because the cell is not trimmed.
        QTest::newRow("split cell y is no")
            << sheet("X", "music", "y", {}) << true << "X" << "music" << false << blank;
        QTest::newRow("split cell true is no")
            << sheet("X", "music", "true", {}) << true << "X" << "music" << false << blank;
        QTest::newRow("split cell with a space is no")
            << sheet("X", "music", "yes ", {}) << true << "X" << "music" << false << blank;
        // The type is lower-cased but not trimmed, so its trailing space survives.
        QTest::newRow("type kept as written, lower-cased")
            << sheet("X", "Music ", "no", {}) << true << "X" << "music " << false << blank;
        // Any type is accepted. It is not checked against a list.
        QTest::newRow("unknown type kept")
            << sheet("X", "Piano", "no", {}) << true << "X" << "piano" << false << blank;
        // sheet() puts the name text in unchanged, so the quotes around it make a single cell that
        // holds a comma.
        QTest::newRow("quoted name with comma")
            << sheet("\"Choir, 2nd\"", "music", "no", {"1,4,\"Lee, Kim\""}) << true << "Choir, 2nd"
            << "music" << false << QStringList{"4", "Lee, Kim", "", ""};
        // With padTo 12, only rows 9 to 11 exist. Row 9 has no name cell, so name0 is "". The
        // class still gets its full 32 lines, filled from empty rows.
        QTest::newRow("short student rows read as empty")
            << sheet("X", "music", "no", {"1,2"}, 12) << true << "X" << "music" << false
            << QStringList{"2", "", "", ""};
        // parse turns an empty file into one empty row, which has none of the header cells, so the
        // file is rejected.
        QTest::newRow("empty file") << QByteArray() << false << "" << "" << false << blank;
        // The Type row has no column 2. This file is rejected even though its Name and Split cells
        // are there.
        QTest::newRow("header cell missing")
            << QByteArray("a\nb\nc\nd\n,Name,X\n,Type\n,Split,no\n") << false << "" << "" << false
            << blank;
    }

    void describe()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        CsvClassFile::ImportedClass c;
        // describe is fed the output of parse, the same chain readFile results go through. A
        // rejected file leaves nothing else to check.
        QCOMPARE(CsvClassFile::describe(CsvClassFile::parse(bytes), &c), accepted);
        if (!accepted)
            return;
        QTEST(c.name, "name");
        QTEST(c.type, "type");
        QTEST(c.split, "split");
        // An accepted class always has 32 student lines, whether the sheet has fewer or more.
        QCOMPARE(c.lines.size(), 32);
        QFETCH(QStringList, firstLine);
        const CsvClassFile::StudentLine &l = c.lines.first();
        // The extra parentheses keep the braced list, with its commas, as one macro argument.
        QCOMPARE((QStringList{l.port0, l.name0, l.port1, l.name1}), firstLine);
    }

    // Files as the panel reads them: only the lines the import uses, so the
    // size of the rest does not matter, each line read in its own encoding.
    void readFile_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // null: no file
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<QString>("name");    // cell (4, 2)
        QTest::addColumn<QString>("student"); // cell (9, 2)

        // The results are kept as ints so that one int column can hold every ReadResult value.
        const int read = int(CsvClassFile::ReadResult::Read);
        const int tooLong = int(CsvClassFile::ReadResult::TooLong);
        const int notOpened = int(CsvClassFile::ReadResult::NotOpened);
        const qint64 bound = CsvClassFile::MaxUsedBytes;
        const QString jorg = QString::fromUtf8("J\xc3\xb6rg");
        const QByteArray utf8 = sheet("Chor", "music", "no", {QString::fromUtf8("1,1,J\xc3\xb6rg")});
        QByteArray windows = utf8;
        // This is the same sheet with the name's UTF-8 bytes swapped for the single byte
        // Windows-1252 uses. The expected name is the same.
        windows.replace("J\xc3\xb6rg", "J\xf6rg");
        // Each tail line is 7 bytes. The tail pushes the file well past MaxUsedBytes, but only
        // after row 40, where nothing is read.
        const QByteArray tail = QByteArray(",,,,,,\n").repeated(300000); // 2.1 MB

        // A rowCount of 42 is rows 0 to 40 plus the reader's extra empty row. Cases with a long
        // tail still expect 42, because rows after 40 are never kept.
        QTest::newRow("a class sheet") << utf8 << read << 42 << "Chor" << jorg;
        QTest::newRow("Windows-1252 export") << windows << read << 42 << "Chor" << jorg;
        QTest::newRow("over 1 MiB after row 40") << utf8 + tail << read << 42 << "Chor" << jorg;
        QTest::newRow("Windows-1252 with a long tail") << windows + tail << read << 42 << "Chor" << jorg;
        QByteArray euroTitle = utf8;
        euroTitle.replace("Class Import", "Class Import \x80 5");
        QTest::newRow("euro sign in the unread title row") << euroTitle << read << 42 << "Chor" << jorg;
        QByteArray damaged = sheet("Chor", "music", "no", {QString::fromUtf8("1,1,J\xc3\xb6rg"), "2,2,Zoe"});
        damaged.replace("Zoe", "Zo\xeb");
        // The bad byte sits in row 10. Per-line decoding keeps row 9's UTF-8 name intact.
        QTest::newRow("one damaged name below") << damaged << read << 42 << "Chor" << jorg;
        QTest::newRow("not UTF-8 only after row 40")
            << utf8 + QByteArray("x,\xff\xfe\n") + tail << read << 42 << "Chor" << jorg;
        QByteArray crlf = utf8;
        crlf.replace("\n", "\r\n");
        // The tail is 600000 lines of 4 bytes each, so a CR LF file is bounded the same way as an
        // LF file.
        QTest::newRow("CR LF with a long tail") << crlf + QByteArray(",,\r\n").repeated(600000) << read << 42
                                                << "Chor" << jorg;
        // QByteArray("") is not null, so an empty file is written. Reading it gives just the extra
        // empty row.
        QTest::newRow("empty file") << QByteArray("") << read << 1 << "" << "";
        // A null array means no file is written at all, and the result is NotOpened with no rows.
        QTest::newRow("no such file") << QByteArray() << notOpened << 0 << "" << "";

        // The bound on the lines that are read, from both sides.
        QTest::newRow("one line of exactly 1 MiB") << QByteArray(int(bound), 'x') << read << 2 << "" << "";
        // One byte more than the bound is TooLong, and no rows are handed back.
        QTest::newRow("one line of 1 MiB and a byte") << QByteArray(int(bound) + 1, 'x') << tooLong << 0 << "" << "";
        QTest::newRow("one line of 2 MiB") << QByteArray(2 * int(bound), ',') << tooLong << 0 << "" << "";
        QByteArray exact = utf8;
        // The title line is padded with spaces right after its 12 characters. That brings the 41
        // used lines, line feeds included, to exactly MaxUsedBytes.
        exact.insert(exact.indexOf("Class Import") + 12, QByteArray(int(bound - utf8.size()), ' '));
        QTest::newRow("41 lines of exactly 1 MiB, then more") << exact + tail << read << 42 << "Chor" << jorg;
        // One more byte inside those 41 lines goes over the bound, even though the tail itself
        // does not count.
        exact.insert(0, ' ');
        QTest::newRow("41 lines of 1 MiB and a byte") << exact + tail << tooLong << 0 << "" << "";
    }

    void readFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("class.csv"));
        // For a null array no file is created, so the path names nothing.
        if (!bytes.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(bytes), qint64(bytes.size()));
        }
        Rows rows;
        // The result is compared as an int to match the data column.
        QCOMPARE(int(CsvClassFile::readFile(path, &rows)), result);
        QTEST(rows.size(), "rowCount");
        // cell() gives an empty string for a cell that does not exist. The TooLong and NotOpened
        // cases, with 0 rows, expect "" here.
        QTEST(CsvClassFile::cell(rows, CsvClassFile::NameRow, CsvClassFile::HeaderCell), "name");
        QTEST(CsvClassFile::cell(rows, CsvClassFile::FirstStudentRow, 2), "student");
    }

    void noPathIsNoFile()
    {
        Rows rows;
        // An empty path is reported as NotOpened, and the row list stays empty.
        QCOMPARE(CsvClassFile::readFile(QString(), &rows), CsvClassFile::ReadResult::NotOpened);
        QVERIFY(rows.isEmpty());
    }

    // Rows after 40 are the sheet author's own; only 32 stations are read.
    void tooManyStudentLines()
    {
        QStringList lines;
        for (int i = 1; i <= 60; ++i)
            lines << QStringLiteral("%1,%1,Student number %1").arg(i);
        CsvClassFile::ImportedClass c;
        // A padTo of 0 leaves the 69 lines unpadded. describe still reads only rows 9 to 40.
        QVERIFY(CsvClassFile::describe(CsvClassFile::parse(sheet("Big", "music", "no", lines, 0)), &c));
        QCOMPARE(c.lines.size(), 32);
        QCOMPARE(c.lines.first().name0, QStringLiteral("Student number 1"));
        QCOMPARE(c.lines.last().name0, QStringLiteral("Student number 32"));
    }

    // A file of exactly 40 lines: row 40 is the reader's extra empty row.
    void fortyLinesEndInTheExtraRow()
    {
        QStringList lines;
        for (int i = 1; i <= 31; ++i)
            lines << QStringLiteral("%1,%1,S%1").arg(i);
        // The 9 header lines plus 31 student lines make exactly 40 lines, with no padding.
        const QByteArray bytes = sheet("X", "music", "no", lines, 0);
        const Rows rows = CsvClassFile::parse(bytes);
        // The 40 lines plus the final line feed give 41 rows. Row 40 is the extra empty one.
        QCOMPARE(rows.size(), 41);
        QCOMPARE(rows.last(), QStringList{QString()});
        CsvClassFile::ImportedClass c;
        QVERIFY(CsvClassFile::describe(rows, &c));
        QCOMPARE(c.lines.at(30).name0, QStringLiteral("S31"));
        // The 32nd station comes from that extra row, so it is blank instead of missing.
        QCOMPARE(c.lines.at(31).name0, QString());
    }
};

// No widgets are used here, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestCsvClassFile)
#include "tst_csvclassfile.moc"
