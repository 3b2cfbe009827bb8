// roomshot: the room plan of a sample class, whole and split, the two set-up
// views, the listening and talking pictures side by side on the three
// backgrounds a tile gives them, and every group's figure on each of those
// backgrounds, in pictures.
#include "console/groupcolors.h"
#include "console/mainwindow.h"
#include "console/studentbox.h"
#include "console/studentframe.h"
#include "datastore/welkodatabase.h"
#include "ui_studentbox.h"
#include "shotsupport.h"

#include <QApplication>

namespace {

const char *const Names[] = {"Ana",  "Ben",   "Cleo", "Dara", "Emil", "Finn", "Gus",  "Hana",
                             "Ida",  "Jon",   "Kai",  "Lena", "Milo", "Nora", "Oskar", "Pia",
                             "Quinn", "Rosa", "Sami", "Tove", "Uli",  "Vera", "Wim",  "Xena"};

// The class's stations, read whole before anything is written back: the
// store's visits run its query while they call back, so nothing may write to
// the store inside one.
QList<Station> stationsOf(WelkoDatabase &db, int classId)
{
    QList<Station> stations;
    db.forEachStation(classId, [&](const Station &s) { stations.append(s); });
    return stations;
}

// Puts the class on the plan the way a login does and dresses the tiles:
// every fourth station offline, two calling, some listening, talking,
// omitted, grouped and selected.
void showClass(MainWindow &w, int split)
{
    WelkoDatabase *db = w.db;
    const int id = db->addClass(split ? "Choir (split)" : "Spanish", 1, "music", split);
    for (int i = 0; i < 24; ++i)
        db->addStudentBox(i + 1, 32 + 192 * (i % 5), 16 + 80 * (i / 5), id);
    const QList<Station> stations = stationsOf(*db, id);
    for (int n = 0; n < stations.size(); ++n)
        db->updateStudentNames(stations[n].id, Names[n % 24], Names[(n + 7) % 24]);
    shot::logIn(w, id, QStringLiteral("Ms. Example"), split ? QStringLiteral("Choir (split)") : QStringLiteral("Spanish"));

    const QList<StudentBox *> boxes = w.visibleStationBoxes();
    for (StudentBox *b : boxes) {
        const bool online = b->stationNumber % 4 != 0;
        b->setStatusProperty("greenStatus", online);
        b->setStatusProperty("yellowStatus", b->stationNumber == 2 || b->stationNumber == 13);
    }
    const QVector<StudentFrame *> frames = w.visibleStudentFrames();
    for (int i = 0; i < frames.size(); ++i) {
        StudentFrame *f = frames[i];
        switch (i % 6) {
        case 1: f->setStatus(StudentFrame::Listen); break;
        case 2: f->setStatus(StudentFrame::Talk); break;
        case 4: f->setStatus(StudentFrame::Omitted); break;
        default: f->setStatus(StudentFrame::None); break;
        }
        if (i >= 10 && i < 16)
            f->setGroup(i < 13 ? 2 : 4);
        else
            f->setGroup(-1);
        f->setSelected(i == 20 || i == 21);
    }
}

// Listening (top row) and talking (bottom row) on a plain tile, a calling
// (yellow) one and a selected (blue) one, left to right: the two status
// pictures must be told apart on each of them from across the room.
void showTalkAndListen(MainWindow &w)
{
    WelkoDatabase *db = w.db;
    const int id = db->addClass("Talk and listen", 1, "music", 0);
    for (int i = 0; i < 6; ++i)
        db->addStudentBox(i + 1, 32 + 192 * (i % 3), 16 + 80 * (i / 3), id);
    for (const Station &s : stationsOf(*db, id))
        db->updateStudentNames(s.id, s.port <= 3 ? "Listening" : "Talking", QString());
    shot::logIn(w, id, QStringLiteral("Ms. Example"), QStringLiteral("Talk and listen"));

    for (StudentBox *b : w.visibleStationBoxes()) {
        const int column = (b->stationNumber - 1) % 3;
        b->setStatusProperty("greenStatus", true);
        b->setStatusProperty("yellowStatus", column == 1);
        StudentFrame *f = b->ui->studentFrame;
        f->setStatus(b->stationNumber <= 3 ? StudentFrame::Listen : StudentFrame::Talk);
        f->setGroup(-1);
        f->setSelected(column == 2);
    }
}

// Every group's figure on one kind of tile: group k on station k + 1, on
// plain (white), calling (yellow) or selected (blue) tiles; in a split class
// both halves of a station carry the group, half b selected on the selected
// picture as well.
enum class Tile { Plain, Calling, Selected };

int showGroups(MainWindow &w, Tile tile, int split)
{
    WelkoDatabase *db = w.db;
    const char *const tileNames[] = {"plain", "calling", "selected"};
    // Class names are short: "Groups selected (split)" is as long as they go.
    const QString name = QStringLiteral("Groups %1%2")
                             .arg(QLatin1String(tileNames[int(tile)]), split ? QStringLiteral(" (split)") : QString());
    const int id = db->addClass(name, 1, "music", split);
    for (int g = 0; g < GroupCount; ++g)
        db->addStudentBox(g + 1, 32 + 192 * (g % 5), 16 + 80 * (g / 5), id);
    for (const Station &s : stationsOf(*db, id))
        db->updateStudentNames(s.id, QStringLiteral("Group %1").arg(s.port - 1), QStringLiteral("Group %1").arg(s.port - 1));
    shot::logIn(w, id, QStringLiteral("Ms. Example"), name);

    for (StudentBox *b : w.visibleStationBoxes()) {
        b->setStatusProperty("greenStatus", true);
        b->setStatusProperty("yellowStatus", tile == Tile::Calling);
    }
    for (StudentFrame *f : w.visibleStudentFrames()) {
        f->setStatus(StudentFrame::None);
        f->setGroup(f->stationNumber - 1);
        f->setSelected(tile == Tile::Selected);
    }
    return id;
}

bool save(MainWindow &w, const QString &path)
{
    return shot::save(w, path, "roomshot");
}

} // namespace

