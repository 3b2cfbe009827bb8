#pragma once

#include "datastore/storewrites.h"
#include "datastore/welkodatabaseinterface.h"
#include "labcontrol/linkrules.h"
#include "labcontrol/owedcopy.h"
#include "labcontrol/statepacket.h"
#include "labcontrol/studentstate.h"
#include "labcontrol/transfersession.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QVector>
#include <QHostAddress>
#include <QMainWindow>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QTimer>

#include <functional>
#include <list>

class QAbstractButton;
class QCloseEvent;
class QEvent;
class QUdpSocket;
class Ui_MainWindow;
class LinkMarkMirror;

class StudentBox;
class StudentFrame;
class QPushButton;
class VolumeMenu;
class SettingsMenu;
class SettingsExpanded;
class LoginSplashForm;
class LoginAddTeacherForm;
class LoginAddClassForm;
class RoomLayoutWizardForm;
class StationAssignmentWizard;
class TeacherChangeForm;
class GroupPresetSaveForm;
class GroupPresetRecallForm;
class HelpDialogForm;
class WizardCompleteForm;
class WelkoDatabase;
class MIX_MASTER;

// The one main window. Besides its own widgets it carries the lab control
// core: the data store, the mix model, the state packet, the two UDP sockets
// and the link's timers. Forms reach all of it through MainWindow::instance.
// The link's functions live in labcontrol/tulink.cpp.
class MainWindow : public QMainWindow, public LinkHost
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Valid from the first step of the constructor until the destructor has
    // closed the store, null before and after: the forms torn down with the
    // window, and anything made after it, find no window.
    static MainWindow *instance;

    // Whether the constructor opened the database. When it could not, the
    // window is never to be shown: once the event loop runs, the teacher is
    // told why (platformdialogs::tellProblem) and the program ends.
    bool dataStoreOpened() const { return storeOpened; }

    // ---- The Teacher Unit link (labcontrol/tulink.cpp) ----------------------
    void initSockets();
    void sendStatePacket();
    void pairWithTU(quint32 ipv4);
    QHostAddress tuAddress() const;
    static bool isSetMacMode();
    // Runs the receive rules on one datagram, as the socket's slot does.
    void handleStateDatagram(quint32 sender, quint16 port, const char *data, qint64 size);

signals:
    void teacherRefresh();
    void refreshClasses(int teacherid);

public slots:
    void readStateDatagrams();
    void heartbeat();
    void linkWatchdogExpired();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    // What the receive rules and the heartbeat ask of the window.
    bool linkIsOwnAddress(quint32 ipv4) const override;
    qint64 linkNow() const override;
    bool linkDemoMode() const override;
    bool linkSetMacMode() const override;
    bool linkLessonOn() const override;
    StartScreenPage linkStartScreenPage() const override;
    bool linkRoomSetupShown() const override;
    void linkRestartWatchdog() override;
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
    // (labcontrol/filetransfer.cpp)
    void linkUnitNamesAnotherConsole(bool another) override;
    virtual void linkClearStationMarks();
    virtual void linkImportDatabase();
    virtual void linkTransferDatagramsReady();

public:
    std::list<StudentBox *> stationBoxes;
    VolumeMenu *volumeMenu = nullptr;
    SettingsMenu *settingsMenu = nullptr;
    SettingsExpanded *settingsExpanded = nullptr;
    LoginSplashForm *loginSplash = nullptr;
    LoginAddTeacherForm *loginAddTeacherForm = nullptr;
    LoginAddClassForm *loginAddClassForm = nullptr;
    RoomLayoutWizardForm *roomLayoutWizardForm = nullptr;
    StationAssignmentWizard *stationAssignmentWizard = nullptr;
    TeacherChangeForm *teacherChangeForm = nullptr;
    GroupPresetSaveForm *groupPresetSaveForm = nullptr;
    GroupPresetRecallForm *groupPresetRecallForm = nullptr;
    HelpDialogForm *helpDialogForm = nullptr;
    WizardCompleteForm *wizardCompleteForm = nullptr;
    QUdpSocket *stateSocket = nullptr;
    QUdpSocket *transferSocket = nullptr;
    StatePacket statePacket;
    QString bundledFirmwareVersion;
    int performanceState = 0;
    Ui_MainWindow *ui = nullptr;
    WelkoDatabase *db = nullptr;
    MIX_MASTER *mixer = nullptr;
    int activeTeacherId = 1;
    int activeClassId = 1;

    // The clock of the pairing timeout; tests replace it to step time.
    std::function<qint64()> linkClock;

    // Demo mode: the lab without the unit (no copies go to it, a pairing
    // timeout logs nobody out, another console is never offered).
    bool inDemoMode() const { return demoMode; }
    // Demo mode switched on or off, as the start screen's buttons do; on,
    // the unit's copy is asked for no more.
    void setDemoMode(bool on);
    // The unit's copy is asked for, and asked again until it comes.
    bool downloadPending() const { return importRetryTimer != nullptr; }

    // What the link has heard of the unit: when it last named this console,
    // the sequence number last adopted, and the online mask the room plan
    // last took new stations from.
    struct HeardFromUnit
    {
        qint64 lastPairingTime;
        quint32 lastTuSequence;
        quint32 lastGreenMask;
    };
    HeardFromUnit heardFromUnit() const { return {lastPairingTime, lastTuSequence, lastGreenMask}; }
    // Back to a link that has heard no unit: unpaired, no takeover asked
    // for, nothing heard, no download or look at the unit's copy pending,
    // the watchdog stopped. For tests: the program forgets a unit only by
    // the receive rules and the heartbeat.
    void forgetTheUnit();

