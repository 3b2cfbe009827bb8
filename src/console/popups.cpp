// Where the overlay forms sit, the rule that at most one of them is open
// (the current popup), cards stacked over it, and the title bar's toggles.
//
// Placement, the background-click rule and hiding every popup go by object
// name, which is each form's class name, in one table: they also cover the
// start screen's own cards, the group rename card and the teacher-name card,
// which the window holds no member for.
#include "console/mainwindow.h"

#include "console/lessoncard.h"
#include "forms/login/loginsplashform.h"
#include "forms/login/teacherchangeform.h"
#include "forms/settings/grouppresetrecallform.h"
#include "forms/settings/grouppresetsaveform.h"
#include "forms/settings/helpdialogform.h"
#include "forms/settings/settingsexpanded.h"
#include "forms/settings/settingsmenu.h"
#include "forms/settings/volumemenu.h"
#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QShowEvent>
#include <QVariant>

#include <utility>

namespace {

// Dynamic properties of a card while it is stacked over a popup.
const char *const StackedFlag = "showDialogStacked";
const char *const StackedParent = "showDialogStacked_parent";

enum class Place {
    Fill,            // covers the whole window
    UnderTitleRight, // hangs from the title bar at the window's right edge
    Centre,
    CentreLifted,    // takes typed text: sits higher
    ByOwner,         // placed by the form that holds it
};

// Every overlay form, by object name: where it sits, whether a login or a
// logout hides it with every popup (all but the start screen), and whether
// it stays open when the teacher clicks beside it (those holding work in
// progress: typed names, a wizard's steps, the class settings, the help
// card over them). A form missing here is neither placed nor hidden.
struct OverlayForm
{
    const char *name;
    Place place;
    bool popup;
    bool keptOnBackgroundClick;
};

const OverlayForm overlayTable[] = {
    {"LoginSplashForm", Place::Fill, false, false},
    {"SettingsMenu", Place::UnderTitleRight, true, false},
    {"SettingsExpanded", Place::Centre, true, true},
    {"RoomLayoutWizardForm", Place::Centre, true, true},
    {"StationAssignmentWizard", Place::Centre, true, true},
    {"TeacherChangeForm", Place::UnderTitleRight, true, false},
    {"GroupPresetSaveForm", Place::Centre, true, false},
    {"GroupRenameForm", Place::CentreLifted, true, true},
    {"GroupPresetRecallForm", Place::Centre, true, false},
    {"LoginAddTeacherForm", Place::CentreLifted, true, true},
    {"LoginAddClassForm", Place::CentreLifted, true, true},
    {"VolumeMenu", Place::UnderTitleRight, true, false},
    {"HelpDialogForm", Place::Centre, true, true},
    {"ConfirmFactoryResetForm", Place::CentreLifted, true, false},
    {"ConfirmDatabaseRestoreForm", Place::Centre, true, false},
    {"ConfirmDeleteTeacherForm", Place::Centre, true, false},
    {"ConfirmDeleteClassForm", Place::Centre, true, false},
    {"WizardCompleteForm", Place::Centre, true, false},
    // The class settings keep it over the window as the window resizes.
    {"EditTeacherNameForm", Place::ByOwner, true, true},
    // The factory mode's start screen places it, and it stays for the run.
    {"SetMACAddressForm", Place::ByOwner, false, false},
};

const OverlayForm *overlayEntry(const QString &objectName)
{
    for (const OverlayForm &form : overlayTable)
        if (objectName == QLatin1String(form.name))
            return &form;
    return nullptr;
}

// The window's overlay forms and the start screen's own, which are its
// children.
QList<QWidget *> overlayForms(const QWidget *window)
{
    QList<QWidget *> overlays = window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *splash : window->findChildren<QWidget *>(QStringLiteral("LoginSplashForm"),
                                                           Qt::FindDirectChildrenOnly))
        overlays += splash->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    return overlays;
}

} // namespace

