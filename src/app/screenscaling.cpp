/*
 * Derives scale factors from the primary screen's size and logical dpi, then rescales every
 * widget's point-sized font, layout margins and spacing. The fonts are all read before any widget
 * changes, and each scaled font is stepped down by fitPointSize until the font system resolves it
 * no larger than its target.
 */
#include "app/screenscaling.h"

#include <QApplication>
#include <QDebug>
#include <QFont>
#include <QFontInfo>
#include <QHash>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// One unit in the last place above 0.15, as the font factor has always used.
constexpr double FontShrink = 0.15000000000000002;

} // namespace

ScreenScaling screenScalingFor(int screenWidth, int screenHeight, double logicalDpi)
{
    ScreenScaling s;
    s.height = std::min(screenWidth, screenHeight);
    s.width = std::max(screenWidth, screenHeight);
    s.dpi = logicalDpi;
    // Example: 1920 x 1080 at 144 dpi gives mRatio 1 and ratioFont 96 / 144 = 0.667; at 96 dpi
    // both are 1.
    s.mRatio = std::min(s.width / 1920.0, s.height / 1080.0);
    s.ratioFont = std::min(s.width * 96.0 / (1920.0 * s.dpi), s.height * 96.0 / (1080.0 * s.dpi));
    s.firstRatio = s.mRatio;
    // A dpi above 96 on a screen at least 1920 x 1080 shrinks margins along with fonts: in the 144
    // dpi example mRatio becomes 0.667, and fontFactor is 1 - 0.667 * FontShrink = 0.9.
    if (s.ratioFont < 1 && s.mRatio >= 1)
        s.mRatio = s.ratioFont;
    s.fontFactor = 1 - s.ratioFont * FontShrink;
    return s;
}

void fitPointSize(QFont &font, double target)
{
    double requested = target;
    font.setPointSizeF(requested);
    // Stops at the first requested size that resolves at or below target, or before the request
    // would reach zero.
    while (QFontInfo(font).pointSizeF() > target && requested - 0.1 > 0) {
        requested -= 0.1;
        font.setPointSizeF(requested);
    }
}

void applyScreenScaling(const ScreenScaling &s, const QList<QWidget *> &widgets)
{
    QHash<QWidget *, QFont> before;
    before.reserve(widgets.size());
    for (QWidget *w : widgets)
        before.insert(w, w->font());

    // The step-down asks the font system once per step, and the widgets share
    // a handful of fonts: each font, target and resolution is fitted once.
    QHash<QPair<QFont, int>, double> fitted;

    for (QWidget *w : widgets) {
        QFont font = before.value(w);
        // A font sized in pixels has no point size and is set back unchanged.
        if (font.pointSizeF() <= 0) {
            w->setFont(font);
            continue;
        }
        // A 9 pt font in the 144 dpi example targets 9 * 0.9 * 0.667 = 5.4 pt.
        const double target = font.pointSizeF() * s.fontFactor * s.ratioFont;
        font.setPointSizeF(target);
        // The widget's dpi is part of the key because it changes what the font system resolves for
        // the same font.
        const QPair<QFont, int> key(font, w->logicalDpiY());
        auto size = fitted.constFind(key);
        if (size == fitted.constEnd()) {
            fitPointSize(font, target);
            size = fitted.insert(key, font.pointSizeF());
        }
        font.setPointSizeF(*size);
        if (QLayout *layout = w->layout()) {
            const QMargins m = layout->contentsMargins();
            // Rounded down: a 9 px margin at mRatio 0.667 becomes 6.
            const auto scaled = [&](int v) { return int(std::floor(v * s.mRatio)); };
            layout->setContentsMargins(scaled(m.left()), scaled(m.top()), scaled(m.right()), scaled(m.bottom()));
            layout->setSpacing(scaled(layout->spacing()));
        }
        w->setFont(font);
    }
}

void scaleApplicationToScreen()
{
    const double fontSize = QApplication::font().pointSizeF();
    qDebug().nospace() << "Font size F: " << fontSize << ", point ratio: " << 8.25 / fontSize;

    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen the reference screen is assumed, so every ratio is 1 but fonts
    // still shrink by fontFactor.
    const QRect geometry = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
    const ScreenScaling s = screenScalingFor(geometry.width(), geometry.height(),
                                             screen ? screen->logicalDotsPerInch() : 96.0);
    qDebug().nospace() << "dpi: " << s.dpi << " height: " << s.height << " width: " << s.width;
    qDebug().nospace() << "mRatio: " << s.firstRatio << " m_ratioFont: " << s.ratioFont;
    qDebug().nospace() << "mRatio: " << s.mRatio << " m_ratioFont: " << s.ratioFont;
    applyScreenScaling(s, QApplication::allWidgets());
}
