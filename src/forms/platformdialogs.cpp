/*
 * Holds the four replaceable entry points to the desktop's file dialogs, URL handler and problem
 * box. Each starts as a thin wrapper over the matching Qt call, and restoreDefaults puts those
 * same wrappers back after a test has swapped any of them.
 */
#include "forms/platformdialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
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

void platformTellProblem(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::critical(parent, title, text);
}

} // namespace

// Callers go through these variables on every call, so a reassignment takes effect at the next
// call without touching them.
FileChooser saveFileName = platformSaveFileName;
FileChooser openFileName = platformOpenFileName;
UrlOpener openUrl = platformOpenUrl;
ProblemTeller tellProblem = platformTellProblem;

void restoreDefaults()
{
    saveFileName = platformSaveFileName;
    openFileName = platformOpenFileName;
    openUrl = platformOpenUrl;
    tellProblem = platformTellProblem;
}

} // namespace platformdialogs
