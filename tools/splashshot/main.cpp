// splashshot: the start screen's pages in pictures.
#include "console/mainwindow.h"
#include "datastore/welkodatabase.h"
#include "forms/login/loginsplashform.h"
#include "ui_loginsplashform.h"
#include "shotsupport.h"

#include <QApplication>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>

namespace {

// Sixteen teachers, from a short name to one longer than its button.
const char *const Teachers[] = {"Default Teacher", "Ms. Ana Lind", "Mr. Ben Okafor", "Li",
                                "Cleo Marchetti", "Dr. Dara Nguyen-Whitfield", "Emil", "Finn & Gus",
                                "Hana Sato", "Ida Berg", "Jon Ekström", "Kai",
                                "Lena Petrović", "Milo", "Nora Alexandra Featherstonehaugh", "Oskar"};

bool save(MainWindow &w, const QString &path)
{
    return shot::save(w, path, "splashshot");
}

} // namespace

int main(int argc, char *argv[])
{
    const auto app = shot::start(argc, argv, "splashshot", "usage: splashshot OUTPUT-PREFIX\n");
    if (!app)
        return 2;

    MainWindow w;
    shot::showWindow(w);
    LoginSplashForm *splash = w.loginSplash;
    Ui::LoginSplashForm *ui = splash->ui;

    // The search page with all three groups of dots, held still.
    const QString prefix = QString::fromLocal8Bit(argv[1]);
    // The timer is stopped so the animation cannot change the dots during the wait before the
    // grab. It is restarted once the picture is taken.
    splash->dotsTimer->stop();
    // This gives ".  .  .  ", three dots each followed by two spaces.
    ui->dotsLabel->setText(QStringLiteral(".  ").repeated(3));
    if (!save(w, prefix + "-search.png"))
        return 1;
    splash->dotsTimer->start();

    // The store's own default teacher stays first.
    for (int i = 1; i < 16; ++i)
        w.db->addTeacher(QString::fromUtf8(Teachers[i]));
    // The list is read again so the fifteen added teachers show on the page.
    splash->refreshTeachers();
    ui->stackedWidget->setCurrentWidget(ui->teacherPage);
    if (!save(w, prefix + "-teachers.png"))
        return 1;

    // This stays 0 if no teacher has that name. When several match, the last one visited wins.
    int teacherId = 0;
    w.db->forEachTeacher([&](const Teacher &t) {
        if (t.name == QLatin1String("Ms. Ana Lind"))
            teacherId = t.id;
    });
    const char *const classes[] = {"Choir", "Spanish 2", "Piano & Voice", "Grade 7 Music Theory", "Band"};
    for (const char *name : classes)
        w.db->addClass(QString::fromUtf8(name), teacherId, "music", 0);
    // The five classes are stored before the click, so the page it leads to can list them.
    ui->teacherLoginButton_01->click();
    if (!save(w, prefix + "-classes.png"))
        return 1;

    // As the link shows a unit with older firmware.
    ui->firmwareVersionLabel->setText(QStringLiteral("Firmware version: 1.0.0.0"));
    ui->firmwareUpdateLabel->setText(
        QStringLiteral("Firmware update %1 is available. Select Perform Firmware Update below.")
            .arg(w.bundledFirmwareVersion));
    ui->firmwareUpdateButton->show();
    ui->firmwareUpdateProgressBar->show();
    // Both about buttons get the mark, whichever page shows them.
    ui->aboutButton->setText(QStringLiteral("About (!)"));
    ui->aboutButton2->setText(QStringLiteral("About (!)"));
    ui->aboutButton->click();
    // A range of 0 to 3 with value 1 draws the bar a third full.
    ui->firmwareUpdateProgressBar->setRange(0, 3);
    ui->firmwareUpdateProgressBar->setValue(1);
    if (!save(w, prefix + "-about.png"))
        return 1;

    ui->licenseButton->click();
    if (!save(w, prefix + "-licence.png"))
        return 1;
    // The tool returns 0 only after all five pictures are written. Each failed write returns 1,
    // and a failed start returns 2.
    return 0;
}
