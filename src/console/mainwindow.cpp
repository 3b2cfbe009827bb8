#include "console/mainwindow.h"

#include "datastore/databasepaths.h"
#include "datastore/welkodatabase.h"
#include "forms/platformdialogs.h"
#include "forms/login/loginaddclassform.h"
#include "forms/login/loginaddteacherform.h"
#include "forms/login/loginsplashform.h"
#include "forms/login/teacherchangeform.h"
#include "forms/settings/grouppresetrecallform.h"
#include "forms/settings/grouppresetsaveform.h"
#include "forms/settings/helpdialogform.h"
#include "forms/settings/roomlayoutwizardform.h"
#include "forms/settings/settingsexpanded.h"
#include "forms/settings/settingsmenu.h"
#include "forms/settings/stationassignmentwizard.h"
#include "forms/settings/volumemenu.h"
#include "forms/settings/wizardcompleteform.h"
#include "labcontrol/mixmaster.h"
#include "ui_loginsplashform.h"
#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVariant>

#include <cstring>

MainWindow *MainWindow::instance = nullptr;

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , linkClock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    instance = this;

    createDataStoreAndMixer();
    bundledFirmwareVersion = carriedFirmwareVersion();

    // The message and the quit only come once the event loop runs; the
    // remaining steps still run so that the window is whole when it is
    // destroyed.
    storeOpened = initialiseDataStore();
    if (!storeOpened)
        QTimer::singleShot(0, this, [this] {
            tellDataStoreNotOpened();
            QCoreApplication::exit(1);
        });

    prepareStatePacket();

    ui = new Ui_MainWindow;
    ui->setupUi(this);
    ui->clearCallsButton->hide();

    installEventFilter(this);
    ui->onlyPage->installEventFilter(this);
    ui->titleHFrame->installEventFilter(this);

    createOverlayForms();
    ui->performanceButton->installEventFilter(this);
    showFirstPages();
    connectGroupActionButtons();
    createStationBoxes();
    centreOnScreen();
    connectFormsToTheRoomPlan();

    setProperty("lastPerformanceButtonRelease", 0);
    performanceClickTimer.setParent(this);
    performanceClickTimer.setObjectName(QStringLiteral("performanceClickTimer"));
    connect(&performanceClickTimer, &QTimer::timeout, this, &MainWindow::endPerformance);
    performanceClickTimer.setSingleShot(true);

    createLinkTimers();
    statePacket.fromConsole = 1;

    initSockets();
    // Only once the window holds the unit's port: a second copy has ended in
    // initSockets and must not touch the running one's export copy.
    takeOverOwedCopy();

    computeFirstMix();

    qDebug("MainWindow::MainWindow() done");
}

QString MainWindow::carriedFirmwareVersion()
{
    QFile image(QStringLiteral(":/res/firmware-tu.bin"));
    return statelink::firmwareImageVersion(image.open(QIODevice::ReadOnly) ? image.readAll() : QByteArray());
}

// Every field zero but the tag, the first headset volume and the stored
// microphone gain; nothing is routed.
void MainWindow::prepareStatePacket()
{
    statePacket = StatePacket();
    std::memcpy(statePacket.tag, "PVTC", 4);
    statePacket.takeoverRequest = 0;
    statePacket.headsetVolume = 30;
    statePacket.microphoneGain = storedMicrophoneGain();
}

// The overlay forms are made once, as children of the window, and hidden
// until asked for; later ones lie above earlier ones. First the settings
// drop-down and the class settings panel, which works on the data store,
// then the two setup wizards and the change-class and volume drop-downs.
void MainWindow::createOverlayForms()
{
    settingsMenu = new SettingsMenu(this);
    settingsMenu->hide();
    settingsExpanded = new SettingsExpanded(db, this);
    settingsExpanded->hide();
    roomLayoutWizardForm = new RoomLayoutWizardForm(this);
    roomLayoutWizardForm->hide();
    stationAssignmentWizard = new StationAssignmentWizard(this);
    stationAssignmentWizard->hide();
    teacherChangeForm = new TeacherChangeForm(this);
    teacherChangeForm->hide();
    volumeMenu = new VolumeMenu(this);
    volumeMenu->setObjectName(QStringLiteral("VolumeMenu"));
    volumeMenu->hide();
    // The preset forms; no preset is loaded yet, so its name and frame stay
    // empty and hidden.
    ui->groupPresetNameLabel->setText(QString());
    groupPresetSaveForm = new GroupPresetSaveForm(this);
    groupPresetSaveForm->hide();
    groupPresetRecallForm = new GroupPresetRecallForm(this);
    groupPresetRecallForm->hide();
    ui->groupPresetFrame->hide();
    // The start screen covers everything: the console starts logged out.
    loginSplash = new LoginSplashForm(this);
    loginSplash->ui->outerFrame->installEventFilter(this);
    loginSplash->show();
    loginSplash->raise();
    // The dialogs that can open over the start screen or a popup come last.
    loginAddTeacherForm = new LoginAddTeacherForm(this);
    loginAddTeacherForm->hide();
    loginAddClassForm = new LoginAddClassForm(this);
    loginAddClassForm->hide();
    helpDialogForm = new HelpDialogForm(this);
    helpDialogForm->hide();
    wizardCompleteForm = new WizardCompleteForm(this);
    wizardCompleteForm->hide();
}

