#include "forms/login/loginsplashform.h"
#include "forms/login/confirmdatabaserestoreform.h"
#include "forms/login/confirmfactoryresetform.h"
#include "forms/login/loginaddclassform.h"
#include "forms/login/loginaddteacherform.h"
#include "forms/login/startscreendialogs.h"

#include "forms/settings/roomlayoutwizardform.h"
#include "ui_loginsplashform.h"

#include "console/mainwindow.h"
#include "datastore/welkodatabase.h"
#include "forms/login/splashlinks.h"
#include "forms/platformdialogs.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>

#include <algorithm>

Q_LOGGING_CATEGORY(lcStartScreen, "forms.startscreen")

namespace {
const int dotsIntervalMs = 500;
const int maxDotGroups = 3;

const char firmwareRemoteName[] = "firmware-tu.bin";
const char firmwareResource[] = ":/res/firmware-tu.bin";

// The teacher who comes with every database, and whose class list is the
// room's template: no classes are added to it from the start screen.
const char defaultTeacherName[] = "Default Teacher";
const int defaultTeacherId = 1;
const int defaultClassId = 1;

// A name shown on a button: "&" would otherwise mark a shortcut and vanish.
QString buttonText(const QString &name)
{
    QString text = name;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}
} // namespace

LoginSplashForm::LoginSplashForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::LoginSplashForm)
{
    ui->setupUi(this);

    // The update offer appears only when a paired unit runs older firmware.
    ui->firmwareUpdateButton->hide();
    ui->firmwareUpdateProgressBar->hide();
    ui->firmwareUpdateLabel->setText(QString());

    MainWindow *window = MainWindow::instance;

    // In the factory MAC-address mode its dialog (SetMACAddressForm, a child
    // of the start screen) is made here and shown at once, centred over the
    // window and lifted like the other dialogs that take typed text.
    createMacAddressDialog(this);

    ui->licenseTextEdit->installEventFilter(this);

    ui->welkoVersionLabel->setText(
        QStringLiteral("Welko Version: %1").arg(QCoreApplication::applicationVersion()));
    ui->stackedWidget->setCurrentWidget(ui->connectPage);

    if (window) {
        connect(window, &MainWindow::teacherRefresh, this, &LoginSplashForm::refreshTeachers);
        connect(window, &MainWindow::refreshClasses, this, &LoginSplashForm::refreshClasses);
    }

    // The factory-reset and restore confirmations (ConfirmFactoryResetForm,
    // ConfirmDatabaseRestoreForm), hidden, as children of the start screen;
    // their buttons find them by name.
    createMaintenanceDialogs(this);

    // The dots run for the whole life of the screen, whatever page shows.
    dotsTimer = new QTimer(this);
    connect(dotsTimer, &QTimer::timeout, this, [this] { showNextDots(); });
    dotsTimer->start(dotsIntervalMs);

    ui->exitDemoModeButton->hide();

    // Names come from the store and are shown as they are, never as markup.
    ui->selectClassLabel->setTextFormat(Qt::PlainText);

    loadLicenceText();
}

LoginSplashForm::~LoginSplashForm()
{
    delete ui;
}

bool LoginSplashForm::eventFilter(QObject *watched, QEvent *event)
{
    // No on-screen keyboard or input method for the read-only licence text.
    if (watched == ui->licenseTextEdit && event->type() == QEvent::InputMethodQuery)
        return true;
    return QWidget::eventFilter(watched, event);
}

void LoginSplashForm::setVisible(bool visible)
{
    refreshTeachers();
    QWidget::setVisible(visible);
}

void LoginSplashForm::showEvent(QShowEvent *)
{
    qDebug("showEvent................");
    MainWindow *window = MainWindow::instance;
    if (!window)
        return;

    // The room plan is not shown behind the start screen.
    window->ui->centralWidget->hide();
    ui->exitDemoModeButton->setVisible(window->inDemoMode());

    // The first run starts only once the database is the one to keep: after
    // the unit's copy has been accepted, or in demo mode. While the screen
    // waits for a unit (searching, or offering to take it over from another
    // console) or a download is pending, the room may already be laid out in
    // the unit's copy; and a wizard opened over the takeover offer would
    // hide it for good.
    const QWidget *page = ui->stackedWidget->currentWidget();
    if (page == ui->connectPage || page == ui->logoutOtherTeacherPage || window->downloadPending())
        return;
    qDebug("Checking if default class has been set up.......");
    const int stations = window->db ? window->db->stationCount() : 0;
    qDebug().nospace() << "numStations = " << stations;
    if (stations < 1 && !MainWindow::isSetMacMode())
        beginFirstRun();
}

