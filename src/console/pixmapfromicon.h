#pragma once

#include <QPixmap>
#include <QString>

// The picture of an icon file at the first size the icon offers, which on a
// high-density screen picks the file's "@2x" variant; a null pixmap when the
// file offers none (a missing file).
QPixmap pixmapFromIcon(const QString &fileName);
