// The volume and sound menu in the real window: its first look, the sliders
// writing the packet, sliders moved from outside without a datagram, the
// sound list and its lock, the help about the keyboards, and how the menu
// opens and closes with the title bar's button.
#include "app/consoleresources.h"
#include "console/mainwindow.h"
#include "forms/login/loginsplashform.h"
#include "forms/settings/helpdialogform.h"
#include "forms/settings/instrumentlist.h"
#include "forms/settings/volumemenu.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QHostAddress>
#include <QIcon>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>

#include <memory>

namespace {

QImage iconImage(const QIcon &icon)
{
    // QIcon has no equality, so icons are compared by rendering both at the same 48 by 48 size.
    return icon.pixmap(QSize(48, 48)).toImage();
}

QImage lockImage(bool closed)
{
    return iconImage(QIcon(closed ? QStringLiteral(":/res/lock-closed.png") : QStringLiteral(":/res/lock-open.png")));
}

} // namespace

class TestVolumeMenu : public QObject
{
    Q_OBJECT

    MainWindow *w = nullptr;
    // Taken from the window in initTestCase; the window owns it and deletes it with itself.
    VolumeMenu *menu = nullptr;

    template <class T>
    T *part(const char *name) const
    {
        // qFatal stops the whole run when a widget is missing, instead of a test going on with a
        // null pointer.
        T *found = menu->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no %s in the volume menu", name);
        return found;
    }
    // Rows are found by name, e.g. "room" gives roomSlider and roomMuteIcon.
    QSlider *slider(const QString &row) const { return part<QSlider>(qPrintable(row + "Slider")); }
    QPushButton *muteIcon(const QString &row) const { return part<QPushButton>(qPrintable(row + "MuteIcon")); }
    QListWidget *list() const { return part<QListWidget>("listWidget"); }
    QPushButton *volumeHeader() const { return part<QPushButton>("volumeButton"); }
    QPushButton *soundsHeader() const { return part<QPushButton>("soundsButton"); }
    QWidget *shownPage() const { return part<QStackedWidget>("stackedWidget")->currentWidget(); }

    // Tests count datagrams by how far this number moves, since each send in these tests raises
    // it.
    quint32 sequence() const { return w->statePacket.sequence; }

    void openMenu()
    {
        // The title button opens and closes the menu, so it is clicked only while the menu is
        // hidden; a click on an open menu would close it.
        if (menu->isHidden())
            QTest::mouseClick(w->ui->volumeButton, Qt::LeftButton);
        QVERIFY(menu->isVisible());
    }

    void clickRow(int row)
    {
        QListWidgetItem *item = list()->item(row);
        // Scroll first so that visualItemRect gives a point inside the viewport for rows lower in
        // the list.
        list()->scrollToItem(item);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(item).center());
    }

    // A datagram of the paired unit naming this console, with a new
    // sequence number and these volumes.
    void unitReports(quint32 headset, quint32 room, quint32 record)
    {
        // Static, so the number keeps rising across calls and tests; the first call sends 101.
        static quint32 unitSequence = 100;
        StatePacket in;
        in.sequence = ++unitSequence;
        in.peerAddress = QHostAddress(QHostAddress::LocalHost).toIPv4Address();
        in.headsetVolume = headset;
        in.roomVolume = room;
        in.recordVolume = record;
        // Returns nothing to check; tests read the effect from the sliders, the mute icons and
        // statePacket.
        w->handleStateDatagram(QHostAddress(QStringLiteral("192.0.2.9")).toIPv4Address(), 8080, in.data(),
                               StatePacket::Size);
    }

