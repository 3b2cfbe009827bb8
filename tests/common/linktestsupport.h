#pragma once

// Shared by the link tests: the simulated unit as a child process on a bench
// host, and a main window whose widget hooks record what the link asked of
// them, with a start screen state the test sets.
#include "console/mainwindow.h"

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

#include <functional>

class TuSim
{
public:
    TuSim() = default;
    ~TuSim();
    TuSim(const TuSim &) = delete;
    TuSim &operator=(const TuSim &) = delete;

    // Starts tu-sim on bench host `host` and waits for it to be ready.
    bool start(int host);
    void stop();
    // Sends one command line and waits for its "ok" (events keep flowing).
    bool command(const QString &line, int timeoutMs = 30000);
    // Sees each line that command() passes over while it waits for its
    // answer, which no later waitFor looks at (nothing unless set).
    std::function<void(const QJsonObject &)> passedOver;
    // Waits for a line, among those not yet looked at by waitFor, that the
    // predicate accepts; an empty object on timeout.
    QJsonObject waitFor(const std::function<bool(const QJsonObject &)> &accept, int timeoutMs);
    // Every datagram the unit received since the last clear.
    QList<QJsonObject> received();
    void clearReceived();
    QJsonObject status();
    // Drops every line read so far (long runs would pile them up).
    void forget();

private:
    void readLines();

    QProcess process;
    QByteArray partial;
    QList<QJsonObject> lines;
    int scanned = 0;
    int receivedFrom = 0;
};

// The window's own timer of this name, its member's, or null when there is
// none now.
QTimer *windowTimer(const MainWindow *w, const char *name);

// Waits while events run, up to timeoutMs, until the condition holds.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);
// Lets events run for ms milliseconds.
void runEvents(int ms);
// A heartbeat that finds the paired unit silent for over 20 s: the pairing
// ends, as when the link falls silent.
void lapsePairing(MainWindow *w);
// Another console takes the unit over: its request makes this console let
// the unit go, and the unit's next datagram names the other console. Outside
// demo mode the start screen then offers to take the unit back (a start
// screen left on that offer by an earlier takeover is first put back on its
// teacher page, as taking the unit back would).
void takeOverFromAnotherConsole(MainWindow *w);

class ProbeWindow : public MainWindow
{
public:
    // The start screen as the test wants the link to see it: shown, no
    // lesson is on.
    bool startScreenVisible = false;
    StartScreenPage startScreenPage = StartScreenPage::Other;

    // What the link asked for, in order: "pair a.b.c.d", "page N", "logout",
    // "download", "volumes h r rec", "firmware v", "online m", "add", "call m",
    // "clear", "import", "mac m".
    QStringList calls;
    statelink::FirmwareTexts firmware;

    int count(const QString &prefix) const;
    void forgetCalls() { calls.clear(); }
    // Back to a just-started link: unpaired, nothing heard, nothing waiting
    // in the socket.
    void resetLink();

protected:
    bool linkLessonOn() const override { return !startScreenVisible; }
    StartScreenPage linkStartScreenPage() const override { return startScreenPage; }
    void linkPairWith(quint32 ipv4) override;
    void linkShowMacAddress(const QString &mac) override;
    void linkShowStartScreenPage(StartScreenPage page) override;
    void linkStartDatabaseDownload() override;
    void linkShowVolumes(int headset, int room, int record) override;
    void linkShowFirmware(const QString &unitVersion) override;
    void linkShowOnlineMarks(quint32 onlineMask) override;
    void linkAddNewlyOnlineStations() override;
    void linkShowCallMarks(quint32 callMask) override;
    void linkLogout() override;
    void linkClearStationMarks() override;
    void linkImportDatabase() override;
};
