#include "shotsupport.h"

#include "app/consoleresources.h"
#include "app/screenscaling.h"
#include "console/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

namespace shot {

void fixScale()
{
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "0");
}

void prepareApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral(CONSOLE_APP_NAME));
    initConsoleResources();
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

void showWindow(MainWindow &w)
{
    QApplication::setStyle(QStringLiteral("fusion"));
    scaleApplicationToScreen();
    w.resize(w.minimumSize());
    w.show();
    wait(300);
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(QWidget &w, const QString &path, const char *tool)
{
    wait(300);
    if (!w.grab().save(path)) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace shot