private:
    // Written by the window's own files alone. Each timer is named after its
    // member, which tests find it by.
    bool demoMode = false;
    QTimer *heartbeatTimer = nullptr;
    QTimer *linkWatchdog = nullptr;
    QTimer *importRetryTimer = nullptr;
    // Asks again for a look at the unit's copy that brought nothing back
    // while no importRetryTimer runs (labcontrol/filetransfer.cpp).
    QTimer *unitCopyLookTimer = nullptr;
    QTimer performanceClickTimer;
    qint64 lastPairingTime = 0;
    quint32 lastTuSequence = 0;
    quint32 lastGreenMask = 0;

    // ---- File transfer with the Teacher Unit (labcontrol/filetransfer.cpp) ----
public:
    void importDatabaseFromTU();
    void exportFileToTU(const QString &remoteName, const QString &localPath, bool withHeader);
    void exportDatabaseToTU();
    // The firmware image at localPath goes to the unit as remoteName, under
    // the upload's watchdog, which gives it up when the unit stays silent
    // too long; nothing while a firmware upload runs (false).
    bool startFirmwareUpload(const QString &remoteName, const QString &localPath);
    // From a firmware upload's start until its last acknowledgment or its
    // watchdog's expiry.
    bool firmwareUploadRunning() const { return firmwareUploadTimer != nullptr; }
    // The firmware upload is given up, its watchdog with it: the transfer
    // ends, and a database export that waited for it goes out now.
    void abandonFirmwareUpload();
    // No more requests for the unit's copy (demo mode runs without it).
    void stopDatabaseDownloadRetry();

public slots:
    void readTransferDatagrams();

protected:
    // What the transfer shows on the start screen; nothing without one.
    virtual void transferSetFirmwareProgressMaximum(int maximum);
    virtual void transferSetFirmwareProgress(int value);
    virtual void transferSetFirmwareLabel(const QString &text);
    virtual void transferRefreshTeachers();
    // Switches to the teacher page and runs the start screen's show handler.
    virtual void transferShowTeacherPage();
    // A data store that cannot be opened again after a download ends the run.
    virtual void transferQuit();

public:
    // Which transfer runs, its blocks and its checks.
    TransferSession transferSession;
    // The data store's writes (storeWriteMark) when its last copy for the
    // unit was made; unset before the first copy, and of no use once the
    // store has opened again.
    StoreWriteMark storeWritesAtExport;

private:
    // The unit's last datagram named another console: the unit works for
    // it, and no copy of the database goes to the unit until it names this
    // console again.
    bool unitOwnedElsewhere = false;
    // A copy of the database may go to the unit now: paired, and the unit
    // names no other console.
    bool copiesMayGoToUnit() const;
    // The firmware upload's watchdog: made by startFirmwareUpload, started
    // again by every acknowledged block, removed at the last one or when it
    // expires (firmwareUploadStalled), by this window alone.
    QTimer *firmwareUploadTimer = nullptr;
    void firmwareUploadStalled();
    void removeFirmwareWatchdog();
    // A new export copy of the live database; false (logged) when none
    // could be made.
    bool makeExportCopy();
    void endDownload(const TransferSession::Step &step);
    // Asks for the unit's copy to look at it, and again until it comes back.
    void lookAtUnitCopy();
    void lookAtUnitCopyAgain();
    void acceptDownloadedDatabase(const QByteArray &content);
    void transferEnded(TransferKind kind);
    // An export asked for while a copy was being judged goes once it is.
    bool exportWaitsForJudging = false;

    // ---- The owed copy on the disk (labcontrol/owedexport.cpp) --------------
