// Every resource the program opens is compiled in, and every icon comes with
// an @2x twin of exactly twice its size.
#include "app/consoleresources.h"

#include <QDirIterator>
#include <QImage>
#include <QTest>

// Each slot runs as its own test; initTestCase runs first, so every later check sees the resources
// that initConsoleResources registers.
class TestResources : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { initConsoleResources(); }

    // One row per required file, with the path doubling as the row name so a failure names the
    // file; add a file by adding its path to the list.
    void namedFilesExist_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *p : {":/res/lgpl-2.1.txt"})
            QTest::newRow(p) << QString::fromLatin1(p);
    }
    void namedFilesExist()
    {
        QFETCH(QString, path);
        // Existence alone would pass an empty file, so the file must also open and hold at least
        // one byte.
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.size() > 0);
    }

    void everyPngHasTwin()
    {
        QDirIterator it(QStringLiteral(":/res"), {QStringLiteral("*.png")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QLatin1String("@2x")))
                continue;
            const QString twin = path.left(path.size() - 4) + QStringLiteral("@2x.png");
            QImage one(path), two(twin);
            QVERIFY2(!one.isNull(), qPrintable(path));
            QVERIFY2(!two.isNull(), qPrintable(twin));
            QCOMPARE(two.size(), one.size() * 2);
        }
    }
};

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
