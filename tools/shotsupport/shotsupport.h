#pragma once

#include <QString>

class MainWindow;
class QWidget;

namespace shot {

// Before the application object: one device pixel per pixel, whatever the
// screen, so that pictures from different machines compare.
void fixScale();

// Before the application object, and again after it: whether the tool runs
// on an X server. The console scales its fonts to the screen it finds, and
// the offscreen platform's screen makes the text far too small, so the
// pictures would show what nobody sees; without a display the tool says so
// and the caller ends with exit code 2.
bool onXServer(const char *tool);

// The line the tools' usage ends with: where they must run.
extern const char *const NeedsXServer;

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
