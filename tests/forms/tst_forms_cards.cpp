// The card dialogs: every card built so far shows the shared look (tree,
// sheet, fonts, the 50 px button bar, the rounded card over the window), and
// the help card runs its caller's follow-up after OK.
#include "forms/dialogtemplate.h"
#include "forms/login/confirmdatabaserestoreform.h"
#include "forms/login/confirmdeleteclassform.h"
#include "forms/login/confirmdeleteteacherform.h"
#include "forms/login/confirmfactoryresetform.h"
#include "forms/login/editteachernameform.h"
#include "forms/login/loginaddclassform.h"
#include "forms/login/loginaddteacherform.h"
#include "forms/settings/grouppresetrecallform.h"
#include "forms/settings/grouppresetsaveform.h"
#include "forms/settings/grouprenameform.h"
#include "forms/settings/helpdialogform.h"
#include "forms/settings/wizardcompleteform.h"
#include "ui_dialogtemplate.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using DialogTemplate::Bar;
using DialogTemplate::Look;

// A bare card from the skeleton that new card forms are copied from.
class SkeletonCard : public QWidget
{
public:
    // Builds the template's widgets first and then styles them through DialogTemplate::apply with
    // the card look and the given bar policy, so the skeleton rows test the same look as the real
    // cards.
    explicit SkeletonCard(Bar bar)
    {
        ui.setupUi(this);
        DialogTemplate::apply(this, Look::Card, bar);
    }
    // Holds the generated widget pointers; the tests never use them and find every widget by
    // object name instead.
    Ui::DialogTemplateForm ui;
};

// One row of expectations: a factory for a fresh form, the size it must have once shown, its bar
// buttons by object name, the look whose sheet it must carry, and the bar's height policy.
struct Card
{
    // Each call returns a new widget with no parent. cardLook hands it to OverWindow, which
    // reparents it, and barButtonTurnsLighterWhileHeld owns it through a unique_ptr.
    std::function<QWidget *()> make;
    QSize designSize;
    QStringList barButtons; // left to right
    Look look;
    Bar bar;
};

// One row per card form; later card forms add theirs here.
const QMap<QString, Card> &cards()
{
    // Built once on first use and shared by both data-driven tests. QMap keeps its keys sorted, so
    // rows run in alphabetical order of name, not in the order written here.
    static const QMap<QString, Card> all{
        {QStringLiteral("HelpDialogForm"),
         {[] { return new HelpDialogForm; }, QSize(280, 190), {QStringLiteral("okButton")},
          Look::Card, Bar::FixedHeight}},
        {QStringLiteral("LoginAddTeacherForm"),
         {[] { return new LoginAddTeacherForm; }, QSize(310, 190),
          {QStringLiteral("cancelButton"), QStringLiteral("teacherAddButton")}, Look::Card, Bar::FixedHeight}},
        {QStringLiteral("LoginAddClassForm"),
         {[] { return new LoginAddClassForm; }, QSize(310, 190),
          {QStringLiteral("cancelButton"), QStringLiteral("classAddButton")}, Look::Card, Bar::FixedHeight}},
        {QStringLiteral("EditTeacherNameForm"),
         {[] { return new EditTeacherNameForm; }, QSize(310, 177),
          {QStringLiteral("cancelButton"), QStringLiteral("okButton")}, Look::Card, Bar::MinimumHeightOnly}},
        {QStringLiteral("ConfirmDeleteTeacherForm"),
         {[] { return new ConfirmDeleteTeacherForm; }, QSize(310, 260),
          {QStringLiteral("cancelButton"), QStringLiteral("teacherDeleteButton")}, Look::Card, Bar::FixedHeight}},
        {QStringLiteral("ConfirmDeleteClassForm"),
         {[] { return new ConfirmDeleteClassForm; }, QSize(310, 239),
          {QStringLiteral("cancelButton"), QStringLiteral("classDeleteButton")}, Look::Card, Bar::FixedHeight}},
        {QStringLiteral("ConfirmFactoryResetForm"),
         {[] { return new ConfirmFactoryResetForm; }, QSize(310, 333),
          {QStringLiteral("cancelButton"), QStringLiteral("factoryResetButton")}, Look::Card, Bar::FixedHeight}},
        {QStringLiteral("ConfirmDatabaseRestoreForm"),
         {[] { return new ConfirmDatabaseRestoreForm; }, QSize(310, 258),
          {QStringLiteral("cancelButton"), QStringLiteral("restoreButton")}, Look::Card, Bar::FixedHeight}},
        {QStringLiteral("GroupRenameForm"),
         {[] { return new GroupRenameForm; }, QSize(310, 209),
          {QStringLiteral("cancelButton"), QStringLiteral("saveButton")}, Look::Card,
          Bar::FixedHeight}},
        {QStringLiteral("GroupPresetRecallForm"),
         {[] { return new GroupPresetRecallForm; }, QSize(289, 424),
          {QStringLiteral("cancelButton")}, Look::Card, Bar::FixedHeight}},
        {QStringLiteral("GroupPresetSaveForm"),
         {[] { return new GroupPresetSaveForm; }, QSize(240, 470),
          {QStringLiteral("cancelButton")}, Look::PresetSaveCard, Bar::FixedHeight}},
        {QStringLiteral("WizardCompleteForm"),
         {[] { return new WizardCompleteForm; }, QSize(310, 333),
          {QStringLiteral("cancelButton"), QStringLiteral("logOutButton")}, Look::Card,
          Bar::FixedHeight}},
        {QStringLiteral("skeleton"),
         {[] { return new SkeletonCard(Bar::FixedHeight); }, QSize(310, 190),
          {QStringLiteral("cancelButton"), QStringLiteral("okButton")}, Look::Card,
          Bar::FixedHeight}},
        {QStringLiteral("skeleton, bar at least 50"),
         {[] { return new SkeletonCard(Bar::MinimumHeightOnly); }, QSize(310, 190),
          {QStringLiteral("cancelButton"), QStringLiteral("okButton")}, Look::Card,
          Bar::MinimumHeightOnly}},
    };
    // The map holds 14 rows: 12 forms and two skeleton variants, one for each bar policy.
    return all;
}

