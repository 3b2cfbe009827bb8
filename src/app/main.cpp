#include "app/consoleresources.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    initConsoleResources();
    return 0;
}
