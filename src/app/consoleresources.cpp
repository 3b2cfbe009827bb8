/*
 * Runs the resource initialiser once, however often initConsoleResources is called.
 */
#include "app/consoleresources.h"

#include <QtGlobal>
#include <QDir>

static void initResourcesOnce()
{
    Q_INIT_RESOURCE(resources);
}

void initConsoleResources()
{
    static bool done = false;
    if (!done) {
        initResourcesOnce();
        done = true;
    }
}
