#include "app/consoleresources.h"
#include "app/screenscaling.h"
#include "app/startup.h"
#include "console/mainwindow.h"

#include <QApplication>
#include <QDebug>

int main(int argc, char *argv[])
{
    // The window scales itself to the screen; Qt's own scaling would do it twice.
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "0");

    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(CONSOLE_APP_VERSION));
    QCoreApplication::setApplicationName(QStringLiteral(CONSOLE_APP_NAME));
    initConsoleResources();

    prepareDataFolder();

    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    {
        MainWindow window;
        // A second copy has ended in the constructor, finding the port taken.
        removeLeftoverFiles();
        selectFusionStyle();
        scaleApplicationToScreen();
        window.resize(window.minimumSize());
        // A window over a database that did not open shows nothing: only
        // the message that says why the console ends.
        if (window.dataStoreOpened())
            window.show();
        const int result = app.exec();
        qDebug().nospace() << "exit called: " << result;
        return result;
    }
}
