#include "forms/login/setmacaddressform.h"
#include "ui_setmacaddressform.h"

#include "console/mainwindow.h"
#include "forms/login/setmacdatagram.h"

#include <QDebug>
#include <QNetworkInterface>
#include <QUdpSocket>

SetMACAddressForm::SetMACAddressForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SetMACAddressForm)
{
    ui->setupUi(this);
}

SetMACAddressForm::~SetMACAddressForm()
{
    delete ui;
}

void SetMACAddressForm::showUnitAddress(const QString &mac)
{
    ui->MACAddressLabel->setText(mac);
}

void SetMACAddressForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ui->MACAddressLineEdit->setCursorPosition(0);
}

// No answer is awaited and no send result looked at: the unit replies
// nothing, and the factory worker sees the new address when it pairs again.
void SetMACAddressForm::on_setMACAddressButton_clicked()
{
    const QString text = ui->MACAddressLineEdit->text();
    if (!ui->MACAddressLineEdit->hasAcceptableInput() || !SetMacDatagram::isAcceptedAddress(text))
        return;
    const QByteArray datagram = SetMacDatagram::build(text);
    qDebug() << text.split(QLatin1Char(':'));
    qDebug() << 6;

    QUdpSocket socket;
    const QHostAddress unit = MainWindow::instance ? MainWindow::instance->tuAddress() : QHostAddress();
    // An unpaired console has no unit address: the text form of that is
    // "0.0.0.0", or empty for an address that was never set.
    if (!unit.isNull() && unit.toString() != QLatin1String("0.0.0.0")) {
        qDebug() << text << unit.toString();
        socket.writeDatagram(datagram, unit, SetMacDatagram::Port);
    } else {
        const auto interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface &netif : interfaces) {
            const auto flags = netif.flags();
            if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::CanBroadcast)
                || (flags & QNetworkInterface::IsLoopBack))
                continue;
            for (const QNetworkAddressEntry &entry : netif.addressEntries())
                if (!entry.broadcast().isNull())
                    socket.writeDatagram(datagram, entry.broadcast(), SetMacDatagram::Port);
        }
    }

    ui->MACAddressLineEdit->clear();
    ui->MACAddressLineEdit->setCursorPosition(0);
}

void SetMACAddressForm::on_MACAddressLineEdit_returnPressed()
{
    on_setMACAddressButton_clicked();
}