void LoginSplashForm::beginFirstRun()
{
    MainWindow *window = MainWindow::instance;
    // The room plan may still hold the tiles of a room that the store no
    // longer has (after a factory reset, or the unit's copy of an empty
    // room). The first run starts from none, as on a first start: the
    // login's mode change would otherwise act on those tiles and show the
    // play footer under the wizard, and the new room's tiles would take over
    // what their students were doing.
    window->clearRoomPlan();
    window->ui->footerStackedWidget->setCurrentWidget(window->ui->blankPage);
    window->hidePopup(this);
    window->ui->centralWidget->show();
    window->loginAsTeacher(defaultTeacherId, defaultClassId, false);
    window->ui->titleStackedWidget->setCurrentWidget(window->ui->titleRoomSetupPage);
    showRoomLayoutWizard();
}

// The room-layout wizard opens on its welcome page as the current popup.
void LoginSplashForm::showRoomLayoutWizard()
{
    MainWindow *window = MainWindow::instance;
    if (window && window->roomLayoutWizardForm)
        window->roomLayoutWizardForm->openOnWelcomePage();
}

void LoginSplashForm::showStartPage()
{
    MainWindow *window = MainWindow::instance;
    ui->stackedWidget->setCurrentWidget(window && window->inDemoMode() ? ui->teacherPage : ui->connectPage);
}

QList<QPushButton *> LoginSplashForm::buttonFamily(const QString &pattern) const
{
    QList<QPushButton *> buttons = findChildren<QPushButton *>(QRegularExpression(pattern));
    std::sort(buttons.begin(), buttons.end(),
              [](const QPushButton *a, const QPushButton *b) { return a->objectName() < b->objectName(); });
    return buttons;
}

void LoginSplashForm::refreshTeachers()
{
    MainWindow *window = MainWindow::instance;
    if (!window || !window->db)
        return;

    const QList<QPushButton *> buttons = buttonFamily(QStringLiteral("teacherLoginButton_*"));
    QList<Teacher> teachers;
    window->db->forEachTeacher([&teachers](const Teacher &t) { teachers.append(t); });

    auto next = teachers.cbegin();
    for (QPushButton *button : buttons) {
        button->hide();
        if (next == teachers.cend())
            continue;
        const Teacher &teacher = *next++;
        button->setProperty("teacherid", teacher.id);
        button->setText(buttonText(teacher.name));
        // A refill must leave exactly one handler on each button.
        button->disconnect();
        const int id = teacher.id;
        const QString name = teacher.name;
        connect(button, &QPushButton::clicked, this, [this, id, name] { teacherClicked(id, name); });
        button->show();
    }
}

void LoginSplashForm::teacherClicked(int teacherId, const QString &name)
{
    qCDebug(lcStartScreen) << "teacher chosen:" << teacherId;
    refreshClasses(teacherId);
    // A class added from this page goes to this teacher.
    if (MainWindow *window = MainWindow::instance)
        if (window->loginAddClassForm)
            window->loginAddClassForm->targetTeacherId = teacherId;
    ui->selectClassLabel->setText(QStringLiteral("Select a class for ") + name + QStringLiteral("."));
    ui->addClassButton->setVisible(name != QLatin1String(defaultTeacherName));
    ui->stackedWidget->setCurrentWidget(ui->classPage);
}

void LoginSplashForm::refreshClasses(int teacherId)
{
    MainWindow *window = MainWindow::instance;
    if (!window || !window->db)
        return;

    const QList<QPushButton *> buttons = buttonFamily(QStringLiteral("classLoginButton_*"));
    QList<Class> classes;
    window->db->forEachClass(teacherId, [&classes](const Class &c) { classes.append(c); });

    ui->addFirstClassButton->show();
    auto next = classes.cbegin();
    for (QPushButton *button : buttons) {
        button->hide();
        if (next == classes.cend())
            continue;
        const Class &cls = *next++;
        button->setText(buttonText(cls.name));
        button->disconnect();
        const int classId = cls.id;
        connect(button, &QPushButton::clicked, this,
                [this, teacherId, classId] { classClicked(teacherId, classId); });
        button->show();
        ui->addFirstClassButton->hide();
    }
}

void LoginSplashForm::classClicked(int teacherId, int classId)
{
    MainWindow *window = MainWindow::instance;
    window->hidePopup(this);
    window->ui->centralWidget->show();
    window->loginAsTeacher(teacherId, classId, false);
    // Ready for the next time the start screen shows.
    ui->stackedWidget->setCurrentWidget(ui->teacherPage);
}

void LoginSplashForm::on_addTeacherButton_clicked()
{
    if (MainWindow *window = MainWindow::instance)
        showAddForm(window->loginAddTeacherForm);
}

void LoginSplashForm::on_backButton_clicked()
{
    if (MainWindow *window = MainWindow::instance) {
        window->hidePopup(window->loginAddClassForm);
        window->hidePopup(window->loginAddTeacherForm);
    }
    ui->stackedWidget->setCurrentWidget(ui->teacherPage);
}

