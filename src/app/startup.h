#pragma once

// Makes the per-user data folder when it is missing and, on the first start
// (no "firstrun" marker there), puts a shortcut to the program on the desktop
// and writes the marker. A shortcut that cannot be made is not retried.
void prepareDataFolder();
