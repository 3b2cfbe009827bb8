#pragma once

#include <QString>

#include <memory>

class MainWindow;
class QApplication;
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

// After it: the program's name, version, resources and data folder, as the
// program itself sets them up.
void prepareApplication();

// A tool's start: fixScale, onXServer before and after the application
// object, the one argument the tools take (after the application has taken
// its own, such as -platform), and prepareApplication. Null, after saying
// why (usage ends with a newline), when the tool is to end with exit code 2.
std::unique_ptr<QApplication> start(int &argc, char **argv, const char *tool, const char *usage);

// Puts the class on the plan the way a log-in does: the start screen gives
// way to the room plan, with the teacher's and the class's names in the
// title bar.
void logIn(MainWindow &w, int classId, const QString &teacher, const QString &className);

// The window in the program's style at its smallest size, shown and settled.
void showWindow(MainWindow &w);

// Lets events run for ms milliseconds.
void wait(int ms);

// Lets the window settle, then saves a picture of it and prints the path;
// false, with a message naming the tool, when the file cannot be written.
bool save(QWidget &w, const QString &path, const char *tool);

} // namespace shot
