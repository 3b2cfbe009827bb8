#pragma once

// The dialogs opened over the class settings go back to them through the
// popup functions: showing the panel again first hides it, and with it the
// dialog stacked over it, then shows it enabled and refreshed. Nothing
// happens while the panel is not built.
void returnToClassSettings();
