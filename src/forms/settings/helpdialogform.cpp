#include "forms/settings/helpdialogform.h"
#include "ui_helpdialogform.h"

#include "forms/dialogtemplate.h"

#include <QLayout>

HelpDialogForm::HelpDialogForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::HelpDialogForm)
{
    ui->setupUi(this);
    DialogTemplate::apply(this);
}

HelpDialogForm::~HelpDialogForm()
{
    delete ui;
}

void HelpDialogForm::setTitle(const QString &title)
{
    ui->label_2->setText(title);
}

void HelpDialogForm::setMessage(const QString &message)
{
    ui->helpLabel->setText(message);
    fitHeightToMessage();
}

// A message that wraps to more lines than the design height holds lets the
// card grow, up to its maximum height; a short one returns it to its design
// height. The spacer under the message only takes what is left over.
void HelpDialogForm::fitHeightToMessage()
{
    // The label's change reaches the outer layouts only through posted
    // layout requests; the frames' size caches are dropped here so the
    // measure below sees the new text at once.
    ui->topFrame->updateGeometry();
    ui->outerFrame->updateGeometry();
    const int wanted = layout()->totalHeightForWidth(width())
        - ui->verticalSpacer->sizeHint().height();
    resize(width(), qBound(minimumHeight(), wanted, maximumHeight()));
}

void HelpDialogForm::on_okButton_clicked()
{
    // Hiding first lets the popup under the card take over again before the
    // caller's follow-up runs.
    hide();
    // The follow-up may itself ask for a new help card, which replaces
    // okCallback while it runs; call a copy so the running function object
    // is not destroyed under its own feet.
    const std::function<void()> callback = okCallback;
    if (callback)
        callback();
}
