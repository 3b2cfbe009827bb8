#pragma once

// Makes the per-user data folder when it is missing and, on the first start
// (no "firstrun" marker there), puts a shortcut to the program on the desktop
// and writes the marker. A shortcut that cannot be made is not retried.
void prepareDataFolder();

// Removes from the data folder the temporary files that an earlier run killed
// while it replaced one of its files there left behind. Called once this copy
// of the program is known to be the only one running (it holds the unit's
// port): one that is still running may be in the middle of such a step.
void removeLeftoverFiles();

// Selects the "fusion" style. Changing the style re-polishes every widget made
// so far, which is most of start-up once the window exists; where fusion is
// already the application's style (the usual case off Windows) the result is
// the same without the change, so none is made.
void selectFusionStyle();
