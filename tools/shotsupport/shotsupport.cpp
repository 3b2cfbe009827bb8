/*
 * Shared start-up and capture helpers for the picture tools. start sets the scale, checks the
 * platform, builds the QApplication, checks the argument and sets up the program, in that order. A
 * tool then calls showWindow, fills the window, and calls save once per picture. wait runs a local
 * event loop, and both showWindow and save rely on it to let painting finish before going on.
 */
#include "shotsupport.h"

#include "app/consoleresources.h"
#include "app/screenscaling.h"
#include "console/mainwindow.h"
#include "datastore/databasepaths.h"
#include "forms/login/loginsplashform.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

namespace shot {

void fixScale()
{
    // Qt reads these when the application object is built, so setting them any later would change
    // nothing.
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "0");
}

const char *const NeedsXServer =
    "It needs an X server (DISPLAY), for example xvfb-run; it refuses the offscreen platform,\n"
    "whose screen makes the console's text far too small.\n";

bool onXServer(const char *tool)
{
    // Once the application exists, its platform tells (it may have come from
    // the command line); before, only the environment can.
    const QByteArray platform = QGuiApplication::instance()
                                    ? QGuiApplication::platformName().toLatin1()
                                    : qgetenv("QT_QPA_PLATFORM");
    // An empty value means no platform was named and passes on to the DISPLAY check. Any name not
    // starting with "xcb", such as "offscreen", is refused.
    if (!platform.isEmpty() && !platform.startsWith("xcb")) {
        std::fprintf(stderr, "%s: refuses the \"%s\" platform: the pictures need an X server.\n%s", tool,
                     platform.constData(), NeedsXServer);
        return false;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "%s: no X server: DISPLAY is not set.\n%s", tool, NeedsXServer);
        return false;
    }
    return true;
}

void prepareApplication()
{
    QCoreApplication::setApplicationVersion(QStringLiteral(CONSOLE_APP_VERSION));
    QCoreApplication::setApplicationName(QStringLiteral(CONSOLE_APP_NAME));
    initConsoleResources();
    dataFolderPath();
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

std::unique_ptr<QApplication> start(int &argc, char **argv, const char *tool, const char *usage)
{
    fixScale();
    if (!onXServer(tool))
        return nullptr;
    // Building the application consumes Qt's own options, such as -platform, so the platform is
    // checked again and argc is read only after this.
    auto app = std::make_unique<QApplication>(argc, argv);
    if (!onXServer(tool))
        return nullptr;
    // For example, "splashshot -platform xcb out" leaves argc at 2 once Qt has removed its option.
    if (argc != 2) {
        std::fprintf(stderr, "%s%s", usage, NeedsXServer);
        return nullptr;
    }
    prepareApplication();
    return app;
}

void logIn(MainWindow &w, int classId, const QString &teacher, const QString &className)
{
    w.activeClassId = classId;
    w.hidePopup(w.loginSplash);
    w.ui->centralWidget->show();
    w.ui->teacherNameLabel->setText(teacher);
    w.ui->classNameLabel->setText(className);
    w.refreshStations();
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
    // Timers, layout and paint events keep running until the single shot quits the loop.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(QWidget &w, const QString &path, const char *tool)
{
    wait(300);
    // The file format follows the path's suffix, which is png for every path the tools pass.
    if (!w.grab().save(path)) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace shot
