// The Teacher Unit link: the main window's state socket, heartbeat and link
// watchdog. The rules themselves are in linkrules.cpp; this file moves bytes
// and answers the rules' questions.
#include "console/mainwindow.h"
#include "labcontrol/ownaddresses.h"
#include "console/roomgeometry.h"
#include "console/studentbox.h"
#include "forms/settings/volumemenu.h"
#include "ui_studentbox.h"

#include "forms/login/loginsplashform.h"
#include "forms/login/setmacaddressform.h"
#include "ui_loginsplashform.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QDebug>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <cstdlib>

void MainWindow::initSockets()
{
    qDebug("initSockets");
    delete stateSocket;
    stateSocket = new QUdpSocket(this);
    if (!stateSocket->bind(QHostAddress(QHostAddress::AnyIPv4), statelink::StatePort)) {
        qWarning("bind: error -- is another copy of the application running?");
        std::exit(0);
    }
    connect(stateSocket, &QUdpSocket::readyRead, this, &MainWindow::readStateDatagrams);

    delete transferSocket;
    transferSocket = new QUdpSocket(this);
    connect(transferSocket, &QUdpSocket::readyRead, this, &MainWindow::linkTransferDatagramsReady);
}

void MainWindow::sendStatePacket()
{
    statePacket.sequence = quint32(statePacket.sequence) + 1;
    if (statePacket.peerAddress != 0)
        stateSocket->writeDatagram(statePacket.data(), StatePacket::Size, tuAddress(), statelink::StatePort);
}

void MainWindow::pairWithTU(quint32 ipv4)
{
    statePacket.peerAddress = ipv4;
    owed.unitPairedAnew();
    sendStatePacket();
    qDebug("pair with TU");
}

QHostAddress MainWindow::tuAddress() const
{
    return QHostAddress(quint32(statePacket.peerAddress));
}

bool MainWindow::isSetMacMode()
{
    return statelink::isSetMacArguments(QCoreApplication::arguments());
}

LinkFields MainWindow::linkFields()
{
    return LinkFields{statePacket, lastPairingTime, lastTuSequence, lastGreenMask};
}

void MainWindow::heartbeat()
{
    // The one place the interface list is read; the receive rules use this
    // snapshot until the next beat.
    refreshOurAddresses();
    switch (statelink::runHeartbeat(*this, linkFields())) {
    case statelink::HeartbeatStep::Broadcast: {
        const auto targets = ourBroadcastAddresses();
        for (const QHostAddress &broadcast : targets)
            stateSocket->writeDatagram(statePacket.data(), StatePacket::Size, broadcast, statelink::StatePort);
        break;
    }
    case statelink::HeartbeatStep::Unicast:
        stateSocket->writeDatagram(statePacket.data(), StatePacket::Size, tuAddress(), statelink::StatePort);
        break;
    case statelink::HeartbeatStep::PairingTimeout:
        break;
    }
}

void MainWindow::linkWatchdogExpired()
{
    linkClearStationMarks();
}

void MainWindow::readStateDatagrams()
{
    char buffer[statelink::ReceiveBufferSize];
    while (stateSocket->hasPendingDatagrams()) {
        QHostAddress sender;
        quint16 port = 0;
        const qint64 size = stateSocket->readDatagram(buffer, sizeof buffer, &sender, &port);
        if (size < 0)
            continue;
        handleStateDatagram(sender.toIPv4Address(), port, buffer, size);
    }
}

void MainWindow::handleStateDatagram(quint32 sender, quint16 port, const char *data, qint64 size)
{
    statelink::applyStateDatagram(*this, linkFields(), sender, port, data, size);
}

// ---- What the rules ask of the window ----

bool MainWindow::linkIsOwnAddress(quint32 ipv4) const
{
    return isOurAddress(ipv4);
}

qint64 MainWindow::linkNow() const
{
    return linkClock();
}

