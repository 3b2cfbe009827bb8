#pragma once

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class ConfirmFactoryResetForm;
}
QT_END_NAMESPACE

// "Factory Reset": everything is reset only once the word YES is typed. A
// child of the start screen, shown and raised from its About page outside
// the popup functions.
class ConfirmFactoryResetForm : public QWidget
{
    Q_OBJECT

public:
    explicit ConfirmFactoryResetForm(QWidget *parent = nullptr);
    ~ConfirmFactoryResetForm() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_factoryResetButton_clicked();
    void on_factoryResetLineEdit_returnPressed();
    void on_cancelButton_clicked();

private:
    Ui::ConfirmFactoryResetForm *ui;
};