void LoginSplashForm::on_addClassButton_clicked()
{
    if (MainWindow *window = MainWindow::instance)
        showAddForm(window->loginAddClassForm);
}

// The add dialogs return to the start screen when they close.
void LoginSplashForm::showAddForm(QWidget *form)
{
    if (!form)
        return;
    form->setProperty("fromlogin", true);
    MainWindow::instance->showPopup(form);
}

void LoginSplashForm::on_addFirstClassButton_clicked()
{
    on_addClassButton_clicked();
}

void LoginSplashForm::on_aboutDoneButton_clicked()
{
    showStartPage();
}

void LoginSplashForm::on_firmwareUpdateButton_clicked()
{
    MainWindow *window = MainWindow::instance;
    if (!window || window->firmwareUploadRunning())
        return;
    qDebug() << window->bundledFirmwareVersion << ui->firmwareVersionLabel->text();
    // The unit already runs the firmware this program carries.
    if (ui->firmwareVersionLabel->text().endsWith(window->bundledFirmwareVersion))
        return;

    ui->firmwareUpdateLabel->setText(QStringLiteral("The firmware update is in progress..."));
    // The window reports the progress, the end and a stall on this screen.
    window->startFirmwareUpload(QLatin1String(firmwareRemoteName), QLatin1String(firmwareResource));
}

void LoginSplashForm::on_aboutButton_clicked()
{
    ui->firmwareUpdateProgressBar->setValue(0);
    ui->stackedWidget->setCurrentWidget(ui->aboutPage);
}

void LoginSplashForm::on_aboutButton2_clicked()
{
    on_aboutButton_clicked();
}

void LoginSplashForm::on_demoModeButton_clicked()
{
    MainWindow *window = MainWindow::instance;
    if (!window)
        return;
    window->setDemoMode(true);
    ui->stackedWidget->setCurrentWidget(ui->teacherPage);
    showEvent(nullptr);
}

void LoginSplashForm::on_exitDemoModeButton_clicked()
{
    MainWindow *window = MainWindow::instance;
    if (!window)
        return;
    window->setDemoMode(false);
    ui->stackedWidget->setCurrentWidget(ui->connectPage);
    window->logoutTeacher();
}

void LoginSplashForm::on_licenseDoneButton_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->aboutPage);
}

void LoginSplashForm::on_licenseButton_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->licensePage);
    ui->licenseDoneButton->setFocus(Qt::OtherFocusReason);
}

void LoginSplashForm::on_updateNotifyButton_clicked()
{
    const QUrl url(QStringLiteral("mailto:%1?subject=%2")
                       .arg(QLatin1String(splashlinks::supportMailAddress),
                            QLatin1String(splashlinks::updateMailSubject)));
    platformdialogs::openUrl(url);
}

void LoginSplashForm::on_privacyPolicyButton_clicked()
{
    platformdialogs::openUrl(QUrl(QLatin1String(splashlinks::privacyPolicyAddress)));
}

void LoginSplashForm::on_logoutOtherTeacherButton_clicked()
{
    if (MainWindow *window = MainWindow::instance)
        window->statePacket.takeoverRequest = 1;
    ui->stackedWidget->setCurrentWidget(ui->connectPage);
}

// The confirmation is shown over the start screen, outside the popup
// functions, so it leaves the current popup as it is.
void LoginSplashForm::on_factoryResetButton_clicked()
{
    showOwnDialog(factoryResetDialog);
}

void LoginSplashForm::on_systemRestoreButton_clicked()
{
    showOwnDialog(restoreDialog);
}

void LoginSplashForm::showOwnDialog(QWidget *dialog)
{
    if (dialog) {
        dialog->show();
        dialog->raise();
    }
}

void LoginSplashForm::on_systemBackupButton_clicked()
{
    const QString path = platformdialogs::saveFileName(this, QStringLiteral("Save Backup"), QString(), QString());
    if (path.isEmpty())
        return;
    MainWindow *window = MainWindow::instance;
    if (window && window->db)
        window->db->backupDatabaseToFile(path);
}

void LoginSplashForm::showNextDots()
{
    ui->dotsLabel->setText(QStringLiteral(".  ").repeated(dotCount));
    dotCount = dotCount + 1 > maxDotGroups ? 0 : dotCount + 1;
}

void LoginSplashForm::loadLicenceText()
{
    QFile file(QStringLiteral(":res/lgpl-2.1.txt"));
    QString text;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QByteArray bytes = file.readAll();
        const int end = bytes.indexOf('\0');
        if (end >= 0)
            bytes.truncate(end);
        text = QString::fromUtf8(bytes);
    }
    ui->licenseTextEdit->document()->setPlainText(text);
    QTextCursor cursor = ui->licenseTextEdit->textCursor();
    cursor.movePosition(QTextCursor::Start);
    ui->licenseTextEdit->setTextCursor(cursor);
}
