#pragma once

#include <QWidget>

#include <memory>

class QPushButton;
class QSlider;
class TONE_STATE;

QT_BEGIN_NAMESPACE
namespace Ui {
class VolumeMenu;
}
QT_END_NAMESPACE

// The drop-down under the title bar's volume button: the headset, room and
// record volumes on one page, the keyboards' sound and its lock on the other.
// It keeps no copy of any of these; the main window's packet holds them.
class VolumeMenu : public QWidget
{
    Q_OBJECT

public:
    explicit VolumeMenu(QWidget *parent = nullptr);
    ~VolumeMenu() override;

    // Moves a slider without its value signal, so nothing is written to the
    // packet or sent; the mute icon beside it follows the new value.
    static void setSliderSilently(QSlider *slider, int value, QWidget *muteIcon);

    // Every show and hide starts over on the volume page, and the title
    // bar's button follows whatever showed or hid the menu.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_headsetSlider_valueChanged(int position);
    void on_roomSlider_valueChanged(int value);
    void on_recordSlider_valueChanged(int value);
    void on_volumeButton_clicked();
    void on_soundsButton_clicked();
    void on_listWidget_currentRowChanged(int currentRow);

private:
    class Lab;
    class HeaderButton;

    void selectStoredSound();
    std::shared_ptr<TONE_STATE> freshState();
    TONE_STATE &currentState();

    Ui::VolumeMenu *ui;
    std::unique_ptr<Lab> lab;
    std::unique_ptr<HeaderButton> volumeLook;
    std::unique_ptr<HeaderButton> soundsLook;
    std::shared_ptr<TONE_STATE> toneState;
    bool soundsHelpPending = true;

public:
    // Widgets the main window sets from outside: the link and the mode
    // buttons move the sliders.
    QSlider *headsetSlider() const;
    QSlider *roomSlider() const;
    QSlider *recordSlider() const;
    QPushButton *headsetMuteIcon() const;
    QPushButton *roomMuteIcon() const;
    QPushButton *recordMuteIcon() const;
};

// The looks of the menu's header buttons.
void highlight(QPushButton *button);
void unhighlight(QPushButton *button);
void showLocked(QPushButton *button);
void showUnlocked(QPushButton *button);
