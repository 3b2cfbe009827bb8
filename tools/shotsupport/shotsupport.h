#pragma once

#include <QString>

class MainWindow;
class QWidget;

namespace shot {

// Before the application object: one device pixel per pixel, whatever the
// screen, so that pictures from different machines compare.
void fixScale();

// After it: the program's name, resources and data folder, as the program
// itself sets them up.
void prepareApplication();

// The window in the program's style at its smallest size, shown and settled.
void showWindow(MainWindow &w);

// Lets events run for ms milliseconds.
void wait(int ms);

// Lets the window settle, then saves a picture of it and prints the path;
// false, with a message naming the tool, when the file cannot be written.
bool save(QWidget &w, const QString &path, const char *tool);

} // namespace shot
