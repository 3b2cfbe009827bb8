#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class MainWindow;
class QPushButton;
class QWidget;
class LoginSplashForm;

// The real window on the private data folder of the test, with what the
// dialogs here go back to: the start screen with its own dialogs, and the
// class settings panel.
namespace logindlg {

MainWindow *makeWindow();
LoginSplashForm *startScreen(MainWindow *w);
QWidget *settingsPanel(MainWindow *w);

// Back to the freshly made database: the default teacher and class only.
void resetStore(MainWindow *w);

QStringList teacherNames(MainWindow *w);
int teacherNamed(MainWindow *w, const QString &name);
QStringList classNames(MainWindow *w, int teacherId);

// How many slots a button's clicked signal reaches.
int clickHandlers(QPushButton *button);

} // namespace logindlg
