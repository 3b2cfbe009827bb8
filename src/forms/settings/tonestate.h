#pragma once

#include <memory>

// What a press of the volume menu's header buttons reaches on the side of the
// lab state: the lock bit of the keyboard sound and the send of the packet.
// The main window's packet stands behind it in the program; tests put a
// recorder there.
class ToneStateLab
{
public:
    virtual ~ToneStateLab() = default;
    virtual bool isLocked() const = 0;
    virtual void setLocked(bool locked) = 0;
    virtual void sendStatePacket() = 0;
};

// The looks of one header button that the states switch.
class ToneStateButton
{
public:
    virtual ~ToneStateButton() = default;
    virtual void highlight() = 0;
    virtual void unhighlight() = 0;
    virtual void showLocked() = 0;
    virtual void showUnlocked() = 0;
};

// Which page the menu shows and, on the sounds page, whether the keyboard
// sound is locked. A state never changes once made: each press acts on the
// buttons and the lab and hands back the state that follows, a new object
// with the same three pointers.
class TONE_STATE
{
public:
    TONE_STATE(ToneStateLab *mainWindow, ToneStateButton *volumeButton, ToneStateButton *soundsButton)
        : mainWindow(mainWindow)
        , volumeButton(volumeButton)
        , soundsButton(soundsButton)
    {
    }
    TONE_STATE(const TONE_STATE &) = delete;
    TONE_STATE &operator=(const TONE_STATE &) = delete;

    virtual ~TONE_STATE();
    virtual std::shared_ptr<TONE_STATE> soundsPressed() const = 0;
    virtual std::shared_ptr<TONE_STATE> volumePressed() const = 0;

protected:
    template <class Next>
    std::shared_ptr<TONE_STATE> next() const
    {
        return std::make_shared<Next>(mainWindow, volumeButton, soundsButton);
    }
    // Volume highlighted, Sounds back to the header's own look.
    void selectVolume() const;

    ToneStateLab *const mainWindow;
    ToneStateButton *const volumeButton;
    ToneStateButton *const soundsButton;
};

// The volume page is shown.
class VOLUME_SELECTED_STATE : public TONE_STATE
{
public:
    using TONE_STATE::TONE_STATE;
    ~VOLUME_SELECTED_STATE() override;
    std::shared_ptr<TONE_STATE> soundsPressed() const override;
    std::shared_ptr<TONE_STATE> volumePressed() const override;
};

// The sounds page is shown and the keyboard sound is not locked.
class TONE_UNLOCKED_STATE : public TONE_STATE
{
public:
    using TONE_STATE::TONE_STATE;
    ~TONE_UNLOCKED_STATE() override;
    std::shared_ptr<TONE_STATE> soundsPressed() const override;
    std::shared_ptr<TONE_STATE> volumePressed() const override;
};

// The sounds page is shown and the keyboard sound is locked.
class TONE_LOCKED_STATE : public TONE_STATE
{
public:
    using TONE_STATE::TONE_STATE;
    ~TONE_LOCKED_STATE() override;
    std::shared_ptr<TONE_STATE> soundsPressed() const override;
    std::shared_ptr<TONE_STATE> volumePressed() const override;
};