int main(int argc, char *argv[])
{
    const auto app = shot::start(argc, argv, "roomshot", "usage: roomshot OUTPUT-PREFIX | roomshot --talk-listen\n");
    if (!app)
        return 2;
    const bool hold = QByteArray(argv[1]) == "--talk-listen";

    MainWindow w;
    shot::showWindow(w);
    if (hold) {
        // Stays on screen until it is closed, for a grab of the real screen.
        showTalkAndListen(w);
        return QApplication::exec();
    }

    const QString prefix = QString::fromLocal8Bit(argv[1]);
    showClass(w, 0);
    if (!save(w, prefix + "-whole.png"))
        return 1;
    showClass(w, 1);
    if (!save(w, prefix + "-split.png"))
        return 1;
    w.enterRoomLayoutMode();
    if (!save(w, prefix + "-layout.png"))
        return 1;
    w.leaveSetupModes();
    w.enterStationAssignmentMode();
    if (!save(w, prefix + "-names.png"))
        return 1;
    w.leaveSetupModes();
    showTalkAndListen(w);
    if (!save(w, prefix + "-talklisten.png"))
        return 1;
    for (int split = 0; split < 2; ++split) {
        for (const auto &[tile, name] : {std::pair{Tile::Plain, "plain"}, std::pair{Tile::Calling, "calling"},
                                         std::pair{Tile::Selected, "selected"}}) {
            const int id = showGroups(w, tile, split);
            if (!save(w, prefix + "-groups-" + name + (split ? "-split" : "") + ".png"))
                return 1;
            // A teacher has at most eight classes.
            w.db->deleteClass(id);
        }
    }
    return 0;
}
