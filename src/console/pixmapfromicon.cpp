#include "console/pixmapfromicon.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmapCache>

namespace {

QPixmap loadFromIcon(const QString &fileName)
{
    const QIcon icon(fileName);
    const QList<QSize> sizes = icon.availableSizes(QIcon::Normal, QIcon::Off);
    if (sizes.isEmpty())
        return QPixmap();
    return icon.pixmap(sizes.first(), QIcon::Normal, QIcon::Off);
}

} // namespace

QPixmap pixmapFromIcon(const QString &fileName)
{
    // Every station box asks for the same few pictures, and reading one
    // through an icon decodes both of its files. The program's own resources
    // never change, so each is read once per pixel ratio; a copy shares the
    // picture until someone paints on it.
    if (!fileName.startsWith(QLatin1String(":/")))
        return loadFromIcon(fileName);
    const QString key = QStringLiteral("pixmapFromIcon:%1@%2").arg(fileName).arg(qApp->devicePixelRatio());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = loadFromIcon(fileName);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}
