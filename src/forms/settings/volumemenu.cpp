#include "forms/settings/volumemenu.h"
#include "ui_volumemenu.h"

#include "console/mainwindow.h"
#include "forms/settings/helpdialogform.h"
#include "forms/settings/instrumentlist.h"
#include "forms/settings/tonestate.h"
#include "ui_mainwindow.h"

#include <QIcon>
#include <QListWidgetItem>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

namespace {

const char *const LockClosedImage = ":/res/lock-closed.png";
const char *const LockOpenImage = ":/res/lock-open.png";

void finishLook(QPushButton *button)
{
    button->setAutoFillBackground(true);
    button->repaint();
}

MainWindow *mainWindow()
{
    return MainWindow::instance;
}

} // namespace

void highlight(QPushButton *button)
{
    button->setStyleSheet(QStringLiteral("QPushButton { color: #3da8e5; }"));
    finishLook(button);
}

void unhighlight(QPushButton *button)
{
    button->setStyleSheet(QString());
    finishLook(button);
}

void showLocked(QPushButton *button)
{
    button->setIcon(QIcon(QLatin1String(LockClosedImage)));
    finishLook(button);
}

void showUnlocked(QPushButton *button)
{
    button->setIcon(QIcon(QLatin1String(LockOpenImage)));
    finishLook(button);
}

// The header states reach the packet's lock bit and the send through here.
class VolumeMenu::Lab : public ToneStateLab
{
public:
    bool isLocked() const override { return mainWindow()->statePacket.isLocked(); }
    void setLocked(bool locked) override { mainWindow()->statePacket.setLocked(locked); }
    void sendStatePacket() override { mainWindow()->sendStatePacket(); }
};

class VolumeMenu::HeaderButton : public ToneStateButton
{
public:
    explicit HeaderButton(QPushButton *button)
        : button(button)
    {
    }
    void highlight() override { ::highlight(button); }
    void unhighlight() override { ::unhighlight(button); }
    void showLocked() override { ::showLocked(button); }
    void showUnlocked() override { ::showUnlocked(button); }

private:
    QPushButton *button;
};

VolumeMenu::VolumeMenu(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::VolumeMenu)
    , lab(new Lab)
{
    ui->setupUi(this);
    volumeLook.reset(new HeaderButton(ui->volumeButton));
    soundsLook.reset(new HeaderButton(ui->soundsButton));

    ui->headsetMuteIcon->hide();
    setSliderSilently(ui->roomSlider, 0, ui->roomMuteIcon);
    setSliderSilently(ui->recordSlider, 0, ui->recordMuteIcon);

    ui->listWidget->addItems(instrumentList);
    // The header row names the keyboards the sounds are for; it is never a
    // sound of its own.
    ui->listWidget->item(0)->setFlags(Qt::NoItemFlags);

    ui->stackedWidget->setCurrentWidget(ui->volumeWidgetPage);
}

VolumeMenu::~VolumeMenu()
{
    delete ui;
}

void VolumeMenu::setSliderSilently(QSlider *slider, int value, QWidget *muteIcon)
{
    const QSignalBlocker blocker(slider);
    slider->setValue(value);
    muteIcon->setVisible(slider->value() == 0);
}

void VolumeMenu::setVisible(bool visible)
{
    // A widget being torn down with the window may still be hidden; by then
    // there is no state or title bar left to follow.
    MainWindow *w = mainWindow();
    if (!w || !w->ui) {
        QWidget::setVisible(visible);
        return;
    }
    toneState = freshState();
    w->ui->volumeButton->setChecked(visible);
    QWidget::setVisible(visible);
    selectStoredSound();
    on_volumeButton_clicked();
}

// A stacked help card that leaves, whatever made it leave, sends this menu a
// show event; only while no card is up is the menu enabled again. Relying on
// the card's OK alone would leave the menu dead if the card were replaced.
void VolumeMenu::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    MainWindow *w = mainWindow();
    if (!w || !w->helpDialogForm || w->helpDialogForm->isHidden())
        setEnabled(true);
}

std::shared_ptr<TONE_STATE> VolumeMenu::freshState()
{
    return std::make_shared<VOLUME_SELECTED_STATE>(lab.get(), volumeLook.get(), soundsLook.get());
}

// Every show and hide makes a state; a menu that was shown along with its
// parent, never on its own, has none yet.
TONE_STATE &VolumeMenu::currentState()
{
    if (!toneState)
        toneState = freshState();
    return *toneState;
}

// The list shows the sound the packet carries; being the stored one, the
// change sends nothing.
void VolumeMenu::selectStoredSound()
{
    ui->listWidget->setCurrentRow(mainWindow()->statePacket.soundIndex() + 1);
    if (QListWidgetItem *item = ui->listWidget->currentItem())
        ui->listWidget->scrollToItem(item);
}

void VolumeMenu::on_headsetSlider_valueChanged(int position)
{
    ui->headsetMuteIcon->setVisible(position == 0);
    mainWindow()->statePacket.headsetVolume = quint32(position);
    mainWindow()->sendStatePacket();
}

void VolumeMenu::on_roomSlider_valueChanged(int value)
{
    ui->roomMuteIcon->setVisible(value == 0);
    mainWindow()->statePacket.roomVolume = quint32(value);
    mainWindow()->sendStatePacket();
}

void VolumeMenu::on_recordSlider_valueChanged(int value)
{
    ui->recordMuteIcon->setVisible(value == 0);
    mainWindow()->statePacket.recordVolume = quint32(value);
    mainWindow()->sendStatePacket();
}

void VolumeMenu::on_volumeButton_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->volumeWidgetPage);
    toneState = currentState().volumePressed();
}

void VolumeMenu::on_soundsButton_clicked()
{
    selectStoredSound();
    ui->stackedWidget->setCurrentWidget(ui->soundsWidgetPage);
    toneState = currentState().soundsPressed();
    if (soundsHelpPending) {
        soundsHelpPending = false;
        mainWindow()->showHelpDialog(QStringLiteral("Vellora Only"),
                                     QStringLiteral("Sound selection only affects connected Vellora keyboards."),
                                     [this] { setEnabled(true); });
    }
    mainWindow()->sendStatePacket();
}

void VolumeMenu::on_listWidget_currentRowChanged(int currentRow)
{
    // Only rows 1 to 20 are sounds. The header row or no row at all (a list
    // being reset) would otherwise store an index the keyboards don't have.
    if (currentRow < 1 || currentRow >= instrumentList.size())
        return;
    StatePacket &packet = mainWindow()->statePacket;
    if (currentRow - 1 == packet.soundIndex())
        return;
    packet.setSoundIndex(currentRow - 1);
    mainWindow()->sendStatePacket();
}

QSlider *VolumeMenu::headsetSlider() const { return ui->headsetSlider; }
QSlider *VolumeMenu::roomSlider() const { return ui->roomSlider; }
QSlider *VolumeMenu::recordSlider() const { return ui->recordSlider; }
QPushButton *VolumeMenu::headsetMuteIcon() const { return ui->headsetMuteIcon; }
QPushButton *VolumeMenu::roomMuteIcon() const { return ui->roomMuteIcon; }
QPushButton *VolumeMenu::recordMuteIcon() const { return ui->recordMuteIcon; }
