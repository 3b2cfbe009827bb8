/*
 * Builds the card dialogs' style sheets from small rule helpers and puts the card look on a form's
 * widget tree. styleSheet joins a fixed set of rules for each Look. apply sets that sheet and, for
 * the card looks only, walks the frames outerFrame, topFrame and buttonFrame by object name,
 * setting fonts, frame shapes and the bar's height and layout. Frames are looked up among direct
 * children, so the .ui nesting must match the skeleton. A frame that is not found is logged under
 * the forms.template category and its part is skipped.
 */
#include "forms/dialogtemplate.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

Q_LOGGING_CATEGORY(lcDialogTemplate, "forms.template")

namespace DialogTemplate {

namespace {

// Formats one rule: the selector, then each declaration on its own tab-indented line ending in a
// semicolon. For example, rule("QLineEdit", {"padding: 5px"}) gives "QLineEdit {\n\tpadding:
// 5px;\n}\n", and an empty list gives an empty block.
QString rule(const QString &selector, const QStringList &declarations)
{
    QString text = selector + QStringLiteral(" {\n");
    for (const QString &d : declarations)
        text += QStringLiteral("\t") + d + QStringLiteral(";\n");
    return text + QStringLiteral("}\n");
}

QString cardRule()
{
    return rule(QStringLiteral("#outerFrame"),
                {QStringLiteral("background: #dedede"), QStringLiteral("border: 1px solid black"),
                 QStringLiteral("border-radius: 10px")});
}

// The minimum sizes are added only for larger buttons, which the AssignmentCard and Wizard looks
// ask for.
QString buttonRule(bool largerButtons)
{
    QStringList d{QStringLiteral("color: #006dd6"), QStringLiteral("background: none"),
                  QStringLiteral("border: none"), QStringLiteral("border-image: none")};
    if (largerButtons)
        d << QStringLiteral("min-width: 50px") << QStringLiteral("min-height: 25px");
    return rule(QStringLiteral("QPushButton"), d);
}

QString pressedRule()
{
    return rule(QStringLiteral("QPushButton:pressed"), {QStringLiteral("color: #3da8e5")});
}

QString paddedFieldRule()
{
    return rule(QStringLiteral("QLineEdit"), {QStringLiteral("padding: 5px")});
}

// Of the bar's borders only the top one is drawn, as the divider above the buttons; the vertical
// line between the buttons takes the same grey.
QString barRules()
{
    return rule(QStringLiteral("#buttonFrame"),
                {QStringLiteral("border-bottom: none"), QStringLiteral("border-left: none"),
                 QStringLiteral("border-right: none"),
                 QStringLiteral("border-top: 1px solid #b6b6b6")})
        + rule(QStringLiteral("#verticalLine"), {QStringLiteral("color: #b6b6b6")});
}

// The drop-down spells out its button declarations instead of calling buttonRule, because its
// buttons also align text left. Its card has no top radius and only a bottom border.
QString dropDownSheet()
{
    return rule(QStringLiteral("#outerFrame"),
                {QStringLiteral("background-color: #dedede"),
                 QStringLiteral("border-bottom: 1px solid #f7f7f7"),
                 QStringLiteral("border-bottom-left-radius: 10px"),
                 QStringLiteral("border-bottom-right-radius: 10px")})
        + rule(QStringLiteral("QPushButton"),
               {QStringLiteral("color: #006dd6"), QStringLiteral("background: none"),
                QStringLiteral("border: none"), QStringLiteral("border-image: none"),
                QStringLiteral("min-width: 50px"), QStringLiteral("min-height: 25px"),
                QStringLiteral("text-align: left")})
        + pressedRule()
        + rule(QStringLiteral("#headerFrame"),
               {QStringLiteral("border: 1px solid #b6b6b6"), QStringLiteral("border-left: none"),
                QStringLiteral("border-right: none"), QStringLiteral("border-top: none")});
}

QFont arial(int pointSize, bool bold = false)
{
    QFont f(QStringLiteral("Arial"), pointSize);
    f.setBold(bold);
    return f;
}

// Searches direct children only, so a frame nested one level deeper than the skeleton counts as
// missing and is logged together with the parent's object name.
template<typename T>
T *namedChild(QWidget *parent, const char *name)
{
    T *w = parent->findChild<T *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    if (!w)
        qCWarning(lcDialogTemplate).noquote()
            << "apply: no" << name << "in" << parent->objectName();
    return w;
}

// Items without a widget, such as spacers and nested layouts, give null from widget() and are
// passed over; the result is null when the layout holds no label.
QLabel *firstLabel(QLayout *layout)
{
    for (int i = 0; i < layout->count(); ++i) {
        if (auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget()))
            return label;
    }
    return nullptr;
}

// Fonts do not propagate reliably below a widget with a style sheet, so every
// widget gets its font set on itself: Arial throughout, at the size the form's
// designer file gave it, or body size where it gave none.
void setCardFonts(QWidget *form)
{
    QList<QWidget *> widgets = form->findChildren<QWidget *>();
    // findChildren reaches every descendant but not the form itself, so the form is put in front
    // to get the body font as well.
    widgets.prepend(form);
    for (QWidget *w : widgets) {
        QFont f = bodyFont();
        // WA_SetFont marks a font set explicitly, as a point size in the .ui does; such a widget
        // keeps its size and weight and changes only its family.
        if (w->testAttribute(Qt::WA_SetFont)) {
            f = w->font();
            f.setFamily(bodyFont().family());
        }
        w->setFont(f);
    }
}

} // namespace

