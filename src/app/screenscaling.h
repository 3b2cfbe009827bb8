#pragma once

#include <QList>

class QWidget;

// How fonts, layout margins and spacings are scaled to the screen. The
// factors are relative to a 1920 x 1080 screen at 96 dpi; a portrait screen
// counts as landscape.
struct ScreenScaling
{
    int width = 0;  // the longer side
    int height = 0; // the shorter side
    double dpi = 96;
    double firstRatio = 1;     // mRatio before the dpi adjustment
    double mRatio = 1;         // margins and spacings
    double ratioFont = 1;      // m_ratioFont
    double fontFactor = 0.85;  // applied together with ratioFont to point sizes
};

ScreenScaling screenScalingFor(int screenWidth, int screenHeight, double logicalDpi);

// Scales each widget's point-sized font, layout margins and spacing. Every
// widget is scaled from the font it had before any of them changed, so a
// child that inherits its parent's font is not scaled twice.
void applyScreenScaling(const ScreenScaling &scaling, const QList<QWidget *> &widgets);

// The largest requested point size, stepping down by 0.1 from `target`,
// that the font system resolves at or below `target` (never below 0.1).
class QFont;
void fitPointSize(QFont &font, double target);

// Logs the screen and applies the scaling to every widget that exists.
void scaleApplicationToScreen();
