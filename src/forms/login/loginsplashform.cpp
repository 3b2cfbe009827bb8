#include "forms/login/loginsplashform.h"
#include "ui_loginsplashform.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>

namespace {
const int dotsIntervalMs = 500;
const int maxDotGroups = 3;
} // namespace

LoginSplashForm::LoginSplashForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::LoginSplashForm)
{
    ui->setupUi(this);

    // The update offer appears only when a paired unit runs older firmware.
    ui->firmwareUpdateButton->hide();
    ui->firmwareUpdateProgressBar->hide();
    ui->firmwareUpdateLabel->setText(QString());

    ui->licenseTextEdit->installEventFilter(this);

    ui->welkoVersionLabel->setText(
        QStringLiteral("Welko Version: %1").arg(QCoreApplication::applicationVersion()));
    ui->stackedWidget->setCurrentWidget(ui->connectPage);

    // The dots run for the whole life of the screen, whatever page shows.
    dotsTimer = new QTimer(this);
    connect(dotsTimer, &QTimer::timeout, this, [this] { showNextDots(); });
    dotsTimer->start(dotsIntervalMs);

    ui->exitDemoModeButton->hide();

    loadLicenceText();
}

LoginSplashForm::~LoginSplashForm()
{
    delete ui;
}

bool LoginSplashForm::eventFilter(QObject *watched, QEvent *event)
{
    // No on-screen keyboard or input method for the read-only licence text.
    if (watched == ui->licenseTextEdit && event->type() == QEvent::InputMethodQuery)
        return true;
    return QWidget::eventFilter(watched, event);
}

void LoginSplashForm::showNextDots()
{
    ui->dotsLabel->setText(QStringLiteral(".  ").repeated(dotCount));
    dotCount = dotCount + 1 > maxDotGroups ? 0 : dotCount + 1;
}

void LoginSplashForm::loadLicenceText()
{
    QFile file(QStringLiteral(":res/lgpl-2.1.txt"));
    QString text;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QByteArray bytes = file.readAll();
        const int end = bytes.indexOf('\0');
        if (end >= 0)
            bytes.truncate(end);
        text = QString::fromUtf8(bytes);
    }
    ui->licenseTextEdit->document()->setPlainText(text);
    QTextCursor cursor = ui->licenseTextEdit->textCursor();
    cursor.movePosition(QTextCursor::Start);
    ui->licenseTextEdit->setTextCursor(cursor);
}
