#pragma once

// The dialogs opened over the class settings go back to them through the
// popup functions: showing the panel again first hides it, and with it the
// dialog stacked over it, then shows it enabled and refreshed. The card given
// is hidden first all the same, so it never stays over a panel that does not
// take it down.
class QWidget;
void returnToClassSettings(QWidget *card = nullptr);