// The room plan's title and footer, and the mode buttons' stacks.
void MainWindow::showFirstPages()
{
    ui->footerStackedWidget->setCurrentWidget(ui->footerPlayPage);
    ui->allCallStudentInstrumentsStack->setCurrentWidget(ui->studentInstrumentsPage);
    ui->performanceStackedWidget->setCurrentWidget(ui->performancePage);
    ui->performanceButton->hide();
    ui->titleStackedWidget->setCurrentWidget(ui->titlePlayPage);
}

// Group action buttons carry no text; their colour and group are set when
// students are selected, and a click applies that group.
void MainWindow::connectGroupActionButtons()
{
    const QRegularExpression groupActionPattern(QStringLiteral("groupActionButton_*"));
    const auto buttons = findChildren<QPushButton *>(groupActionPattern);
    for (QPushButton *button : buttons) {
        button->setText(QString());
        connect(button, &QPushButton::clicked, this, [this, button] { applyGroupActionButton(button); });
    }
}

// In the middle of the primary screen, at the form's own size (main shrinks
// the window afterwards).
void MainWindow::centreOnScreen()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QSize s = screen->geometry().size();
        move((s.width() - width()) / 2, (s.height() - height()) / 2);
    }
}

// The settings drop-down's entries open the class settings and the room
// layout; the room-layout wizard's automatic layout places the stations.
void MainWindow::connectFormsToTheRoomPlan()
{
    connect(settingsMenu->teacherClassStudentButton(), &QAbstractButton::clicked, this,
            &MainWindow::showTeacherAndClassSettings);
    connect(settingsMenu->roomLayoutButton(), &QAbstractButton::clicked, this,
            &MainWindow::enterRoomLayoutMode);
    connect(roomLayoutWizardForm, &RoomLayoutWizardForm::layoutRoomAutomatically, this,
            &MainWindow::autoLayoutStations);
}

// The heartbeat runs from now on; the watchdog starts with the first
// datagram from the unit's port.
void MainWindow::createLinkTimers()
{
    heartbeatTimer = new QTimer(this);
    heartbeatTimer->setObjectName(QStringLiteral("heartbeatTimer"));
    connect(heartbeatTimer, &QTimer::timeout, this, &MainWindow::heartbeat);
    heartbeatTimer->start(statelink::HeartbeatMs);

    linkWatchdog = new QTimer(this);
    linkWatchdog->setObjectName(QStringLiteral("linkWatchdog"));
    connect(linkWatchdog, &QTimer::timeout, this, &MainWindow::linkWatchdogExpired);
}

MainWindow::~MainWindow()
{
    closeDataStore();
    delete ui;
    ui = nullptr;
    if (instance == this)
        instance = nullptr;
    // The forms work on the store and the mix model for as long as they
    // live (the class settings panel keeps a pointer to the store and asks
    // it when it is hidden), and the base class would tear them down only
    // after this body: they go first, then the two.
    while (QWidget *child = findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    delete mixer;
    mixer = nullptr;
    delete db;
    db = nullptr;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    filterPopupEvent(watched, event);
    // The window's own events still pass here while ui is being torn down.
    if (ui && watched == ui->performanceButton && filterPerformanceButtonEvent(event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *)
{
}

// Both live as long as the window, which deletes them last.
void MainWindow::createDataStoreAndMixer()
{
    db = new WelkoDatabase;
    db->setWriteObserver([this] { return storeWritten(); });
    mixer = new MIX_MASTER;
}

bool MainWindow::initialiseDataStore()
{
    return db->initializeDatabase();
}

// A teacher who starts the console from its shortcut sees no standard error:
// the screen says why it ends, and what to do.
void MainWindow::tellDataStoreNotOpened()
{
    const QString path = QDir::toNativeSeparators(databaseFilePath(QLatin1String(LIVE_DATABASE_FILE)));
    const QString text =
        QStringLiteral("The console could not open its database and ends now.\n\n%1\n(%2)\n\n"
                       "The disk may be full, or another program may be using the file. Nothing was thrown "
                       "away. Make room on the disk or close that program, then start the console again.")
            .arg(path, db->openFailure());
    qWarning().noquote() << "start: the teacher is told:" << text;
    platformdialogs::tellProblem(nullptr, QStringLiteral("The Console Cannot Start"), text);
}

quint8 MainWindow::storedMicrophoneGain() const
{
    return db->getMicrophoneGain();
}

// The first mix: computed from the start screen's student list, which
// advances the sequence number; nothing goes out before pairing.
void MainWindow::computeFirstMix()
{
    mixStateChanged();
}

void MainWindow::closeDataStore()
{
    db->setWriteObserver(nullptr);
    db->closeDatabase();
}
