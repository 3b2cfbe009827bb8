// The road of one request, end to end: the teacher presses Lecture in the
// console, and the simulated unit on another bench host receives the state
// datagram with the new mix.
#include "labwindow.h"
#include "linktestsupport.h"
#include "testsupport.h"

#include "console/studentframe.h"
#include "datastore/welkodatabase.h"
#include "ui_mainwindow.h"

#include <QJsonArray>
#include <QTest>

namespace {

const QString Console = QStringLiteral("192.0.2.1");
const QString Unit = QStringLiteral("192.0.2.2");

// A routing matrix as the unit reports it: 33 rows of three words, flat.
using Words = QVector<quint32>;

Words words(const QJsonObject &rx, const char *matrix)
{
    Words out;
    for (const QJsonValue &v : rx.value(matrix).toArray())
        out << quint32(v.toDouble());
    return out;
}

// The matrix with exactly these sources set, as {row, source} pairs.
Words matrixWith(std::initializer_list<std::pair<int, int>> bits)
{
    Words out(33 * 3, 0);
    for (const auto &[row, source] : bits)
        out[row * 3 + source / 32] |= quint32(1) << (source % 32);
    return out;
}

quint32 number(const QJsonObject &o, const char *key)
{
    return quint32(o.value(key).toDouble());
}

} // namespace

class TestLectureRoad : public QObject
{
    Q_OBJECT

    LabWindow *lab = nullptr;
    MainWindow *w = nullptr;
    TuSim sim;

    QJsonObject receivedWithSequence(quint32 sequence)
    {
        return sim.waitFor(
            [&](const QJsonObject &o) { return o.value("event") == "rx" && number(o, "sequence") == sequence; },
            3000);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(testsupport::benchHostCount(), 2);
        lab = new LabWindow;
        w = lab->w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(sim.start(2));
        QVERIFY(sim.command("peer " + Console));
        const quint32 unitIp = QHostAddress(Unit).toIPv4Address();
        QVERIFY(waitUntil([&] { return quint32(w->statePacket.peerAddress) == unitIp && w->heardFromUnit().lastPairingTime > 0; },
                          5000));
    }
    void cleanupTestCase()
    {
        sim.stop();
        delete lab;
    }

    void pressingLecture()
    {
        // Stations 1, 3 and 5; station 3 was left out of the last lecture,
        // and in practice station 1 talks with the room speakers up.
        lab->useClass({1, 3, 5});
        w->db->setMicrophoneGain(11);
        QTest::mouseClick(w->ui->lectureModeButton, Qt::LeftButton);
        lab->frames()[1]->setStatus(StudentFrame::Omitted);
        w->mixStateChanged();
        QTest::mouseClick(w->ui->practiceModeButton, Qt::LeftButton);
        lab->frames()[0]->setStatus(StudentFrame::Talk);
        w->statePacket.roomVolume = 9;
        w->statePacket.recordVolume = 5;
        w->mixStateChanged();

        const QJsonObject practice = receivedWithSequence(w->statePacket.sequence);
        QVERIFY(!practice.isEmpty());
        QCOMPARE(number(practice, "micMask0"), 1u);
        QCOMPARE(number(practice, "roomVolume"), 9u);

        const quint32 before = w->statePacket.sequence;
        QTest::mouseClick(w->ui->lectureModeButton, Qt::LeftButton);
        QCOMPARE(quint32(w->statePacket.sequence), before + 1);

        const QJsonObject rx = receivedWithSequence(before + 1);
        QVERIFY2(!rx.isEmpty(), "the unit never saw the lecture");
        QCOMPARE(rx.value("from").toString(), Console);
        QCOMPARE(rx.value("port").toInt(), 8080);
        QCOMPARE(rx.value("len").toInt(), 862);
        QCOMPARE(rx.value("tag").toString(), QStringLiteral("50565443"));
        QCOMPARE(rx.value("peerAddress").toString(), Unit);
        QCOMPARE(number(rx, "fromConsole"), 1u);
        QCOMPARE(number(rx, "roomVolume"), 0u);
        QCOMPARE(number(rx, "recordVolume"), 0u);
        QCOMPARE(rx.value("microphoneGain").toInt(), 11);
        // Nobody talks any more, so every microphone is off; the teacher
        // talks to the class.
        QCOMPARE(rx.value("teacherTalk").toInt(), 1);
        QCOMPARE(number(rx, "micMask0"), 0u);
        QCOMPARE(number(rx, "micMask1"), 0u);
        // Stations 1 and 5 hear the teacher and, with Student Instruments
        // on, themselves; station 3 is left out again and hears only itself;
        // the teacher hears only itself.
        const int T = 32;
        QCOMPARE(words(rx, "routingA"), matrixWith({{0, 64}, {0, 0}, {2, 4}, {4, 64}, {4, 8}, {T, 64}}));
        QCOMPARE(words(rx, "routingB"), matrixWith({{0, 65}, {0, 1}, {2, 5}, {4, 65}, {4, 9}, {T, 65}}));
    }
};

QTEST_MAIN(TestLectureRoad)
#include "tst_lectureroad.moc"