QPoint MainWindow::centredPosition(const QSize &window, const QSize &form)
{
    return QPoint(window.width() / 2 - form.width() / 2,
                  window.height() / 2 - form.height() / 2 - CentreRaise);
}

void MainWindow::centreOver(QWidget *form)
{
    if (form)
        form->move(centredPosition(size(), form->size()));
}

bool MainWindow::hasOverlayRow(const QString &objectName)
{
    return overlayEntry(objectName) != nullptr;
}

QWidget *MainWindow::overlayNamed(const QString &objectName) const
{
    return findChild<QWidget *>(objectName, Qt::FindDirectChildrenOnly);
}

void MainWindow::showPopup(QWidget *popup)
{
    hideCurrentPopup();
    // A null form opens nothing.
    if (!popup)
        return;
    popup->show();
    popup->raise();
    currentPopup = popup;
}

// A form that is not the current popup leaves the current one as it is: one
// shown since stays known, so that whatever hides the current popup still
// reaches it.
void MainWindow::hidePopup(QWidget *popup)
{
    if (!popup)
        return;
    popup->hide();
    if (popup == currentPopup)
        currentPopup = nullptr;
}

void MainWindow::hideCurrentPopup()
{
    if (currentPopup) {
        currentPopup->hide();
        currentPopup = nullptr;
    }
}

// Whatever the lesson before left up, current or not, the cards over it and
// the start screen's own included; the start screen itself stays as it is.
// Each card it hides opens next as it did the first time.
void MainWindow::hideEveryPopup()
{
    // Taken before any hides: a popup hides the cards stacked over it.
    QList<QWidget *> shown;
    for (QWidget *form : overlayForms(this)) {
        const OverlayForm *known = overlayEntry(form->objectName());
        if (!form->isHidden() && known && known->popup)
            shown.append(form);
    }
    hideCurrentPopup();
    for (QWidget *form : qAsConst(shown))
        form->hide();
    for (QWidget *form : qAsConst(shown))
        if (auto *card = dynamic_cast<LessonCard *>(form))
            card->startAfresh();
    // A hidden field keeps the keyboard when no widget shown can take it
    // over (on the search page, say): what the teacher goes on typing would
    // still answer a card of the lesson that ended.
    if (QWidget *focused = focusWidget(); focused && !focused->isVisible())
        focused->clearFocus();
}

// Hiding the widget that has the keyboard hands it to the next one shown in
// the window's chain (a start screen button, say), and a window that comes
// back to the front with none gives it to its first button: either would
// press that button on the teacher's next Space. The window itself takes
// keys and does nothing with them but Tab.
void MainWindow::parkKeyboard()
{
    setFocus(Qt::OtherFocusReason);
}

// The card is not a popup of its own: the popup under it stays current, shown
// but disabled, until the card hides (returnFromStackedDialog).
void MainWindow::showStackedDialog(QWidget *dialog)
{
    if (!dialog)
        return;
    dialog->show();
    dialog->raise();
    dialog->setProperty(StackedFlag, true);
    dialog->setProperty(StackedParent, QVariant::fromValue(currentPopup));
    if (currentPopup)
        currentPopup->setEnabled(false);
    dialog->installEventFilter(this);
}

void MainWindow::showHelpDialog(const QString &title, const QString &message,
                                std::function<void()> callback)
{
    if (!helpDialogForm)
        return;
    // A card already up returns to its popup first; it is then stacked again
    // over the same one.
    helpDialogForm->hide();
    helpDialogForm->setTitle(title);
    helpDialogForm->setMessage(message);
    helpDialogForm->okCallback = std::move(callback);
    showStackedDialog(helpDialogForm);
}

// ---- Title-bar toggles ----------------------------------------------------

// The drop-downs set their button's checked state themselves whenever they
// are shown or hidden; without a drop-down, its button must not stay down
// over nothing.
void MainWindow::toggleDropDown(QAbstractButton *button, QWidget *form, bool checked)
{
    if (!form) {
        button->setChecked(false);
        return;
    }
    if (checked)
        showPopup(form);
    else
        hidePopup(form);
}