void MainWindow::forgetTheUnit()
{
    statePacket.peerAddress = 0;
    statePacket.takeoverRequest = 0;
    lastPairingTime = 0;
    lastTuSequence = 0;
    lastGreenMask = 0;
    linkWatchdog->stop();
    stopDatabaseDownloadRetry();
    delete unitCopyLookTimer;
    unitCopyLookTimer = nullptr;
}

bool MainWindow::linkDemoMode() const
{
    return demoMode;
}

bool MainWindow::linkSetMacMode() const
{
    return isSetMacMode();
}

bool MainWindow::linkLessonOn() const
{
    return lessonOn();
}

StartScreenPage MainWindow::linkStartScreenPage() const
{
    if (!loginSplash)
        return StartScreenPage::Other;
    const QWidget *page = loginSplash->ui->stackedWidget->currentWidget();
    if (page == loginSplash->ui->connectPage)
        return StartScreenPage::Connect;
    if (page == loginSplash->ui->logoutOtherTeacherPage)
        return StartScreenPage::LogoutOtherTeacher;
    if (page == loginSplash->ui->teacherPage)
        return StartScreenPage::Teacher;
    return StartScreenPage::Other;
}

// New stations wait while either set-up view is shown: a refresh would
// throw away tiles being dragged or names being typed. The online mask they
// are measured against stays as it was, so they join after Done.
bool MainWindow::linkRoomSetupShown() const
{
    return setupViewShown();
}

void MainWindow::linkRestartWatchdog()
{
    linkWatchdog->start(statelink::WatchdogMs);
}

void MainWindow::linkPairWith(quint32 ipv4)
{
    pairWithTU(ipv4);
}

// Sets the MAC address dialog's label, when the start screen has made it.
void MainWindow::linkShowMacAddress(const QString &mac)
{
    if (loginSplash && loginSplash->macAddressDialog)
        loginSplash->macAddressDialog->showUnitAddress(mac);
}

// Switches the start screen's page; the logout-other-teacher page also shows
// and raises the start screen.
void MainWindow::linkShowStartScreenPage(StartScreenPage page)
{
    if (!loginSplash)
        return;
    Ui::LoginSplashForm *splash = loginSplash->ui;
    switch (page) {
    case StartScreenPage::Connect:
        splash->stackedWidget->setCurrentWidget(splash->connectPage);
        break;
    case StartScreenPage::LogoutOtherTeacher:
        // The unit names another console, whose work it may hold now.
        owed.unitPairedAnew();
        splash->stackedWidget->setCurrentWidget(splash->logoutOtherTeacherPage);
        loginSplash->show();
        loginSplash->raise();
        break;
    case StartScreenPage::Teacher:
        splash->stackedWidget->setCurrentWidget(splash->teacherPage);
        break;
    case StartScreenPage::Other:
        return;
    }
    // The teacher chose neither page: no key typed on presses their buttons.
    parkKeyboard();
}

void MainWindow::linkStartDatabaseDownload()
{
    if (importRetryTimer)
        return;
    importRetryTimer = new QTimer(this);
    importRetryTimer->setObjectName(QStringLiteral("importRetryTimer"));
    importRetryTimer->setInterval(statelink::ImportRetryMs);
    connect(importRetryTimer, &QTimer::timeout, this, &MainWindow::linkImportDatabase);
    // Changes that could not go out while no unit was paired go first (see
    // importDatabaseFromTU), and the copy is asked for at the next retry.
    linkImportDatabase();
    // The download may have finished and removed the timer already.
    if (importRetryTimer)
        importRetryTimer->start();
}

// Sets the volume menu's three sliders, without their signals: what the unit
// reports is shown, not sent back.
void MainWindow::linkShowVolumes(int headset, int room, int record)
{
    if (!volumeMenu)
        return;
    VolumeMenu::setSliderSilently(volumeMenu->headsetSlider(), headset, volumeMenu->headsetMuteIcon());
    VolumeMenu::setSliderSilently(volumeMenu->roomSlider(), room, volumeMenu->roomMuteIcon());
    VolumeMenu::setSliderSilently(volumeMenu->recordSlider(), record, volumeMenu->recordMuteIcon());
}

