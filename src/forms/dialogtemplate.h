#pragma once

#include <QFont>
#include <QString>

class QWidget;

// The console's small dialogs are rounded grey cards laid over the main
// window with a bar of link-style buttons along the bottom. Their look (style
// sheet, fonts, the button bar) lives here, once; each dialog's designer form
// holds its widget tree.
//
// How a card form is built
// ------------------------
// 1. Start its .ui from a copy of src/forms/dialogtemplate.ui: rename the
//    class, keep the frame names (the style sheet finds the frames by them)
//    and the layout margins and spacings, which are part of the tree:
//
//      <form>                       design size; no background of its own
//        verticalLayout             all margins 0
//          outerFrame               the card
//            verticalLayout_2       margins 0, 20, 0, 0
//              topFrame
//                verticalLayout_3   spacing 15, top and bottom margins 0;
//                                   the title label first, then the form's
//                                   body labels, text fields, extra widgets
//              buttonFrame          the bar along the bottom
//                horizontalLayout   cancelButton, verticalLine, action button
//
//    A one-button card drops verticalLine and the second button, so its one
//    button spans the whole bar.
// 2. Put in the .ui what is particular to the form: object names, texts,
//    design size and size limits, the alignment and word wrap of body labels
//    (the skeleton's body label is centred and wraps), placeholders and
//    input-method hints of text fields, the "default" flag of buttons, and a
//    point size on any extra widget whose text is not body sized (it still
//    gets the card's Arial family).
// 3. In the constructor, right after ui->setupUi(this):
//
//      DialogTemplate::apply(this);                      // most cards
//      DialogTemplate::apply(this, DialogTemplate::Look::Card,
//                            DialogTemplate::Bar::MinimumHeightOnly);
//
//    apply() sets the style sheet on the form (so it reaches every child),
//    turns the form's background off, leaves the frames' drawing to the sheet,
//    sets every widget's font (Arial; 15 pt where the .ui gave no size; the
//    title Arial 18 bold and centred; text fields and bar buttons Arial 16)
//    and builds the bar: 50 px high, no spacing or margins, its buttons
//    expanding both ways so they share its width, the divider a plain line.
// 4. Add the form to the table of cards in tests/forms/tst_forms_cards.cpp;
//    it checks the tree, the look and the bar of every card.
//
// The larger forms that borrow the card's look but not its tree (the room
// layout wizard, the class settings panel, the change-class drop-down) take
// only the sheet: apply(form, look) with Look::Wizard, Look::SettingsPanel or
// Look::DropDown sets nothing else; the class settings panel appends its own
// rules to the sheet afterwards.
namespace DialogTemplate {

enum class Look {
    Card,           // the plain card
    PresetSaveCard, // the card whose rows carry pencil buttons ("pencil" property)
    AssignmentCard, // the card of the station-assignment wizard: larger
                    // buttons, padded text fields, bar height a minimum only
    Wizard,         // sheet only: the room layout wizard
    SettingsPanel,  // sheet only: the card's first rules, the panel adds its own
    DropDown,       // sheet only: the drop-down under the title bar, square
                    // top and rounded bottom
};

enum class Bar {
    FixedHeight,       // the bar is exactly 50 px high
    MinimumHeightOnly, // at least 50 px; it may grow with the card
};

constexpr int barHeight = 50;

QString styleSheet(Look look);

// Applies the card look to a form whose tree follows the skeleton above.
// Missing frames are reported in the log and skipped, so a half-built form
// still shows. Calling it again is harmless.
void apply(QWidget *form, Look look = Look::Card, Bar bar = Bar::FixedHeight);

QFont titleFont();  // Arial 18 bold
QFont bodyFont();   // Arial 15
QFont fieldFont();  // Arial 16
QFont buttonFont(); // Arial 16

} // namespace DialogTemplate
