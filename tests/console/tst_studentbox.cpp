// A station box on its own, on a room of its own: dragging, the refused drop,
// the marks, the name edits and the group icons. Nothing here needs the main
// window; what the box asks of it is covered by the room plan's tests.
#include "app/consoleresources.h"
#include "console/groupcolors.h"
#include "console/pixmapfromicon.h"
#include "console/studentbox.h"
#include "console/studentframe.h"
#include "ui_studentbox.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QTest>

#include <cmath>

namespace {

void send(QWidget *target, QEvent::Type type, const QPointF &local)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, local, target->mapToGlobal(local.toPoint()), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// Drags the box's frame the way a hand does: the press, then moves whose
// local positions are measured against the frame as it moves along.
void drag(StudentBox *box, QWidget *frame, const QPointF &press, const QPoint &by, int steps = 4)
{
    send(frame, QEvent::MouseButtonPress, press);
    const QPoint origin = box->pos();
    for (int i = 1; i <= steps; ++i) {
        const QPointF global = QPointF(origin) + press + QPointF(by) * i / steps;
        send(frame, QEvent::MouseMove, global - QPointF(box->pos()));
    }
    send(frame, QEvent::MouseButtonRelease, QPointF(origin) + press + QPointF(by) - QPointF(box->pos()));
}

// The colours of a picture's opaque pixels; a tinted icon has exactly one.
QSet<QRgb> opaqueColours(const QPixmap &p)
{
    const QImage image = p.toImage().convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                colours.insert(image.pixel(x, y));
    return colours;
}

// The colour of a figure's body, in the middle of its lower half: a group's
// figure is filled with the group's colour inside its rim.
QRgb fillColour(const QPixmap &p)
{
    const QImage image = p.toImage().convertToFormat(QImage::Format_ARGB32);
    return image.pixel(image.width() / 2, image.height() * 3 / 4);
}

// Relative luminance and contrast ratio as the web's accessibility
// guidelines measure them.
double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// How much of a figure's outline can be made out on a tile of the given
// colour: the share of the pixels along its silhouette (just outside the
// pixels where the figure's shape has at least half alpha) that have, within
// one pixel, a pixel of the picture as drawn on the tile with a contrast of
// at least 3:1 to the tile, the least a graphic needs to be made out.
double outlineSeen(const QPixmap &shown, const QImage &shapeImage, const QColor &tile)
{
    QImage drawn(shown.size(), QImage::Format_ARGB32);
    drawn.fill(tile);
    QPainter(&drawn).drawPixmap(0, 0, shown);
    const QImage shape = shapeImage.convertToFormat(QImage::Format_ARGB32);
    const int w = shape.width();
    const int h = shape.height();
    auto inside = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && qAlpha(shape.pixel(x, y)) >= 128;
    };
    int edge = 0;
    int seen = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (inside(x, y) || !(inside(x - 1, y) || inside(x + 1, y) || inside(x, y - 1) || inside(x, y + 1)))
                continue;
            ++edge;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx)
                    found = drawn.rect().contains(x + dx, y + dy)
                            && contrast(drawn.pixelColor(x + dx, y + dy), tile) >= 3.0;
            seen += found;
        }
    }
    return edge ? double(seen) / edge : 0.0;
}

} // namespace

class TestStudentBox : public QObject
{
    Q_OBJECT

    QWidget *window = nullptr;
    QWidget *room = nullptr;

    StudentBox *newBox(const QPoint &at)
    {
        auto *box = new StudentBox(7, room);
        box->move(at);
        box->show();
        return box;
    }

private slots:
    void initTestCase() { initConsoleResources(); }

    void init()
    {
        window = new QWidget;
        window->resize(1100, 700);
        room = new QWidget(window);
        room->setFixedSize(1024, 650);
        window->show();
    }
    void cleanup()
    {
        delete window;
        window = room = nullptr;
    }