QString styleSheet(Look look)
{
    // Only the Card, PresetSaveCard and AssignmentCard looks include barRules, and only DropDown
    // uses a sheet of its own; the empty string after the switch is reached only for a value
    // outside the enum.
    switch (look) {
    case Look::Card:
        return cardRule() + buttonRule(false) + pressedRule() + barRules();
    case Look::PresetSaveCard:
        return cardRule() + buttonRule(false) + pressedRule()
            + rule(QStringLiteral("QPushButton[pencil]"),
                   {QStringLiteral("border: none"), QStringLiteral("background: none")})
            + barRules();
    case Look::AssignmentCard:
        return cardRule() + buttonRule(true) + pressedRule() + paddedFieldRule() + barRules();
    case Look::Wizard:
        return cardRule() + buttonRule(true) + pressedRule() + paddedFieldRule();
    case Look::SettingsPanel:
        return cardRule() + buttonRule(false) + pressedRule();
    case Look::DropDown:
        return dropDownSheet();
    }
    return QString();
}

QFont titleFont() { return arial(18, true); }
QFont bodyFont() { return arial(15); }
QFont fieldFont() { return arial(16); }
QFont buttonFont() { return arial(16); }

void apply(QWidget *form, Look look, Bar bar)
{
    // The assignment card's bar may always grow, whatever bar the caller passed.
    if (look == Look::AssignmentCard)
        bar = Bar::MinimumHeightOnly;

    form->setStyleSheet(styleSheet(look));
    // The sheet-only looks stop here and keep their own background, fonts and frames.
    if (look == Look::Wizard || look == Look::SettingsPanel || look == Look::DropDown)
        return;

    // Only the rounded card may show: whatever lies outside its corners is
    // the window beneath.
    form->setAutoFillBackground(false);
    setCardFonts(form);

    QFrame *outer = namedChild<QFrame>(form, "outerFrame");
    // Every other frame lives inside the card, so without it the rest is skipped.
    if (!outer)
        return;
    outer->setFrameShape(QFrame::NoFrame);
    outer->setAutoFillBackground(false);

    if (QFrame *top = namedChild<QFrame>(outer, "topFrame")) {
        top->setFrameShape(QFrame::NoFrame);
        if (QLayout *layout = top->layout()) {
            // The title is the first label in topFrame's layout, as the skeleton orders it; it and
            // the text fields override the fonts setCardFonts just gave them.
            if (QLabel *title = firstLabel(layout)) {
                title->setFont(titleFont());
                title->setAlignment(Qt::AlignCenter);
            }
        }
        for (QLineEdit *field : top->findChildren<QLineEdit *>())
            field->setFont(fieldFont());
    }

    if (QFrame *buttons = namedChild<QFrame>(outer, "buttonFrame")) {
        buttons->setFrameShape(QFrame::NoFrame);
        buttons->setMinimumHeight(barHeight);
        // With FixedHeight the bar is held at exactly barHeight, 50 px; otherwise only the minimum
        // applies and the layout may stretch it.
        buttons->setMaximumHeight(bar == Bar::FixedHeight ? barHeight : QWIDGETSIZE_MAX);
        if (QLayout *layout = buttons->layout()) {
            layout->setSpacing(0);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        // Only the bar's own buttons expand, so two buttons share its width and a single one fills
        // it.
        for (QPushButton *button :
             buttons->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)) {
            button->setFont(buttonFont());
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        }
        // The divider is optional: a one-button card has none, and its absence is not logged.
        if (auto *line = buttons->findChild<QFrame *>(QStringLiteral("verticalLine"),
                                                      Qt::FindDirectChildrenOnly)) {
            line->setFrameShape(QFrame::VLine);
            line->setFrameShadow(QFrame::Plain);
        }
    }
}

} // namespace DialogTemplate
