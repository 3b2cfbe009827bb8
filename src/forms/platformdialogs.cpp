#include "forms/platformdialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace platformdialogs {

namespace {

QString platformSaveFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

QString platformOpenFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

bool platformOpenUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace

FileChooser saveFileName = platformSaveFileName;
FileChooser openFileName = platformOpenFileName;
UrlOpener openUrl = platformOpenUrl;

void restoreDefaults()
{
    saveFileName = platformSaveFileName;
    openFileName = platformOpenFileName;
    openUrl = platformOpenUrl;
}

} // namespace platformdialogs
