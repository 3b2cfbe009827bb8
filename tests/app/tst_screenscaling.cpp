// Fonts, margins and spacings scaled to the screen.
#include "app/screenscaling.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

#include <cmath>

class TestScreenScaling : public QObject
{
    Q_OBJECT
private slots:
    void factors_data()
    {
        // Each row gives a screen size and dpi and the expected mRatio, ratioFont and fontFactor;
        // in the 2560 x 1440 row fontFactor is 1 - 8/9 * 0.15, about 0.867.
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<double>("mRatio");
        QTest::addColumn<double>("ratioFont");
        QTest::addColumn<double>("fontFactor");
        QTest::newRow("1920 x 1080 at 96 dpi") << 1920 << 1080 << 96.0 << 1.0 << 1.0 << 0.85;
        // At 1280 x 1024 both ratios are expected at 2/3, and the font factor rises to 0.9, above
        // the 0.85 of 1920 x 1080.
        QTest::newRow("1280 x 1024 at 96 dpi") << 1280 << 1024 << 96.0 << 2.0 / 3 << 2.0 / 3 << 0.9;
        QTest::newRow("1920 x 1080 at 120 dpi") << 1920 << 1080 << 120.0 << 0.8 << 0.8 << 0.88;
        QTest::newRow("portrait 1080 x 1920") << 1080 << 1920 << 96.0 << 1.0 << 1.0 << 0.85;
        // Here mRatio is expected to follow the size to 2.0 while ratioFont stays at 1.0.
        QTest::newRow("3840 x 2160 at 192 dpi") << 3840 << 2160 << 192.0 << 2.0 << 1.0 << 0.85;
        QTest::newRow("2560 x 1440 at 144 dpi") << 2560 << 1440 << 144.0 << 8.0 / 9 << 8.0 / 9
                                                << 1 - 8.0 / 9 * 0.15;
    }

    void factors()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(double, dpi);
        QFETCH(double, mRatio);
        QFETCH(double, ratioFont);
        QFETCH(double, fontFactor);
        const ScreenScaling s = screenScalingFor(w, h, dpi);
        // The portrait row checks that width is the longer side and height the shorter.
        QCOMPARE(s.width, qMax(w, h));
        QCOMPARE(s.height, qMin(w, h));
        // An absolute bound of 1e-12 lets values such as 2/3 and 8/9 match whatever order of
        // arithmetic produced them.
        QVERIFY(std::abs(s.mRatio - mRatio) < 1e-12);
        QVERIFY(std::abs(s.ratioFont - ratioFont) < 1e-12);
        QVERIFY(std::abs(s.fontFactor - fontFactor) < 1e-12);
    }

    void fontFactorIsOneUnitBelow()
    {
        // The factor uses the double just above 0.15, so it lands on 0.85
        // to within the last place.
        const ScreenScaling s = screenScalingFor(1920, 1080, 96);
        QVERIFY(std::abs(s.fontFactor - 0.85) <= 2e-16);
    }

    void widgetsScaleFromTheirOwnFonts_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<double>("dpi");
        // fontScale is fontFactor times ratioFont from the rows above, e.g. 0.9 * 2/3 = 0.6.
        QTest::addColumn<double>("fontScale");
        QTest::addColumn<int>("margin");
        QTest::addColumn<int>("spacing");
        // Margins and spacing are expected to be the set 10 and 7 times mRatio, rounded down: at
        // 1280 x 1024, 10 * 2/3 gives 6 and 7 * 2/3 gives 4; at 120 dpi, 7 * 0.8 = 5.6 gives 5.
        QTest::newRow("1920 x 1080") << 1920 << 1080 << 96.0 << 0.85 << 10 << 7;
        QTest::newRow("1280 x 1024") << 1280 << 1024 << 96.0 << 0.6 << 6 << 4;
        QTest::newRow("120 dpi") << 1920 << 1080 << 120.0 << 0.88 * 0.8 << 8 << 5;
    }

    void widgetsScaleFromTheirOwnFonts()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(double, dpi);
        QFETCH(double, fontScale);
        QFETCH(int, margin);
        QFETCH(int, spacing);
        QWidget parent;
        parent.setFont(QFont(QStringLiteral("Liberation Sans"), 20));
        auto *layout = new QHBoxLayout(&parent);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(7);
        auto *child = new QLabel(QStringLiteral("inherits"), &parent);
        layout->addWidget(child);
        auto *pixel = new QLabel(QStringLiteral("pixels"), &parent);
        QFont pixelFont = pixel->font();
        pixelFont.setPixelSize(13);
        pixel->setFont(pixelFont);
        auto *pixelLayout = new QHBoxLayout(pixel);
        pixelLayout->setContentsMargins(9, 9, 9, 9);
        pixelLayout->setSpacing(9);

        // The child comes after its parent, so a changed parent font would
        // reach it before it is scaled.
        applyScreenScaling(screenScalingFor(w, h, dpi), {&parent, child, pixel});

        const double target = 20 * fontScale;
        // The scaled size may land below 20 * fontScale, as the size steps down to one the font
        // system resolves, but by less than one point.
        QVERIFY2(parent.font().pointSizeF() <= target + 1e-9, qPrintable(QString::number(parent.font().pointSizeF())));
        QVERIFY(parent.font().pointSizeF() > target - 1.0);
        // Equal sizes show the child was not scaled a second time on top of the size it inherits.
        QCOMPARE(child->font().pointSizeF(), parent.font().pointSizeF());
        QCOMPARE(layout->contentsMargins(), QMargins(margin, margin, margin, margin));
        QCOMPARE(layout->spacing(), spacing);
        // A pixel-sized font keeps its font and its layout.
        QCOMPARE(pixel->font().pixelSize(), 13);
        QCOMPARE(pixelLayout->contentsMargins(), QMargins(9, 9, 9, 9));
        QCOMPARE(pixelLayout->spacing(), 9);
    }

    void stepsDownToWhatTheFontSystemResolves()
    {
        QFont font(QStringLiteral("Liberation Sans"));
        // 10.37 need not be a size the font resolves to, so the check reads the resolved size
        // through QFontInfo, not the requested one.
        fitPointSize(font, 10.37);
        QVERIFY(QFontInfo(font).pointSizeF() <= 10.37);
        QVERIFY(font.pointSizeF() > 0);
        // A request far below one point must still leave a positive size.
        fitPointSize(font, 0.05);
        QVERIFY(font.pointSizeF() > 0);
    }
};

QTEST_MAIN(TestScreenScaling)
#include "tst_screenscaling.moc"