public:
    // What the unit is owed of the database (labcontrol/owedcopy.h); the
    // window acts on its answers and keeps its markers on the disk.
    const OwedCopy &owedCopy() const { return owed; }
    // Sets whether the live file is kept aside when the unit's copy
    // replaces it next, the changes then being in the live file only.
    void setKeepLiveFileAtDownload(bool keep);
    // The unit holds what the store holds: nothing owed, nothing to keep.
    void settleOwedCopy();

private:
    OwedCopy owed;
    // The markers as this run last wrote (or found) them.
    OwedCopy::OnDisk owedMarkersOnDisk;
    // Puts the markers on the disk as the owed copy's state stands; a marker
    // that cannot be written is tried again after the next event.
    void writeOwedMarkers();
    // At start: the state the last run left in its markers; a fresh copy
    // of owed changes no copy holds is made at once.
    void takeOverOwedCopy();
    // The store's commit hook: a write outside Demo Mode makes its change
    // owed. False when the owed marker cannot say so on the disk: the write
    // is then not committed.
    bool storeWritten();
    // The owed copy goes out: as it was made when it holds every owed change
    // and is a sound database, otherwise a fresh copy of the live file.
    void sendOwedCopy();
    // Whether the export copy at path is a database the unit may be given
    // (checked as a copy from outside would be); logs why not.
    bool owedCopyIsSound(const QString &path);
    // A download ended while changes are owed: the unit's copy is kept when
    // it is not the copy last exchanged, then the owed copy goes.
    void unitCopyFetched(const TransferSession::Step &step);
    // The live file's dated copy that holds the changes the unit never
    // took, as a path; empty when there is none.
    QString changesKeptInPath() const;
    // The changes the unit never took are kept in the dated file at path.
    void noteChangesKeptIn(const QString &path);

private:
    LinkFields linkFields();
    LinkMarkMirror *linkMarkMirror();
    LinkMarkMirror *linkMarks = nullptr;

    // Steps of the constructor and the destructor.
    void createDataStoreAndMixer();
    bool initialiseDataStore();
    void tellDataStoreNotOpened();
    bool storeOpened = false;
    quint8 storedMicrophoneGain() const;
    void computeFirstMix();
    void closeDataStore();

    // The constructor's parts, in its order.
    static QString carriedFirmwareVersion();
    void prepareStatePacket();
    void createOverlayForms();
    void showFirstPages();
    void connectGroupActionButtons();
    void centreOnScreen();
    void connectFormsToTheRoomPlan();
    void createLinkTimers();

    // ---- The room plan (console/roomplan.cpp) -------------------------------
public:
    void createStationBoxes();
    // What a refresh does with the groups of the students already shown.
    enum class GroupsOnRefresh { Clear, Keep };
    void refreshStations(GroupsOnRefresh groups = GroupsOnRefresh::Clear);
    // No tile on the plan, and none keeping a student's status, omission,
    // group or selection, and the play footer: the room plan of a window
    // just made.
    void clearRoomPlan();
    // Before a refresh shows the class as whole or split stations: what a
    // change of the boxes between the two ends.
    void endWhatASplitChangeEnds(bool splitClass);
    void copyRoomLayoutFromDefaultClass(int classId);
    // True only when the class's students could be read and there are none.
    bool classHasNoStudents(int classId);
    QList<int> onlineStationIndexes() const;
    QList<StudentBox *> visibleStationBoxes() const;
    void autoLayoutStations(int count);
    void addNewlyOnlineStations();
    void saveStationPositions();
    void enterRoomLayoutMode();
    void enterStationAssignmentMode();
    void leaveSetupModes();
    // The room-layout or the station-assignment view is shown.
    bool setupViewShown() const;

public slots:
    void on_stationAssignmentDoneButton_clicked();
    void on_roomLayoutDoneButton_clicked();

    // ---- Lab modes, performance mode and group actions ----------------------
    // (labcontrol/labmodes.cpp, labcontrol/performancemode.cpp,
    // labcontrol/groupactions.cpp)
public:
    // Recomputes the whole mix from the buttons and the frames and sends it.
    void mixStateChanged();
    StudentStateList currentStudentState();
    QVector<StudentFrame *> visibleStudentFrames();
    // While one lives, visibleStudentFrames answers with the list taken when
    // it began, without asking the data store for the class again: for loops
    // over the frames that change neither the class nor the boxes shown,
    // whose every frame asks for the list again (setSelected does).
    class FrameListScope
    {
    public:
        explicit FrameListScope(MainWindow &w);
        ~FrameListScope();
        FrameListScope(const FrameListScope &) = delete;
        FrameListScope &operator=(const FrameListScope &) = delete;

    private:
        MainWindow &window;
        const QVector<StudentFrame *> *outer;
        QVector<StudentFrame *> frames;
    };
    void clearFrameSelection();
    void clearCallStatus();
    void updateClearCallsButton();
    void updateModeButtonsForClassType();
    void cyclePerformanceState();
    void endPerformance();
    void cancelGroupAction();
    void dissolveSingletonGroups();
    // The performance button's share of eventFilter; true when it takes the
    // event.
    bool filterPerformanceButtonEvent(QEvent *event);

