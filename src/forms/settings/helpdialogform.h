#pragma once

#include <QWidget>

#include <functional>

QT_BEGIN_NAMESPACE
namespace Ui {
class HelpDialogForm;
}
QT_END_NAMESPACE

// The console's one message box: a card with a title, a message and OK. The
// main window fills it, hands over what to do after OK and stacks it over the
// popup that is open.
class HelpDialogForm : public QWidget
{
    Q_OBJECT

public:
    explicit HelpDialogForm(QWidget *parent = nullptr);
    ~HelpDialogForm() override;

    void setTitle(const QString &title);
    void setMessage(const QString &message);

private:
    Ui::HelpDialogForm *ui;

public:
    // Runs after OK has hidden the card. Each new help request replaces it;
    // it stays stored after it has run.
    std::function<void()> okCallback;

private slots:
    void on_okButton_clicked();

private:
    void fitHeightToMessage();
};
