// Every resource the program opens is compiled in at the size the screens
// show it, every picture comes with an @2x twin of exactly twice its size, and
// the carried firmware image is intact and reads as the version it was built as.
#include "app/consoleresources.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTest>

namespace {

// The version tools/firmware/make-firmware.py was run with for res/firmware-tu.bin.
const char kFirmwareVersion[] = "1.0.6.0";

quint8 reversedBits(quint8 b)
{
    quint8 r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            r |= quint8(1u << (7 - i));
    return r;
}

quint32 crc32Of(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

quint32 bigEndian32(const QByteArray &data, int at)
{
    return (quint32(quint8(data[at])) << 24) | (quint32(quint8(data[at + 1])) << 16)
        | (quint32(quint8(data[at + 2])) << 8) | quint32(quint8(data[at + 3]));
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { initConsoleResources(); }

    void namedFilesExist_data()
    {
        // Every path the program opens, as the program spells it, with the
        // size the picture is shown at (device-independent pixels; a file
        // named "@2x" counts half its pixels). An empty size: not a picture.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("shownSize");
        const struct {
            const char *path;
            int w, h;
        } files[] = {
            // station boxes
            {":/res/person-icon@2x.png", 41, 51},
            {":/res/person-icon-split@2x.png", 21, 31},
            {":/res/group-person-icon.png", 41, 51},
            {":/res/headphones-mic.png", 26, 26},
            {":/res/headphones-nomic.png", 26, 26},
            {":/res/omit.png", 26, 26},
            {":/res/delete-si.png", 31, 32},
            // title bar
            {":/res/tarvo-logo.png", 128, 44},
            {":/res/teacher-classes-icon.png", 25, 25},
            {":/res/volume-off.png", 25, 25},
            {":/res/Settings-Button-Off.png", 25, 25},
            {":/res/Settings-Button-On.png", 25, 25},
            // footer and the class-type dependent icons
            {":/res/student-instruments-off.png", 40, 30},
            {":/res/student-instruments-on.png", 40, 30},
            {":/res/lecture-icon.png", 40, 27},
            {":/res/lecture-icon-on.png", 40, 27},
            {":/res/practice-icon-off.png", 40, 27},
            {":/res/practice-icon-on.png", 40, 27},
            {":/res/practice-language-off.png", 40, 27},
            {":/res/practice-language-on.png", 40, 27},
            {":/res/group-icon-off.png", 40, 27},
            {":/res/group-icon-on.png", 40, 27},
            {":/res/all-call-off.png", 21, 30},
            {":/res/all-call-on.png", 21, 30},
            {":/res/volume-off2.png", 25, 25},
            {":/res/volume-on.png", 25, 25},
            // volume and sound menu
            {":/res/mute.png", 26, 21},
            {":/res/Volume-Thumb.png", 30, 30},
            {":/res/lock-closed.png", 48, 48},
            {":/res/lock-open.png", 48, 48},
            // class settings and group presets
            {":/res/pencil.png", 23, 23},
            {":/res/trashcan.png", 19, 25},
            {":/res/help-question-mark.png", 22, 22},
            {":/res/checkbox-unchecked.png", 24, 24},
            {":/res/checkbox-checked.png", 24, 24},
            {":/res/unsplit-station.png", 79, 31},
            {":/res/unsplit-station-border.png", 79, 31},
            {":/res/split-station.png", 79, 31},
            {":/res/split-station-border.png", 79, 31},
            // start screen; the form names these without the slash after the colon
            {":/res/splash.jpg", 1024, 768},
            {":res/splash.jpg", 1024, 768},
            {":/res/lgpl-2.1.txt", 0, 0},
            {":res/lgpl-2.1.txt", 0, 0},
            {":/res/firmware-tu.bin", 0, 0},
        };
        for (const auto &f : files)
            QTest::newRow(f.path) << QString::fromLatin1(f.path) << QSize(f.w, f.h);
    }
    void namedFilesExist()
    {
        QFETCH(QString, path);
        QFETCH(QSize, shownSize);
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        QVERIFY(f.size() > 0);
        if (shownSize.isEmpty())
            return;
        const QImage img(path);
        QVERIFY2(!img.isNull(), qPrintable(path));
        QCOMPARE(img.size() / img.devicePixelRatio(), shownSize);
    }

    void everyPictureHasTwin_data()
    {
        QTest::addColumn<QString>("path");
        QDirIterator it(QStringLiteral(":/res"), {QStringLiteral("*.png"), QStringLiteral("*.jpg")},
                        QDir::Files, QDirIterator::Subdirectories);
        int n = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.contains(QLatin1String("@2x"))) {
                QTest::newRow(qPrintable(path)) << path;
                ++n;
            }
        }
        QVERIFY(n > 0);
    }
    void everyPictureHasTwin()
    {
        QFETCH(QString, path);
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        const QString twin = path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
        QImage one(path), two(twin);
        QVERIFY2(!one.isNull(), qPrintable(path));
        QVERIFY2(!two.isNull(), qPrintable(twin));
        QCOMPARE(two.size(), one.size() * 2);
    }

    void firmwareImage()
    {
        QFile f(QStringLiteral(":/res/firmware-tu.bin"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray image = f.readAll();
        QVERIFY(image.size() >= 32);

        // Bytes 20..23, each bit-reversed, give the version from byte 23 down.
        const QString version = QStringLiteral("%1.%2.%3.%4")
                                    .arg(reversedBits(quint8(image[23])))
                                    .arg(reversedBits(quint8(image[22])))
                                    .arg(reversedBits(quint8(image[21])))
                                    .arg(reversedBits(quint8(image[20])));
        QCOMPARE(version, QString::fromLatin1(kFirmwareVersion));

        // Our own header: magic, the whole length and the payload's CRC-32,
        // so a truncated or damaged resource shows up here rather than in
        // the Teacher Unit.
        QCOMPARE(image.left(4), QByteArray("TUFW"));
        QCOMPARE(bigEndian32(image, 8), quint32(image.size()));
        QCOMPARE(bigEndian32(image, 12), crc32Of(image.mid(32)));
        // The upload ends with a short block, not a full one.
        QVERIFY(image.size() % 512 != 0);
    }

    void licenceIsLgpl21()
    {
        QFile f(QStringLiteral(":/res/lgpl-2.1.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        const QByteArray head = f.read(200);
        QVERIFY(head.contains("GNU LESSER GENERAL PUBLIC LICENSE"));
        QVERIFY(head.contains("Version 2.1"));
    }
};

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