// Fills the start screen's firmware labels, About buttons, update button and
// progress bar.
void MainWindow::linkShowFirmware(const QString &unitVersion)
{
    const statelink::FirmwareTexts texts = statelink::firmwareTexts(unitVersion, bundledFirmwareVersion);
    if (!loginSplash)
        return;
    Ui::LoginSplashForm *splash = loginSplash->ui;
    splash->firmwareVersionLabel->setText(texts.versionLabel);
    qDebug().nospace() << "firmware version: " << unitVersion << " bundled: " << bundledFirmwareVersion
                       << " update button visible: " << splash->firmwareUpdateButton->isVisible();
    splash->firmwareUpdateLabel->setText(texts.updateLabel);
    splash->firmwareUpdateButton->setVisible(texts.updateOffered);
    splash->firmwareUpdateProgressBar->setVisible(texts.updateOffered);
    splash->aboutButton->setText(texts.aboutText);
    splash->aboutButton2->setText(texts.aboutText);
}

// The two marks of each station box's whole-station frame as plain flags.
// The rules compare every box's marks on every datagram, and reading a
// dynamic property by name costs a walk through the frame's meta-object;
// the mirror follows every change of the two properties, whoever makes it.
class LinkMarkMirror : public QObject
{
public:
    struct Marks
    {
        bool green = false;
        bool yellow = false;
    };

    explicit LinkMarkMirror(QObject *parent)
        : QObject(parent)
    {
    }

    const Marks &of(QObject *frame)
    {
        auto it = marks.find(frame);
        if (it == marks.end()) {
            it = marks.insert(frame, read(frame));
            frame->installEventFilter(this);
            connect(frame, &QObject::destroyed, this, [this, frame] { marks.remove(frame); });
        }
        return it.value();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::DynamicPropertyChange) {
            auto it = marks.find(watched);
            if (it != marks.end())
                it.value() = read(watched);
        }
        return false;
    }

private:
    static Marks read(QObject *frame)
    {
        return Marks{frame->property("greenStatus").toBool(), frame->property("yellowStatus").toBool()};
    }

    QHash<QObject *, Marks> marks;
};

LinkMarkMirror *MainWindow::linkMarkMirror()
{
    if (!linkMarks)
        linkMarks = new LinkMarkMirror(this);
    return linkMarks;
}

// Sets "greenStatus" on every visible station box whose mark differs.
void MainWindow::linkShowOnlineMarks(quint32 onlineMask)
{
    LinkMarkMirror *mirror = linkMarkMirror();
    for (StudentBox *box : visibleStationBoxes()) {
        if (!RoomGeometry::isStationNumber(box->stationNumber))
            continue;
        const bool online = onlineMask & (quint32(1) << (box->stationNumber - 1));
        if (online != mirror->of(box->ui->studentFrame).green)
            box->setStatusProperty("greenStatus", online);
    }
}

void MainWindow::linkAddNewlyOnlineStations()
{
    addNewlyOnlineStations();
}

// Sets "yellowStatus" on every visible station box whose bit is set.
void MainWindow::linkShowCallMarks(quint32 callMask)
{
    LinkMarkMirror *mirror = linkMarkMirror();
    for (StudentBox *box : visibleStationBoxes()) {
        if (!RoomGeometry::isStationNumber(box->stationNumber))
            continue;
        const bool calling = callMask & (quint32(1) << (box->stationNumber - 1));
        if (calling && !mirror->of(box->ui->studentFrame).yellow)
            box->setStatusProperty("yellowStatus", true);
    }
}

void MainWindow::linkLogout()
{
    logoutTeacher();
}

// Clears both marks of every visible station box.
void MainWindow::linkClearStationMarks()
{
    for (StudentBox *box : visibleStationBoxes()) {
        box->setStatusProperty("yellowStatus", false);
        box->setStatusProperty("greenStatus", false);
    }
}

// Asks the unit for its database copy.
void MainWindow::linkImportDatabase()
{
    importDatabaseFromTU();
}

void MainWindow::linkTransferDatagramsReady()
{
    readTransferDatagrams();
}
