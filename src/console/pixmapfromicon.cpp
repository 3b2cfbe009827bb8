#include "console/pixmapfromicon.h"

#include <QIcon>

QPixmap pixmapFromIcon(const QString &fileName)
{
    const QIcon icon(fileName);
    const QList<QSize> sizes = icon.availableSizes(QIcon::Normal, QIcon::Off);
    if (sizes.isEmpty())
        return QPixmap();
    return icon.pixmap(sizes.first(), QIcon::Normal, QIcon::Off);
}
