#include "forms/settings/tonestate.h"

TONE_STATE::~TONE_STATE() = default;

void TONE_STATE::selectVolume() const
{
    volumeButton->highlight();
    soundsButton->unhighlight();
}

VOLUME_SELECTED_STATE::~VOLUME_SELECTED_STATE() = default;

// The first press only opens the sounds page; the lock changes from the
// second press on.
std::shared_ptr<TONE_STATE> VOLUME_SELECTED_STATE::soundsPressed() const
{
    volumeButton->unhighlight();
    soundsButton->highlight();
    if (mainWindow->isLocked())
        return next<TONE_LOCKED_STATE>();
    return next<TONE_UNLOCKED_STATE>();
}

// The Sounds button shows the lock even while its page is not up, so the
// teacher sees it before opening the list.
std::shared_ptr<TONE_STATE> VOLUME_SELECTED_STATE::volumePressed() const
{
    selectVolume();
    if (mainWindow->isLocked())
        soundsButton->showLocked();
    else
        soundsButton->showUnlocked();
    return next<VOLUME_SELECTED_STATE>();
}

TONE_UNLOCKED_STATE::~TONE_UNLOCKED_STATE() = default;

std::shared_ptr<TONE_STATE> TONE_UNLOCKED_STATE::soundsPressed() const
{
    soundsButton->showLocked();
    mainWindow->setLocked(true);
    mainWindow->sendStatePacket();
    return next<TONE_LOCKED_STATE>();
}

std::shared_ptr<TONE_STATE> TONE_UNLOCKED_STATE::volumePressed() const
{
    selectVolume();
    return next<VOLUME_SELECTED_STATE>();
}

TONE_LOCKED_STATE::~TONE_LOCKED_STATE() = default;

std::shared_ptr<TONE_STATE> TONE_LOCKED_STATE::soundsPressed() const
{
    soundsButton->showUnlocked();
    mainWindow->setLocked(false);
    mainWindow->sendStatePacket();
    return next<TONE_UNLOCKED_STATE>();
}

std::shared_ptr<TONE_STATE> TONE_LOCKED_STATE::volumePressed() const
{
    selectVolume();
    return next<VOLUME_SELECTED_STATE>();
}