public slots:
    void on_lectureModeButton_clicked();
    void on_practiceModeButton_clicked();
    void on_groupModeButton_clicked();
    void on_allCallButton_clicked();
    void on_studentInstrumentsButton_clicked();
    void on_clearCallsButton_clicked();
    void on_groupActionGroupButton_clicked();
    void on_groupActionUGButton_clicked();
    void on_groupActionCancelButton_clicked();
    void applyGroupActionButton(QPushButton *button);

private:
    const QVector<StudentFrame *> *framesInScope = nullptr;

    // ---- Popups over the room plan (console/popups.cpp) --------------------
public:
    // Dialogs sit this far above the window's middle ...
    static constexpr int CentreRaise = 10;
    // ... and those that take typed text this much higher still.
    static constexpr int TypedTextLift = 150;
    // Where centreOver puts a form of size form in a window of size window.
    static QPoint centredPosition(const QSize &window, const QSize &form);

    void centreOver(QWidget *form);
    // The popup form shown at present, or null.
    QWidget *shownPopup() const { return currentPopup; }
    void showPopup(QWidget *popup);
    void hidePopup(QWidget *popup);
    void hideCurrentPopup();
    // Hides every popup up, current or not, with the cards over it and the
    // start screen's own; for a login or logout.
    void hideEveryPopup();
    // Gives the keyboard to the window itself, where no key acts, so that
    // nothing shown takes keys meant for what was there before; a click or
    // Tab then chooses. For the end of a lesson and the pages the link
    // switches to.
    void parkKeyboard();
    void showStackedDialog(QWidget *dialog);
    void showHelpDialog(const QString &title, const QString &message,
                        std::function<void()> callback = {});
    // The window's own overlay form with this object name (its class name),
    // or null when it has none.
    QWidget *overlayNamed(const QString &objectName) const;
    // Whether the overlay table knows the form of this object name: where
    // it sits and whether a lesson's end hides it.
    static bool hasOverlayRow(const QString &objectName);

public slots:
    void on_volumeButton_clicked(bool toggle);
    void on_settingsButton_clicked(bool checked);
    void on_teacherChangeButton_clicked(bool checked);
    void on_groupPresetSaveButton_clicked();
    void on_groupPresetRecallButton_clicked();
    // The settings drop-down's "Teacher and Class" entry.
    void showTeacherAndClassSettings();

private:
    QWidget *currentPopup = nullptr;
    // The popups' share of eventFilter; it never consumes an event.
    void filterPopupEvent(QObject *watched, QEvent *event);
    bool isBackground(const QObject *watched) const;
    void closePopupOnBackgroundClick();
    void layoutOverlays();
    void returnFromStackedDialog(QObject *dialog);
    void toggleDropDown(QAbstractButton *button, QWidget *form, bool checked);
    // Shows the popup when hidden, hides it when shown.
    void togglePopup(QWidget *popup);

    // ---- The logged-in teacher and class (console/session.cpp) -------------
public:
    int currentTeacherId() const;
    int currentClassId() const;
    Lookup<Teacher> currentTeacher() const;
    void addTeacher(const QString &name);
    void deleteTeacher(int teacherId);
    // The new class's id, 0 when the data store refused it.
    int addClass(const QString &name, int teacherId, const QString &type, int split);
    void renameClass(int teacherId, int classId, const QString &name);
    void deleteClass(int classId);
    void loginAsTeacher(int teacherId, int classId, bool suppressWizard);
    void logoutTeacher();
    // Whether a lesson is on: from a login until the next logout. The one
    // notion of it, which the link's rules, the mix and LessonToken read;
    // the start screen is shown exactly while none is on.
    bool lessonOn() const { return lesson.on; }
    // A new number at every login and logout: a dialog's answer belongs to
    // the lesson it was asked in (LessonToken).
    quint64 lessonSerial() const { return lesson.serial; }
    // Whether the store was reset; a failed reset has asked the program to end.
    bool factoryReset();
    QList<Student> currentStudents() const;

private:
    struct Lesson
    {
        bool on = false;
        quint64 serial = 0;
    };
    // Written by loginAsTeacher and logoutTeacher alone.
    Lesson lesson;
};

// Paints a group button in its group's colour and keeps the colour on it.
void setButtonColor(QPushButton *button, const QColor &color);