void MainWindow::on_volumeButton_clicked(bool toggle)
{
    toggleDropDown(ui->volumeButton, volumeMenu, toggle);
}

void MainWindow::on_settingsButton_clicked(bool checked)
{
    toggleDropDown(ui->settingsButton, settingsMenu, checked);
}

void MainWindow::on_teacherChangeButton_clicked(bool checked)
{
    // The start screen's class list follows; the drop-down refreshes itself
    // when it is shown.
    if (checked)
        emit refreshClasses(activeTeacherId);
    toggleDropDown(ui->teacherChangeButton, teacherChangeForm, checked);
}

void MainWindow::togglePopup(QWidget *popup)
{
    if (!popup)
        return;
    if (popup->isHidden())
        showPopup(popup);
    else
        hidePopup(popup);
}

void MainWindow::on_groupPresetSaveButton_clicked()
{
    togglePopup(groupPresetSaveForm);
}

void MainWindow::on_groupPresetRecallButton_clicked()
{
    togglePopup(groupPresetRecallForm);
}

void MainWindow::showTeacherAndClassSettings()
{
    if (!settingsExpanded)
        return;
    settingsExpanded->selectTeacherClassPage();
    showPopup(settingsExpanded);
}

// ---- The event filter's share ---------------------------------------------

void MainWindow::filterPopupEvent(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (isBackground(watched))
            closePopupOnBackgroundClick();
        break;
    case QEvent::Resize:
        if (watched == this)
            layoutOverlays();
        break;
    case QEvent::Hide:
        if (watched->property(StackedFlag).toBool())
            returnFromStackedDialog(watched);
        break;
    default:
        break;
    }
}

bool MainWindow::isBackground(const QObject *watched) const
{
    if (watched == ui->onlyPage || watched == ui->titleHFrame)
        return true;
    // Of the start screen the window watches only its picture frame; the
    // cards the start screen owns have frames of that name too, but the
    // window never watches those.
    const auto *widget = qobject_cast<const QWidget *>(watched);
    return loginSplash && widget && widget->objectName() == QLatin1String("outerFrame")
        && loginSplash->isAncestorOf(widget);
}

void MainWindow::closePopupOnBackgroundClick()
{
    if (!currentPopup)
        return;
    const OverlayForm *known = overlayEntry(currentPopup->objectName());
    if (!known || !known->keptOnBackgroundClick)
        hideCurrentPopup();
}

// Runs on every resize of the window, and so once before it is first shown.
// The start screen's own dialogs are its children; the others are children
// of the window. Both sets of coordinates agree, since the start screen
// covers the window from its corner.
void MainWindow::layoutOverlays()
{
    const QList<QWidget *> overlays = overlayForms(this);

    const int titleHeight = ui->titleHFrame->height();
    for (const OverlayForm &p : overlayTable) {
        const QLatin1String name(p.name);
        for (QWidget *form : qAsConst(overlays)) {
            if (form->objectName() != name)
                continue;
            switch (p.place) {
            case Place::Fill:
                form->resize(size());
                break;
            case Place::UnderTitleRight:
                form->move(width() - form->width(), titleHeight);
                break;
            case Place::Centre:
                centreOver(form);
                break;
            case Place::CentreLifted:
                centreOver(form);
                form->move(form->x(), form->y() - TypedTextLift);
                break;
            case Place::ByOwner:
                break;
            }
        }
    }
}

// The popup under a closing card is told through a show event of its own,
// so that it refreshes and enables itself again.
void MainWindow::returnFromStackedDialog(QObject *dialog)
{
    if (auto *popup = dialog->property(StackedParent).value<QWidget *>()) {
        QShowEvent show;
        QCoreApplication::sendEvent(popup, &show);
    }
    dialog->setProperty(StackedFlag, QVariant());
    dialog->setProperty(StackedParent, QVariant());
    dialog->removeEventFilter(this);
}
