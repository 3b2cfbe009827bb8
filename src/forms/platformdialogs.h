#pragma once

#include <QString>

#include <functional>

class QUrl;
class QWidget;

// The forms reach the desktop's modal file dialogs and its URL handler only
// through these functions, so that tests can answer them: a test assigns its
// own function before clicking, and no dialog ever opens and no browser or
// mail program ever starts. The program keeps the defaults.
namespace platformdialogs {

// parent, caption, start folder (empty: the platform's choice), filter
// (empty: none). An empty result means the user cancelled.
using FileChooser =
    std::function<QString(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)>;
using UrlOpener = std::function<bool(const QUrl &url)>;

extern FileChooser saveFileName;
extern FileChooser openFileName;
extern UrlOpener openUrl;

// Puts the platform's own dialogs and URL handler back.
void restoreDefaults();

} // namespace platformdialogs