// Every comparison masks the pixel with 0xffffff, so only the RGB part of these colours matters
// and alpha is ignored. Window is the host window's fill in OverWindow.
const QRgb Window = qRgb(255, 0, 255);
const QRgb CardGrey = qRgb(0xde, 0xde, 0xde);
const QRgb BarLine = qRgb(0xb6, 0xb6, 0xb6);
const QRgb LinkBlue = qRgb(0x00, 0x6d, 0xd6);
const QRgb PressedBlue = qRgb(0x3d, 0xa8, 0xe5);

// Scans every pixel, so the cost is width times height, and adds one for each pixel whose RGB
// equals the colour. An empty image gives 0.
int countColour(const QImage &image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return n;
}

// Returns -1 on every side when there is no layout, so a QCOMPARE against real margins fails with
// a readable value instead of dereferencing null.
QMargins margins(const QLayout *layout)
{
    return layout ? layout->contentsMargins() : QMargins(-1, -1, -1, -1);
}

// The card over a window of its own loud colour, so what the card leaves
// unpainted shows.
struct OverWindow
{
    QWidget window;
    // Not owned by the struct. Once reparented, the window owns the form, and QWidget deletes it
    // with its children when the window is destroyed.
    QWidget *card;
    // The window is 40 px larger each way and the card sits at (20, 20), which leaves a 20 px band
    // of the Window colour on every side. autoFillBackground together with the palette makes the
    // window paint that colour.
    explicit OverWindow(QWidget *form)
        : card(form)
    {
        window.setAutoFillBackground(true);
        QPalette p = window.palette();
        p.setColor(QPalette::Window, QColor(Window));
        window.setPalette(p);
        window.resize(form->size() + QSize(40, 40));
        // The form is reparented before it is shown, so it appears inside the window rather than
        // as a top-level of its own.
        form->setParent(&window);
        form->move(20, 20);
        form->show();
        window.show();
    }
    // Renders the card on its own, without the window behind it.
    QImage image() { return card->grab().toImage(); }
    // Grabs the window over exactly the card's rectangle, so pixel (x, y) here is card pixel (x,
    // y). Anything the card leaves unpainted, such as its rounded corners, shows the Window
    // colour.
    QImage inWindow() { return window.grab(QRect(card->pos(), card->size())).toImage(); }
};

} // namespace

// Each private slot runs as its own test. A slot with a _data twin runs once for each row of
// cards().
class TestDialogCards : public QObject
{
    Q_OBJECT

private slots:
    // The row name is the card's key, so a failure names the card that broke.
    void cardLook_data()
    {
        QTest::addColumn<QString>("card");
        for (const QString &name : cards().keys())
            QTest::newRow(qPrintable(name)) << name;
    }

