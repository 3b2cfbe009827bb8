#pragma once

#include <QString>

#include <functional>

class QUrl;
class QWidget;

// The program reaches the desktop's modal file dialogs, its URL handler and
// its message boxes only through these functions, so that tests can answer
// them: a test assigns its own function before clicking, and no dialog ever
// opens and no browser or mail program ever starts. The program keeps the
// defaults.
namespace platformdialogs {

// parent, caption, start folder (empty: the platform's choice), filter
// (empty: none). An empty result means the user cancelled.
using FileChooser =
    std::function<QString(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)>;
using UrlOpener = std::function<bool(const QUrl &url)>;
// parent (null: none), title, text. Returns once the teacher has read it
// (the platform's modal message box of a problem, with its OK button).
using ProblemTeller = std::function<void(QWidget *parent, const QString &title, const QString &text)>;

extern FileChooser saveFileName;
extern FileChooser openFileName;
extern UrlOpener openUrl;
extern ProblemTeller tellProblem;

// Puts the platform's own dialogs and URL handler back.
void restoreDefaults();

} // namespace platformdialogs
