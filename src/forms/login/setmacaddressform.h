#pragma once

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class SetMACAddressForm;
}
QT_END_NAMESPACE

// "Factory Setup": in the factory MAC-address mode only, gives a Teacher Unit
// a new MAC address (the SetMacDatagram, UDP port 8083): to the paired unit,
// or by broadcast while none is paired. It stays open for the next unit.
class SetMACAddressForm : public QWidget
{
    Q_OBJECT

public:
    explicit SetMACAddressForm(QWidget *parent = nullptr);
    ~SetMACAddressForm() override;

    // The paired unit's own MAC address, written by the link when it pairs
    // and when the pairing ends.
    void showUnitAddress(const QString &mac);

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_setMACAddressButton_clicked();
    void on_MACAddressLineEdit_returnPressed();

private:
    Ui::SetMACAddressForm *ui;
};
