/*
 * Draws a picture, loaded once from the resource its property names, over the frame's own
 * painting.
 */
#include "forms/login/bgframe.h"

#include "console/pixmapfromicon.h"

#include <QPainter>
#include <QVariant>

BGFrame::BGFrame(QWidget *parent)
    : QFrame(parent)
{
}

BGFrame::~BGFrame() = default;

void BGFrame::paintEvent(QPaintEvent *event)
{
    // The load is tried again on each paint until a picture loads.
    if (pixmap.isNull()) {
        const QString resource = property("retinaPixmapRes").toString();
        if (!resource.isNull())
            pixmap = pixmapFromIcon(resource);
    }
    QFrame::paintEvent(event);
    if (!pixmap.isNull()) {
        QPainter painter(this);
        painter.drawPixmap(0, 0, pixmap);
    }
}