    // Checks from the outside in: size and sheet, then the frame tree and margins, then fonts, the
    // bar and its buttons, and finally sampled pixels.
    void cardLook()
    {
        QFETCH(QString, card);
        const Card c = cards().value(card);
        // From here OverWindow owns the form, and both are destroyed when the slot returns.
        OverWindow over(c.make());
        QWidget *form = over.card;
        // Without waiting, sizes, geometry and grabs could come from a window not yet laid out or
        // painted.
        QVERIFY(QTest::qWaitForWindowExposed(&over.window));

        // The expected size is the row's designSize, for example 280×190 for HelpDialogForm.
        QCOMPARE(form->size(), c.designSize);
        // The sheet must equal, as a string, what DialogTemplate::styleSheet returns for the row's
        // look. Only GroupPresetSaveForm expects PresetSaveCard; every other row expects Card.
        QCOMPARE(form->styleSheet(), DialogTemplate::styleSheet(c.look));
        // If the form filled its own background, the corners of its rectangle would be painted and
        // the Window checks at the corners below would fail.
        QVERIFY(!form->autoFillBackground());

        // The sheet finds the frames by name, so the names and nesting are
        // the look.
        auto *outer = form->findChild<QFrame *>(QStringLiteral("outerFrame"),
                                                Qt::FindDirectChildrenOnly);
        // QVERIFY returns from the slot on failure, so the dereferences that follow only run when
        // the frame exists.
        QVERIFY(outer);
        auto *top = outer->findChild<QFrame *>(QStringLiteral("topFrame"),
                                               Qt::FindDirectChildrenOnly);
        auto *bar = outer->findChild<QFrame *>(QStringLiteral("buttonFrame"),
                                               Qt::FindDirectChildrenOnly);
        QVERIFY(top);
        QVERIFY(bar);
        QCOMPARE(margins(form->layout()), QMargins(0, 0, 0, 0));
        // The outer frame keeps a 20 px top margin and no other margins.
        QCOMPARE(margins(outer->layout()), QMargins(0, 20, 0, 0));
        QVERIFY(top->layout());
        // The factory reset card carries the longest texts: at the scaled
        // fonts they fit its height only with its rows spaced closer.
        QCOMPARE(top->layout()->spacing(), card == QLatin1String("ConfirmFactoryResetForm") ? 6 : 15);
        QCOMPARE(margins(top->layout()).top(), 0);
        QCOMPARE(margins(top->layout()).bottom(), 0);
        // The outer frame must cover the form exactly, from (0, 0) to the form's size.
        QCOMPARE(outer->geometry(), form->rect());

        // Title first, Arial 18 bold and centred.
        QLabel *title = nullptr;
        // Stops at the first layout item that holds a QLabel. Spacer and nested-layout items
        // return null from widget(), and qobject_cast of null stays null, so those items are
        // passed over.
        for (int i = 0; i < top->layout()->count() && !title; ++i)
            title = qobject_cast<QLabel *>(top->layout()->itemAt(i)->widget());
        QVERIFY(title);
        QCOMPARE(title->font().family(), QStringLiteral("Arial"));
        QCOMPARE(title->font().pointSize(), 18);
        QVERIFY(title->font().bold());
        QCOMPARE(title->alignment(), Qt::AlignCenter);
        // Every label under the top frame, at any depth, must be Arial. Only the title's size and
        // weight are checked.
        for (QLabel *label : top->findChildren<QLabel *>())
            QCOMPARE(label->font().family(), QStringLiteral("Arial"));
        for (QLineEdit *field : top->findChildren<QLineEdit *>()) {
            QCOMPARE(field->font().family(), QStringLiteral("Arial"));
            QCOMPARE(field->font().pointSize(), 16);
        }

        // The bar: 50 px along the bottom, its buttons sharing its width.
        QCOMPARE(bar->minimumHeight(), DialogTemplate::barHeight);
        if (c.bar == Bar::FixedHeight) {
            QCOMPARE(bar->maximumHeight(), DialogTemplate::barHeight);
            QCOMPARE(bar->height(), DialogTemplate::barHeight);
        } else {
            QCOMPARE(bar->maximumHeight(), QWIDGETSIZE_MAX);
        }
        // Inside the card's 1 px border.
        QCOMPARE(bar->geometry().bottom(), outer->contentsRect().bottom());
        // The bar spans the outer frame's contents width, so its sides stay inside the border too.
        QCOMPARE(bar->width(), outer->contentsRect().width());
        QCOMPARE(bar->layout()->spacing(), 0);
        QCOMPARE(margins(bar->layout()), QMargins(0, 0, 0, 0));
        // Only direct children are taken, then sorted by x, because findChildren does not return
        // them in screen order. This lets the names compare left to right with barButtons.
        QList<QPushButton *> buttons =
            bar->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
        std::sort(buttons.begin(), buttons.end(),
                  [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
        QStringList names;
        for (QPushButton *b : buttons) {
            names << b->objectName();
            QCOMPARE(b->font().family(), QStringLiteral("Arial"));
            QCOMPARE(b->font().pointSize(), 16);
            // Each button fills the bar's contents height.
            QCOMPARE(b->height(), bar->contentsRect().height());
        }
        QCOMPARE(names, c.barButtons);
        // This search is recursive, unlike the button search above.
        auto *line = bar->findChild<QFrame *>(QStringLiteral("verticalLine"));
        // With one button there is no divider and the button covers the bar's whole contents rect.
        // With two, the divider must lie strictly between them, and their widths may differ by at
        // most 1 px when the width does not split evenly. Only the first two buttons are checked,
        // and no row lists more than two.
        if (buttons.size() == 1) {
            QVERIFY(!line);
            QCOMPARE(buttons.first()->geometry(), bar->contentsRect());
        } else {
            QVERIFY(line);
            QCOMPARE(line->frameShape(), QFrame::VLine);
            QVERIFY(buttons[0]->geometry().right() < line->x());
            QVERIFY(line->geometry().right() < buttons[1]->x());
            QVERIFY(qAbs(buttons[0]->width() - buttons[1]->width()) <= 1);
        }

        // What shows: the window at the corners, the grey card, the bar's
        // top line, link-blue button texts.
        const QImage seen = over.inWindow();
        // These two pixels, one in from the top-left and bottom-right corners, must show the
        // window, as the rounded corners leave them unpainted.
        QCOMPARE(seen.pixel(1, 1) & 0xffffff, Window & 0xffffff);
        QCOMPARE(seen.pixel(seen.width() - 2, seen.height() - 2) & 0xffffff, Window & 0xffffff);
        // A point 8 px down at the middle of the card must be card grey.
        QCOMPARE(seen.pixel(seen.width() / 2, 8) & 0xffffff, CardGrey & 0xffffff);
        // Because inWindow grabs exactly the card's rect, the bar's y in form coordinates is also
        // its row in seen.
        const int barTop = bar->mapTo(form, QPoint(0, 0)).y();
        // The bar's first pixel row is the dividing line, and the row below it is already card
        // grey.
        QCOMPARE(seen.pixel(20, barTop) & 0xffffff, BarLine & 0xffffff);
        QCOMPARE(seen.pixel(20, barTop + 1) & 0xffffff, CardGrey & 0xffffff);
    }

    // Reuses the same rows, so each card's rightmost listed bar button is tested.
    void barButtonTurnsLighterWhileHeld_data() { cardLook_data(); }
    // setDown changes only the drawn pressed state and emits no clicked signal, so the form's
    // button handlers never run. The form is shown here as a top-level window on its own.
    void barButtonTurnsLighterWhileHeld()
    {
        QFETCH(QString, card);
        const Card c = cards().value(card);
        // The form has no parent here, so the unique_ptr deletes it when the slot returns.
        std::unique_ptr<QWidget> form(c.make());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        auto *button = form->findChild<QPushButton *>(c.barButtons.last());
        QVERIFY(button);

        // At rest the text must be LinkBlue with no PressedBlue. While held the colours must swap,
        // and after release LinkBlue must return.
        QImage text = button->grab().toImage();
        QVERIFY(countColour(text, LinkBlue) > 0);
        QCOMPARE(countColour(text, PressedBlue), 0);

        button->setDown(true);
        text = button->grab().toImage();
        QVERIFY(countColour(text, PressedBlue) > 0);
        QCOMPARE(countColour(text, LinkBlue), 0);

        button->setDown(false);
        QVERIFY(countColour(button->grab().toImage(), LinkBlue) > 0);
    }

    void helpCardTexts()
    {
        HelpDialogForm help;
        auto *title = help.findChild<QLabel *>(QStringLiteral("label_2"));
        auto *message = help.findChild<QLabel *>(QStringLiteral("helpLabel"));
        QVERIFY(title);
        QVERIFY(message);
        QCOMPARE(title->text(), QStringLiteral("Help"));
        QCOMPARE(message->text(), QStringLiteral("This is a help message."));
        QVERIFY(message->wordWrap());
        QCOMPARE(help.findChild<QPushButton *>(QStringLiteral("okButton"))->text(),
                 QStringLiteral("OK"));
        QVERIFY(help.findChild<QPushButton *>(QStringLiteral("okButton"))->isDefault());
        // The width is fixed at 280, while the height may range from 190 to 200.
        // helpCardGrowsForLongMessage relies on that 10 px range.
        QCOMPARE(help.minimumSize(), QSize(280, 190));
        QCOMPARE(help.maximumSize(), QSize(280, 200));
        // No follow-up is set until a caller assigns one.
        QVERIFY(!help.okCallback);

        // The setters must rewrite the same two labels that were found above.
        help.setTitle(QStringLiteral("Global Preset"));
        help.setMessage(QStringLiteral("Presets are shared."));
        QCOMPARE(title->text(), QStringLiteral("Global Preset"));
        QCOMPARE(message->text(), QStringLiteral("Presets are shared."));
    }

    // A message that wraps past the design height lets the card grow to its
    // maximum of 200 px, never beyond; a short one brings it back to 190.
    void helpCardGrowsForLongMessage()
    {
        // The card is shown as a child of a window, not as a top-level of its own.
        QWidget window;
        window.resize(1024, 685);
        HelpDialogForm help(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Before any new message, the card is at its design height.
        QCOMPARE(help.height(), 190);

        help.setMessage(QStringLiteral(
            "Incorrect confirmation word. You must type in YES (in all caps) if you want to "
            "perform a Factory Reset."));
        // This message wraps past the design height, so the card stops at the 200 px maximum.
        QCOMPARE(help.size(), QSize(280, 200));

        help.setMessage(QStringLiteral("Your system has been reset."));
        // A one-line message brings the card back down to 190.
        QCOMPARE(help.size(), QSize(280, 190));

        // The main window fills the card while it is hidden.
        help.hide();
        help.setMessage(QStringLiteral(
            "One set of group presets are shared among all the teacher's classes when Global "
            "Preset is enabled. It applies to every class of the teacher."));
        // A message set while the card was hidden must still decide its size once it is shown
        // again.
        help.show();
        QCOMPARE(help.size(), QSize(280, 200));
    }

    // visibleDuringCallback starts as true, so a callback that never runs fails both the run count
    // and the visibility check.
    void helpCallbackRunsAfterOk()
    {
        HelpDialogForm help;
        help.show();
        int runs = 0;
        bool visibleDuringCallback = true;
        help.okCallback = [&] {
            ++runs;
            visibleDuringCallback = help.isVisible();
        };
        auto *ok = help.findChild<QPushButton *>(QStringLiteral("okButton"));
        QCOMPARE(runs, 0);
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(runs, 1);
        // The card must already be hidden by the time its callback runs.
        QVERIFY(!visibleDuringCallback);
        QVERIFY(help.isHidden());

        // It stays stored: the next OK runs it again.
        help.show();
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(runs, 2);
    }

    // Assigning okCallback again replaces the earlier one, and only the latest one runs on OK.
    void helpReplacedCallbackNeverRuns()
    {
        HelpDialogForm help;
        int first = 0, second = 0;
        help.okCallback = [&] { ++first; };
        help.okCallback = [&] { ++second; };
        help.show();
        QTest::mouseClick(help.findChild<QPushButton *>(QStringLiteral("okButton")),
                          Qt::LeftButton);
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
    }

    // With no callback, or with an empty one, OK only hides the card.
    void helpWithoutCallbackOnlyHides()
    {
        HelpDialogForm help;
        help.show();
        QTest::mouseClick(help.findChild<QPushButton *>(QStringLiteral("okButton")),
                          Qt::LeftButton);
        QVERIFY(help.isHidden());

        help.okCallback = [] {};
        help.show();
        QTest::mouseClick(help.findChild<QPushButton *>(QStringLiteral("okButton")),
                          Qt::LeftButton);
        QVERIFY(help.isHidden());
    }

    // A follow-up that opens the next help card replaces the callback while it
    // runs; the running one must keep its captured state to the end.
    void helpCallbackMayReplaceItself()
    {
        HelpDialogForm help;
        const QString note = QStringLiteral("captured text that must outlive its replacement");
        QString seen;
        int replacementRuns = 0;
        // note is captured by copy into the running closure, so comparing seen with note shows
        // whether that closure's own state still holds after it has assigned its replacement.
        help.okCallback = [&help, &seen, &replacementRuns, note] {
            help.okCallback = [&replacementRuns] { ++replacementRuns; };
            // Showing the card from inside the callback must leave it visible, which also shows
            // that the hide happens before the callback and not after it.
            help.show();
            seen = note;
        };
        help.show();
        auto *ok = help.findChild<QPushButton *>(QStringLiteral("okButton"));
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(seen, note);
        QVERIFY(help.isVisible());
        // The replacement must not run during the click that installed it, only on the next one.
        QCOMPARE(replacementRuns, 0);
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(replacementRuns, 1);
    }
};

// QTEST_MAIN creates the application object and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestDialogCards)
#include "tst_forms_cards.moc"