    void construction()
    {
        StudentBox *box = newBox({0, 0});
        QCOMPARE(box->stationId, 7);
        QCOMPARE(box->size(), QSize(162, 66));
        QCOMPARE(box->ui->stackedWidget->currentWidget(), box->ui->playPage);
        QVERIFY(box->ui->portNumber->isHidden());
        QVERIFY(box->ui->portNumberSplit_0->isHidden());
        QVERIFY(box->ui->portNumberSplit_1->isHidden());
        QVERIFY(box->ui->deleteButtonSplit->isHidden());
        QVERIFY(!box->isMovable());
        const StudentFrame *frames[] = {box->ui->studentFrame, box->ui->studentBoxFrameSplit_0,
                                        box->ui->studentBoxFrameSplit_1};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(frames[i]->owner, box);
            QCOMPARE(frames[i]->subIndex, i);
            QCOMPARE(frames[i]->isHalf, i > 0);
            QCOMPARE(frames[i]->group, -1);
            QCOMPARE(frames[i]->status, 0);
            QVERIFY(frames[i]->statusLabel->pixmap(Qt::ReturnByValue).isNull());
            QCOMPARE(frames[i]->property("selected").toBool(), false);
        }
        QCOMPARE(box->ui->studentFrame->statusLabel, box->ui->headphoneLabel);
        QCOMPARE(box->ui->studentBoxFrameSplit_1->nameLabel, box->ui->studentNameLabelSplit_1);
        // Offline until the unit says otherwise.
        QCOMPARE(box->ui->studentFrame->property("greenStatus").toBool(), false);
    }

    void drag_data()
    {
        QTest::addColumn<QPoint>("start");
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<QSize>("roomSize");
        QTest::addColumn<QPoint>("end");
        const QSize plan(1024, 650);
        QTest::newRow("right 23 snaps to 16") << QPoint(0, 0) << QPoint(23, 0) << plan << QPoint(16, 0);
        QTest::newRow("right 24 snaps to 32") << QPoint(0, 0) << QPoint(24, 0) << plan << QPoint(32, 0);
        QTest::newRow("diagonal") << QPoint(32, 16) << QPoint(100, 90) << plan << QPoint(128, 112);
        QTest::newRow("off the left and top") << QPoint(32, 16) << QPoint(-300, -300) << plan << QPoint(0, 0);
        QTest::newRow("off the right edge") << QPoint(800, 16) << QPoint(500, 0) << plan << QPoint(864, 16);
        QTest::newRow("off the bottom edge") << QPoint(32, 560) << QPoint(0, 300) << plan << QPoint(32, 592);
        QTest::newRow("small room, right edge") << QPoint(0, 0) << QPoint(500, 0) << QSize(400, 200)
                                                << QPoint(240, 0);
        QTest::newRow("small room, bottom edge") << QPoint(0, 0) << QPoint(0, 500) << QSize(400, 200)
                                                 << QPoint(0, 128);
        QTest::newRow("room narrower than a tile") << QPoint(0, 0) << QPoint(50, 50) << QSize(150, 650)
                                                   << QPoint(0, 0);
    }
    void drag()
    {
        QFETCH(QPoint, start);
        QFETCH(QPoint, by);
        QFETCH(QSize, roomSize);
        QFETCH(QPoint, end);
        room->setFixedSize(roomSize);
        StudentBox *box = newBox(start);
        box->setMovable(true);
        ::drag(box, box->ui->studentFrame, QPointF(60, 30), by);
        QCOMPARE(box->pos(), end);
    }

    void dragSplitBoxByAHalf()
    {
        // Presses on a half reach the split page's frame, which moves the box.
        StudentBox *box = newBox({0, 0});
        box->setSplit(true);
        box->setMovable(true);
        ::drag(box, box->ui->studentFrameSplit, QPointF(100, 30), QPoint(200, 100));
        QCOMPARE(box->pos(), QPoint(208, 96));
    }

    void notMovableIgnoresDrags()
    {
        StudentBox *box = newBox({32, 16});
        ::drag(box, box->ui->studentFrame, QPointF(60, 30), QPoint(200, 100));
        QCOMPARE(box->pos(), QPoint(32, 16));
        box->setMovable(true);
        box->setMovable(false);
        ::drag(box, box->ui->studentFrame, QPointF(60, 30), QPoint(200, 100));
        QCOMPARE(box->pos(), QPoint(32, 16));
    }

    void otherWidgetsDoNotDrag()
    {
        // The status picture lies over the frame but is not inside it.
        StudentBox *box = newBox({32, 16});
        box->setMovable(true);
        ::drag(box, box->ui->headphoneLabel, QPointF(10, 10), QPoint(200, 100));
        QCOMPARE(box->pos(), QPoint(32, 16));
    }

    void dropOntoAnother_data()
    {
        QTest::addColumn<QPoint>("other");
        QTest::addColumn<bool>("otherShown");
        QTest::addColumn<QPoint>("end");
        QTest::newRow("exact cover is refused") << QPoint(224, 96) << true << QPoint(32, 16);
        QTest::newRow("one pixel off is kept") << QPoint(225, 96) << true << QPoint(224, 96);
        QTest::newRow("a hidden box does not count") << QPoint(224, 96) << false << QPoint(224, 96);
    }
    void dropOntoAnother()
    {
        QFETCH(QPoint, other);
        QFETCH(bool, otherShown);
        QFETCH(QPoint, end);
        StudentBox *box = newBox({32, 16});
        StudentBox *o = newBox(other);
        o->setVisible(otherShown);
        box->setMovable(true);
        ::drag(box, box->ui->studentFrame, QPointF(60, 30), QPoint(192, 80));
        QCOMPARE(box->pos(), end);
    }

    void dragRaisesTheBox()
    {
        StudentBox *a = newBox({32, 16});
        newBox({224, 16});
        a->setMovable(true);
        send(a->ui->studentFrame, QEvent::MouseButtonPress, QPointF(10, 10));
        QCOMPARE(room->children().last(), a);
        send(a->ui->studentFrame, QEvent::MouseButtonRelease, QPointF(10, 10));
    }

    void movableReachesTheFrames()
    {
        StudentBox *box = newBox({0, 0});
        box->setMovable(true);
        QVERIFY(box->ui->studentFrame->movable);
        QVERIFY(box->ui->studentBoxFrameSplit_0->movable);
        QVERIFY(box->ui->studentBoxFrameSplit_1->movable);
    }

    void pages()
    {
        StudentBox *box = newBox({0, 0});
        box->setSplit(true);
        QVERIFY(box->split);
        QCOMPARE(box->ui->stackedWidget->currentWidget(), box->ui->playPageSplit);
        box->setStationAssignmentMode(true);
        QCOMPARE(box->ui->stackedWidget->currentWidget(), box->ui->setupPage);
        box->setStationAssignmentMode(false);
        QCOMPARE(box->ui->stackedWidget->currentWidget(), box->ui->playPage);
        box->setSplit(false);
        QVERIFY(!box->split);
    }

    void statusMarksReachEveryPage()
    {
        StudentBox *box = newBox({0, 0});
        box->setStatusProperty("yellowStatus", true);
        const QWidget *frames[] = {box->ui->studentFrame,           box->ui->studentBoxFrameSplit_0,
                                   box->ui->studentBoxFrameSplit_1, box->ui->studentBoxFrameSetup,
                                   box->ui->studentBoxFrameSetupSplit_0,
                                   box->ui->studentBoxFrameSetupSplit_1};
        for (const QWidget *f : frames)
            QCOMPARE(f->property("yellowStatus").toBool(), true);
        // The style sheet repaints the tile yellow.
        QCOMPARE(box->ui->studentFrame->grab().toImage().pixelColor(80, 10), QColor(255, 255, 0));
        box->setStatusProperty("yellowStatus", false);
        QCOMPARE(box->ui->studentFrame->grab().toImage().pixelColor(80, 10), QColor(Qt::white));
    }

    void typedNamesShowOnThePlayPage()
    {
        StudentBox *box = newBox({0, 0});
        QTest::keyClicks(box->ui->studentNameEdit, "Ana");
        QCOMPARE(box->ui->studentNameLabel->text(), QStringLiteral("Ana"));
        QTest::keyClicks(box->ui->studentNameEditSplit_0, "Bo");
        QCOMPARE(box->ui->studentNameLabelSplit_0->text(), QStringLiteral("Bo"));
        QTest::keyClicks(box->ui->studentNameEditSplit_1, "Cy");
        QCOMPARE(box->ui->studentNameLabelSplit_1->text(), QStringLiteral("Cy"));
    }

    void namesAreNeverMarkup()
    {
        StudentBox *box = newBox({0, 0});
        for (QLabel *l : {box->ui->studentNameLabel, box->ui->studentNameLabelSplit_0,
                          box->ui->studentNameLabelSplit_1, box->ui->portNumber,
                          box->ui->portNumberSplit_0, box->ui->portNumberSplit_1,
                          box->ui->studentNumber, box->ui->portNumberSetupSplit_0,
                          box->ui->portNumberSetupSplit_1})
            QCOMPARE(l->textFormat(), Qt::PlainText);
    }

    void focusSelectsTheWholeName()
    {
        StudentBox *box = newBox({0, 0});
        box->setStationAssignmentMode(true);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        box->ui->studentNameEdit->setText("Student 7");
        // Activation may have given it the focus already; only a new focus
        // selects.
        box->ui->studentNameEdit->clearFocus();
        QVERIFY(box->ui->studentNameEdit->selectedText().isEmpty());
        box->ui->studentNameEdit->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(box->ui->studentNameEdit->hasFocus());
        QCOMPARE(box->ui->studentNameEdit->selectedText(), QStringLiteral("Student 7"));
    }

    void groups_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("stored");
        QTest::newRow("none") << -1 << -1;
        QTest::newRow("first") << 0 << 0;
        QTest::newRow("last") << 31 << 31;
        QTest::newRow("past the table") << 32 << -1;
        QTest::newRow("far past the table") << 1000 << -1;
        QTest::newRow("below none") << -2 << -1;
    }
    void groups()
    {
        QFETCH(int, group);
        QFETCH(int, stored);
        StudentBox *box = newBox({0, 0});
        StudentFrame *f = box->ui->studentFrame;
        f->setGroup(5);
        f->setGroup(group);
        QCOMPARE(f->group, stored);
        const QPixmap shown = f->iconLabel->pixmap(Qt::ReturnByValue);
        if (stored == -1) {
            QCOMPARE(shown.toImage(), f->defaultIcon.toImage());
        } else {
            QCOMPARE(shown.size(), f->groupIcon.size());
            QCOMPARE(fillColour(shown), groupColors[stored].rgba());
        }
    }

    // Every box starts from the same decoded pictures; colouring one frame
    // must reach neither the other frames nor the picture the next box gets.
    void groupPicturesAreEachFramesOwn()
    {
        StudentBox *a = newBox({0, 0});
        StudentBox *b = newBox({200, 0});
        a->ui->studentFrame->setGroup(0);
        b->ui->studentBoxFrameSplit_0->setGroup(2);
        QCOMPARE(fillColour(a->ui->studentFrame->iconLabel->pixmap(Qt::ReturnByValue)), groupColors[0].rgba());
        QCOMPARE(fillColour(b->ui->studentBoxFrameSplit_0->iconLabel->pixmap(Qt::ReturnByValue)),
                 groupColors[2].rgba());
        const QSet<QRgb> plain = opaqueColours(newBox({400, 0})->ui->studentFrame->groupIcon);
        QVERIFY(plain != QSet<QRgb>{groupColors[0].rgba()});
        QVERIFY(plain != QSet<QRgb>{groupColors[2].rgba()});
        QCOMPARE(opaqueColours(b->ui->studentFrame->groupIcon), plain);

        const QString name = QStringLiteral(":/res/headphones-mic.png");
        const QImage before = pixmapFromIcon(name).toImage();
        QPixmap painted = pixmapFromIcon(name);
        QPainter(&painted).fillRect(painted.rect(), Qt::red);
        QCOMPARE(pixmapFromIcon(name).toImage(), before);
    }

    // A frame selected before it was ever polished (its box or page not
    // shown yet) looks the same as one selected on screen.
    void selectedBeforeFirstShown()
    {
        auto *early = new StudentBox(7, room);
        StudentFrame *half = early->ui->studentBoxFrameSplit_1;
        QVERIFY(!half->testAttribute(Qt::WA_WState_Polished));
        half->setSelected(true);
        // The halves' page, without setSplit, which would forget the mark.
        early->ui->stackedWidget->setCurrentWidget(early->ui->playPageSplit);
        early->move(0, 100);
        early->show();
        StudentBox *late = newBox({200, 100});
        late->setSplit(true);
        late->ui->studentBoxFrameSplit_1->setSelected(true);
        const QImage shown = half->grab().toImage();
        QCOMPARE(shown.pixelColor(40, 10), QColor(0x11, 0x6c, 0xd6));
        QCOMPARE(shown, late->ui->studentBoxFrameSplit_1->grab().toImage());
    }

    void halfGroupIconIsHalfSize()
    {
        StudentBox *box = newBox({0, 0});
        StudentFrame *half = box->ui->studentBoxFrameSplit_0;
        QVERIFY(!half->groupIcon.isNull());
        half->setGroup(3);
        const QPixmap shown = half->iconLabel->pixmap(Qt::ReturnByValue);
        QCOMPARE(shown.width(), qRound(half->groupIcon.width() / 2.0));
        QCOMPARE(shown.height(), qRound(half->groupIcon.height() / 2.0));
        QCOMPARE(fillColour(shown), groupColors[3].rgba());

        // Shown again (as every press of Group does), and after a change of
        // group: always the half-size picture in the current colour.
        QCOMPARE(half->groupIconForLabel().toImage(), shown.toImage());
        half->setGroup(7);
        const QPixmap again = half->groupIconForLabel();
        QCOMPARE(again.size(), shown.size());
        QCOMPARE(fillColour(again), groupColors[7].rgba());
        QCOMPARE(fillColour(half->iconLabel->pixmap(Qt::ReturnByValue)), groupColors[7].rgba());
    }

    // Every group's figure can be made out on each background a tile gives
    // it, whole and on a half: white, calling (yellow) and selected (blue).
    // A blue group's figure on a selected tile, a yellow one on a calling
    // tile, a pale one on a white tile have no contrast of their own there.
    void groupFiguresStandOutOnEveryTile_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QColor>("background");
        for (int g = 0; g < GroupCount; ++g) {
            QTest::addRow("group %d on plain", g) << g << "plain" << QColor(255, 255, 255);
            QTest::addRow("group %d on calling", g) << g << "calling" << QColor(255, 255, 0);
            QTest::addRow("group %d on selected", g) << g << "selected" << QColor(0x11, 0x6c, 0xd6);
        }
    }
    void groupFiguresStandOutOnEveryTile()
    {
        QFETCH(int, group);
        QFETCH(QString, tile);
        QFETCH(QColor, background);
        StudentBox *whole = newBox({0, 0});
        StudentBox *split = newBox({200, 0});
        split->setSplit(true);
        for (StudentBox *box : {whole, split}) {
            box->setStatusProperty("greenStatus", true);
            box->setStatusProperty("yellowStatus", tile == QLatin1String("calling"));
        }
        for (StudentFrame *f : {whole->ui->studentFrame, split->ui->studentBoxFrameSplit_0}) {
            f->setSelected(tile == QLatin1String("selected"));
            f->setGroup(group);
            // The tile's own colour where nothing is drawn on it.
            QCOMPARE(f->grab().toImage().pixelColor(2, f->height() / 2), background);
            const QPixmap shown = f->iconLabel->pixmap(Qt::ReturnByValue);
            QImage shape = f->groupIcon.toImage();
            if (f->isHalf)
                shape = shape.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
            QCOMPARE(shape.size(), shown.size());
            const double seen = outlineSeen(shown, shape, background);
            if (seen < 1.0)
                QFAIL(qPrintable(QStringLiteral("%1: only %2 % of the figure's outline stands out")
                                     .arg(f->objectName())
                                     .arg(seen * 100, 0, 'f', 1)));
        }
    }

    void statusPictures()
    {
        StudentBox *box = newBox({0, 0});
        StudentFrame *f = box->ui->studentFrame;
        for (int s = 0; s <= 3; ++s) {
            f->setStatus(s);
            QCOMPARE(f->status, s);
            QCOMPARE(f->statusLabel->pixmap(Qt::ReturnByValue).toImage(), statusPicture(s).toImage());
        }
        // Outside 0..3 the value is kept and the picture left as it was.
        f->setStatus(3);
        f->setStatus(9);
        QCOMPARE(f->status, 9);
        QCOMPARE(f->statusLabel->pixmap(Qt::ReturnByValue).toImage(), statusPicture(3).toImage());
    }

    void groupColourTable()
    {
        QCOMPARE(groupColors[0], QColor(255, 0, 0));
        QCOMPARE(groupColors[4], QColor(255, 212, 129));
        QCOMPARE(groupColors[26], QColor(188, 190, 192));
        QCOMPARE(groupColors[31], QColor(0, 85, 255));
        for (const QColor &c : groupColors)
            QCOMPARE(c.alpha(), 255);
    }
};

QTEST_MAIN(TestStudentBox)
#include "tst_studentbox.moc"