private slots:
    void initTestCase()
    {
        initConsoleResources();
        w = new MainWindow;
        menu = w->volumeMenu;
        QVERIFY(menu);
        // Logged in: the start screen would otherwise answer the unit's
        // datagrams with a database download.
        if (w->loginSplash)
            w->loginSplash->hide();
        // Smallest size, so every test sees the same layout.
        w->resize(w->minimumSize());
        w->show();
        // Mouse clicks need the window to be on screen, so the tests wait for it once here.
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }

    void cleanupTestCase() { delete w; }

    // Runs after every test: closes any help card and popup, returns the sound byte to 0 and
    // enables the menu again, so each test starts with the menu closed.
    void cleanup()
    {
        w->helpDialogForm->hide();
        w->hideCurrentPopup();
        w->statePacket.soundSelect = 0;
        menu->setEnabled(true);
    }

    // ---- First look -------------------------------------------------------

    void builtHiddenOnTheVolumePage()
    {
        QCOMPARE(menu->objectName(), QStringLiteral("VolumeMenu"));
        QVERIFY(menu->isHidden());
        QVERIFY(!w->ui->volumeButton->isChecked());
        QCOMPARE(shownPage()->objectName(), QStringLiteral("volumeWidgetPage"));
        // The headset slider keeps its designer value until the unit's
        // volumes arrive; room and record start silent.
        QCOMPARE(slider("headset")->value(), 52);
        // The packet holds 30 while the slider shows 52; they differ until a unit datagram sets
        // the slider.
        QCOMPARE(quint32(w->statePacket.headsetVolume), 30u);
        QVERIFY(muteIcon("headset")->isHidden());
        QCOMPARE(slider("room")->value(), 0);
        QCOMPARE(slider("record")->value(), 0);
        // A mute icon shows only when its slider is at 0, so room and record show theirs and
        // headset does not.
        QVERIFY(!muteIcon("room")->isHidden());
        QVERIFY(!muteIcon("record")->isHidden());
        // The mute icons are only indicators: none of the three can be clicked.
        for (const char *row : {"headset", "room", "record"})
            QVERIFY(!muteIcon(row)->isEnabled());
    }

    void soundList()
    {
        QCOMPARE(instrumentList.size(), 21);
        // One list row per instrumentList name, in the same order.
        QCOMPARE(list()->count(), 21);
        for (int r = 0; r < 21; ++r)
            QCOMPARE(list()->item(r)->text(), instrumentList.at(r));
        QCOMPARE(instrumentList.at(0), QStringLiteral("Vellora Keyboard Only"));
        QCOMPARE(instrumentList.at(1), QStringLiteral("Accoustic Grand Piano"));
        QCOMPARE(instrumentList.at(16), QStringLiteral("Chinese zithe"));
        QCOMPARE(instrumentList.at(20), QStringLiteral("Drum / standard set"));
        // Row 0 has no flags, so it cannot be selected; sound index n therefore sits on row n + 1.
        QCOMPARE(list()->item(0)->flags(), Qt::NoItemFlags);
        QStringList names = instrumentList;
        // removeDuplicates returns how many it removed, so 0 means every name is distinct.
        QCOMPARE(names.removeDuplicates(), 0);
    }

    // ---- Sliders ------------------------------------------------------------

    void sliderWritesPacketAndSends_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("moveTo");
        QTest::addColumn<int>("stored");
        // Byte offset of the row's four-byte volume field within the packet's data().
        QTest::addColumn<int>("offset");

        // Rows give the slider target, the value expected in the packet, and where to find it.
        QTest::newRow("headset 76") << "headset" << 76 << 76 << 20;
        QTest::newRow("headset 0") << "headset" << 0 << 0 << 20;
        // QSlider clamps 250 to its maximum, and the row expects that maximum to be 100.
        QTest::newRow("headset past the top") << "headset" << 250 << 100 << 20;
        QTest::newRow("room 17") << "room" << 17 << 17 << 24;
        QTest::newRow("room 0") << "room" << 0 << 0 << 24;
        QTest::newRow("record 3") << "record" << 3 << 3 << 28;
    }

    void sliderWritesPacketAndSends()
    {
        QFETCH(QString, row);
        QFETCH(int, moveTo);
        QFETCH(int, stored);
        QFETCH(int, offset);

        openMenu();
        QSlider *s = slider(row);
        // Start from a value that differs from the target.
        VolumeMenu::setSliderSilently(s, stored == 5 ? 6 : 5, muteIcon(row));
        const quint32 before = sequence();
        s->setValue(moveTo);

        QCOMPARE(sequence(), before + 1);
        const QByteArray wire(w->statePacket.data() + offset, 4);
        // The field is read big-endian: stored 76 is hex 4c, padded to 0000004c, which gives the
        // bytes 00 00 00 4c.
        QCOMPARE(wire, QByteArray::fromHex(QByteArray::number(stored, 16).rightJustified(8, '0')));
        // A nonzero value hides the mute icon and 0 shows it.
        QCOMPARE(muteIcon(row)->isHidden(), stored != 0);
    }

    // Dragging sends once per step.
    void keyboardStepsSendEach()
    {
        openMenu();
        QSlider *s = slider(QStringLiteral("headset"));
        // A silent start at 40, so only the two key presses count as sends.
        VolumeMenu::setSliderSilently(s, 40, muteIcon(QStringLiteral("headset")));
        s->setFocus();
        const quint32 before = sequence();
        QTest::keyClick(s, Qt::Key_Right);
        QTest::keyClick(s, Qt::Key_Right);
        QCOMPARE(sequence(), before + 2);
        // Each Right press moves the slider by one step, and the row expects 40 to reach 48 in two
        // presses, a step of 4.
        QCOMPARE(quint32(w->statePacket.headsetVolume), 48u);
    }

    void setSilentlyEmitsNothing_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("blockedBefore");
        QTest::newRow("inside") << 7 << 7 << false << false;
        QTest::newRow("zero") << 0 << 0 << true << false;
        QTest::newRow("below the range") << -3 << 0 << true << false;
        // The test slider's range is 0 to 17, so -3 clamps to 0 and 99 to 17.
        QTest::newRow("above the range") << 99 << 17 << false << false;
        // The slider's blocked flag before the call must be the same after it, whether it was set
        // or not.
        QTest::newRow("already blocked") << 4 << 4 << false << true;
    }

    void setSilentlyEmitsNothing()
    {
        QFETCH(int, value);
        QFETCH(int, shown);
        QFETCH(bool, muted);
        QFETCH(bool, blockedBefore);

        QSlider s(Qt::Horizontal);
        s.setRange(0, 17);
        s.setValue(9);
        QWidget icon;
        s.blockSignals(blockedBefore);
        QSignalSpy spy(&s, &QSlider::valueChanged);

        VolumeMenu::setSliderSilently(&s, value, &icon);

        QCOMPARE(s.value(), shown);
        // The icon stays visible only for a shown value of 0, so it follows the clamped value and
        // not the one passed in.
        QCOMPARE(icon.isHidden(), !muted);
        QCOMPARE(s.signalsBlocked(), blockedBefore);
        QCOMPARE(spy.count(), 0);
    }

    // What the unit reports is shown, not echoed back; the packet keeps what
    // the unit sent even where the slider cannot show it.
    void unitVolumesShownWithoutSending()
    {
        // The first datagram pairs the console, and that pairing sends once; it happens before the
        // sequence baseline is read.
        unitReports(30, 9, 9); // pairs, which sends once
        QVERIFY(w->statePacket.peerAddress != 0);

        QSignalSpy headset(slider(QStringLiteral("headset")), &QSlider::valueChanged);
        QSignalSpy room(slider(QStringLiteral("room")), &QSlider::valueChanged);
        QSignalSpy record(slider(QStringLiteral("record")), &QSlider::valueChanged);
        const quint32 before = sequence();

        // A second datagram with a new sequence number and new volumes.
        unitReports(64, 0, 40);

        QCOMPARE(sequence(), before);
        QCOMPARE(headset.count() + room.count() + record.count(), 0);
        QCOMPARE(slider(QStringLiteral("headset"))->value(), 64);
        QCOMPARE(slider(QStringLiteral("room"))->value(), 0);
        // Record shows 17 for a reported 40, which the row expects as the top of its slider.
        QCOMPARE(slider(QStringLiteral("record"))->value(), 17);
        QCOMPARE(quint32(w->statePacket.recordVolume), 40u);
        QVERIFY(muteIcon(QStringLiteral("headset"))->isHidden());
        QVERIFY(!muteIcon(QStringLiteral("room"))->isHidden());
        QVERIFY(muteIcon(QStringLiteral("record"))->isHidden());
    }

    // Lecture, practice and group work silence the room and the recording;
    // the sliders follow without a datagram of their own.
    void modeButtonsSilenceRoomAndRecord_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("lecture") << "lecture";
        QTest::newRow("practice") << "practice";
        QTest::newRow("group") << "group";
    }

    void modeButtonsSilenceRoomAndRecord()
    {
        QFETCH(QString, mode);
        openMenu();
        // These moves send on their own, so the baseline and the spies are taken after them.
        slider(QStringLiteral("room"))->setValue(12);
        slider(QStringLiteral("record"))->setValue(6);
        QSignalSpy room(slider(QStringLiteral("room")), &QSlider::valueChanged);
        QSignalSpy record(slider(QStringLiteral("record")), &QSlider::valueChanged);
        const quint32 before = sequence();

        if (mode == QLatin1String("lecture"))
            w->on_lectureModeButton_clicked();
        else if (mode == QLatin1String("practice"))
            w->on_practiceModeButton_clicked();
        else
            w->on_groupModeButton_clicked();

        // The mode's own mix is the one datagram.
        QCOMPARE(sequence(), before + 1);
        // The spies show that neither slider emitted valueChanged while following the mode.
        QCOMPARE(room.count() + record.count(), 0);
        QCOMPARE(slider(QStringLiteral("room"))->value(), 0);
        QCOMPARE(slider(QStringLiteral("record"))->value(), 0);
        QVERIFY(!muteIcon(QStringLiteral("room"))->isHidden());
        QVERIFY(!muteIcon(QStringLiteral("record"))->isHidden());
        QCOMPARE(quint32(w->statePacket.roomVolume), 0u);
        QCOMPARE(quint32(w->statePacket.recordVolume), 0u);
    }

    // ---- Sounds and the lock ------------------------------------------------

    // Runs first among the sound tests: the help about the keyboards comes
    // with the first Sounds press of a run only.
    void soundsPressesOpenThenToggleTheLock()
    {
        openMenu();
        quint32 before = sequence();
        // The first Sounds press switches pages and sends once, with the sound byte still 0.
        QTest::mouseClick(soundsHeader(), Qt::LeftButton);
        QCOMPARE(shownPage()->objectName(), QStringLiteral("soundsWidgetPage"));
        QCOMPARE(sequence(), before + 1);
        QCOMPARE(w->statePacket.soundSelect, quint8(0));
        // The highlighted header's style sheet carries this colour, and the other header's style
        // sheet is empty.
        QVERIFY(soundsHeader()->styleSheet().contains(QStringLiteral("#3da8e5")));
        QVERIFY(volumeHeader()->styleSheet().isEmpty());

        QVERIFY(w->helpDialogForm->isVisible());
        // The help card disables the menu until its OK button is clicked.
        QVERIFY(!menu->isEnabled());
        QTest::mouseClick(w->helpDialogForm->findChild<QPushButton *>(QStringLiteral("okButton")), Qt::LeftButton);
        QVERIFY(w->helpDialogForm->isHidden());
        QVERIFY(menu->isEnabled());

        before = sequence();
        QTest::mouseClick(soundsHeader(), Qt::LeftButton);
        QVERIFY(w->statePacket.isLocked());
        QCOMPARE(sequence(), before + 2);
        // The header's icon is compared as an image against the closed-lock picture.
        QCOMPARE(iconImage(soundsHeader()->icon()), lockImage(true));

        before = sequence();
        QTest::mouseClick(soundsHeader(), Qt::LeftButton);
        QVERIFY(!w->statePacket.isLocked());
        QCOMPARE(sequence(), before + 2);
        QCOMPARE(iconImage(soundsHeader()->icon()), lockImage(false));
        QVERIFY(w->helpDialogForm->isHidden());

        // Once in a run only.
        w->hideCurrentPopup();
        openMenu();
        QTest::mouseClick(soundsHeader(), Qt::LeftButton);
        QVERIFY(w->helpDialogForm->isHidden());
        QVERIFY(menu->isEnabled());
    }

    void choosingASoundKeepsTheLock_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("locked");
        QTest::newRow("first sound, open") << 1 << false;
        QTest::newRow("last sound, open") << 20 << false;
        QTest::newRow("first sound, locked") << 1 << true;
        QTest::newRow("last sound, locked") << 20 << true;
        QTest::newRow("middle, locked") << 9 << true;
    }

    void choosingASoundKeepsTheLock()
    {
        QFETCH(int, row);
        QFETCH(bool, locked);

        // The stored sound never equals the row to be clicked, so the first click always sends:
        // row 1 is index 0, so it starts at 5.
        w->statePacket.setSoundIndex(row == 1 ? 5 : 0);
        w->statePacket.setLocked(locked);
        openMenu();
        QTest::mouseClick(soundsHeader(), Qt::LeftButton);
        // Opening the Sounds page selects the stored sound's row, which is one below its index.
        QCOMPARE(list()->currentRow(), w->statePacket.soundIndex() + 1);

        const quint32 before = sequence();
        clickRow(row);
        QCOMPARE(list()->currentRow(), row);
        // Row 20 stores index 19 and row 1 stores index 0.
        QCOMPARE(w->statePacket.soundIndex(), row - 1);
        QCOMPARE(w->statePacket.isLocked(), locked);
        QCOMPARE(sequence(), before + 1);

        // The sound already stored sends nothing.
        clickRow(row);
        QCOMPARE(sequence(), before + 1);
    }

    void headerRowCannotBeChosen()
    {
        w->statePacket.setSoundIndex(3);
        openMenu();
        QTest::mouseClick(soundsHeader(), Qt::LeftButton);
        const quint32 before = sequence();

        // A click on the header row leaves the current row where it was, row 4 for index 3.
        clickRow(0);
        QCOMPARE(list()->currentRow(), 4);

        clickRow(1);
        QCOMPARE(sequence(), before + 1);
        list()->setFocus();
        // Up, Home and PageUp would each lead to row 0, which cannot be selected, so the current
        // row stays 1 and nothing more is sent.
        QTest::keyClick(list(), Qt::Key_Up);
        QTest::keyClick(list(), Qt::Key_Home);
        QTest::keyClick(list(), Qt::Key_PageUp);
        QCOMPARE(list()->currentRow(), 1);
        QCOMPARE(w->statePacket.soundIndex(), 0);
        QCOMPARE(sequence(), before + 1);
    }

    // Showing the stored sound is not a choice of the teacher.
    void openingSelectsTheStoredSoundWithoutSending()
    {
        w->statePacket.setSoundIndex(7);
        const quint32 before = sequence();
        openMenu();
        // The row is already selected on opening, before the Sounds page is shown.
        QCOMPARE(list()->currentRow(), 8);
        QTest::mouseClick(soundsHeader(), Qt::LeftButton);
        QCOMPARE(list()->currentRow(), 8);
        QCOMPARE(w->statePacket.soundIndex(), 7);
        QCOMPARE(sequence(), before + 1); // the Sounds press itself
    }

    // An index the list has no row for stays as it is rather than being
    // overwritten by the list's lack of a current row.
    void storedIndexBeyondTheListIsKept()
    {
        // Index bits that the 21 rows cannot show.
        w->statePacket.soundSelect = 0x80 | 0x7F;
        const quint32 before = sequence();
        openMenu();
        QTest::mouseClick(soundsHeader(), Qt::LeftButton);
        // The byte is unchanged, and the only datagram is the one from the Sounds press.
        QCOMPARE(w->statePacket.soundSelect, quint8(0xFF));
        QCOMPARE(sequence(), before + 1);
    }

    // ---- Opening and closing ------------------------------------------------

    void reopensOnTheVolumePage_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("open") << false;
        QTest::newRow("locked") << true;
    }

    void reopensOnTheVolumePage()
    {
        QFETCH(bool, locked);
        openMenu();
        QVERIFY(w->ui->volumeButton->isChecked());
        QTest::mouseClick(soundsHeader(), Qt::LeftButton);
        QCOMPARE(shownPage()->objectName(), QStringLiteral("soundsWidgetPage"));

        // A click on the room plan closes it; the title bar follows.
        QTest::mousePress(w->ui->onlyPage, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(menu->isHidden());
        QVERIFY(!w->ui->volumeButton->isChecked());

        // The lock changes while the menu is hidden, and the reopened header must still show it.
        w->statePacket.setLocked(locked);
        QTest::mouseClick(w->ui->volumeButton, Qt::LeftButton);
        QVERIFY(menu->isVisible());
        QCOMPARE(w->shownPopup(), static_cast<QWidget *>(menu));
        QCOMPARE(shownPage()->objectName(), QStringLiteral("volumeWidgetPage"));
        QVERIFY(volumeHeader()->styleSheet().contains(QStringLiteral("#3da8e5")));
        QVERIFY(soundsHeader()->styleSheet().isEmpty());
        // The lock icon matches the stored lock for both table rows.
        QCOMPARE(iconImage(soundsHeader()->icon()), lockImage(locked));

        // The title button closes it again.
        QTest::mouseClick(w->ui->volumeButton, Qt::LeftButton);
        QVERIFY(menu->isHidden());
        QVERIFY(!w->shownPopup());
    }

    // After a logout the sound byte is 0: the first sound, the lock open.
    void afterLogoutFirstSoundAndOpenLock()
    {
        w->statePacket.setSoundIndex(12);
        w->statePacket.setLocked(true);
        // Writing the byte directly undoes both setters, the same as cleanup's reset.
        w->statePacket.soundSelect = 0;
        openMenu();
        // Byte 0 selects sound index 0, which sits on row 1.
        QCOMPARE(list()->currentRow(), 1);
        QCOMPARE(iconImage(soundsHeader()->icon()), lockImage(false));
    }

    // However a help card over the menu goes, also when another card takes
    // its place, the menu comes back enabled.
    void replacedHelpCardLeavesTheMenuUsable()
    {
        openMenu();
        // The first card comes with a callback, and a second card replaces it before either is
        // closed.
        w->showHelpDialog(QStringLiteral("First"), QStringLiteral("first card"), [] {});
        QVERIFY(!menu->isEnabled());
        w->showHelpDialog(QStringLiteral("Second"), QStringLiteral("second card"));
        QVERIFY(!menu->isEnabled());
        // One OK on the replacing card enables the menu again, even though the first card was
        // never closed on its own.
        QTest::mouseClick(w->helpDialogForm->findChild<QPushButton *>(QStringLiteral("okButton")), Qt::LeftButton);
        QVERIFY(menu->isEnabled());
    }
};

QTEST_MAIN(TestVolumeMenu)
#include "tst_volumemenu.moc"
