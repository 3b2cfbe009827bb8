// iconsheet: lays every picture the console carries out on one sheet and saves
// it as a PNG, so the icon family can be reviewed by eye in one place: each
// icon as the screens show it on the backgrounds it meets, its @2x file at its
// own pixels, and mock-ups of the title bar, footer, station boxes, settings,
// volume menu and start screen built from real widgets with the program's
// style rules.
//
//   QT_QPA_PLATFORM=offscreen iconsheet [output.png]
//   QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 iconsheet sheet@2x.png   (high-density look)
//
// Opens no sockets and touches no user data.
#include "app/consoleresources.h"
#include "console/studentframe.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Same grey as #dedede in the title bar and footer style sheets.
const QColor kTitleGrey(0xde, 0xde, 0xde);
// Same blue as #116cd6 for selected stations in kStationSheet.
const QColor kSelectedBlue(0x11, 0x6c, 0xd6);
// Same yellow as rgb(255, 255, 0) for calling stations in kStationSheet.
const QColor kCallingYellow(255, 255, 0);

// One table row. role is printed under the file name, and rows appear in array order.
struct IconRow {
    const char *path; // as the program opens it
    const char *role;
};

// Paths with "@2x" are loaded straight into a pixmap. All others go through QIcon, as shownPixmap
// does.
const IconRow kIcons[] = {
    {":/res/person-icon@2x.png", "station figure (label, @2x file)"},
    {":/res/person-icon-split@2x.png", "half-station figure (label, @2x file)"},
    {":/res/group-person-icon.png", "figure tinted with the group colour"},
    {":/res/headphones-nomic.png", "status: listen"},
    {":/res/headphones-mic.png", "status: talk; Clear Calls"},
    {":/res/omit.png", "status: omitted"},
    {":/res/delete-si.png", "remove half station"},
    {":/res/tarvo-logo.png", "title bar wordmark"},
    {":/res/teacher-classes-icon.png", "teacher and class drop-down"},
    {":/res/volume-off.png", "volume menu"},
    {":/res/Settings-Button-Off.png", "settings, closed"},
    {":/res/Settings-Button-On.png", "settings, open"},
    {":/res/student-instruments-off.png", "Performance / Student Instruments"},
    {":/res/student-instruments-on.png", "... on"},
    {":/res/volume-off2.png", "Student Stations (language)"},
    {":/res/volume-on.png", "... on"},
    {":/res/lecture-icon.png", "Lecture"},
    {":/res/lecture-icon-on.png", "... on"},
    {":/res/practice-icon-off.png", "Practice (music)"},
    {":/res/practice-icon-on.png", "... on"},
    {":/res/practice-language-off.png", "Practice (language)"},
    {":/res/practice-language-on.png", "... on"},
    {":/res/group-icon-off.png", "Group"},
    {":/res/group-icon-on.png", "... on"},
    {":/res/all-call-off.png", "All Call"},
    {":/res/all-call-on.png", "... on"},
    {":/res/mute.png", "slider at 0"},
    {":/res/Volume-Thumb.png", "slider handle"},
    {":/res/lock-open.png", "sound free (shown at 20 px)"},
    {":/res/lock-closed.png", "sound locked (shown at 20 px)"},
    {":/res/pencil.png", "rename"},
    {":/res/trashcan.png", "delete"},
    {":/res/help-question-mark.png", "help"},
    {":/res/checkbox-unchecked.png", "check box"},
    {":/res/checkbox-checked.png", "... ticked"},
    {":/res/unsplit-station.png", "one student per station"},
    {":/res/unsplit-station-border.png", "... chosen"},
    {":/res/split-station.png", "two students per station"},
    {":/res/split-station-border.png", "... chosen"},
};

// The picture as the screens get it: a file named "@2x" straight into a label
// (Qt reads the density from the name), anything else through an icon at the
// first size it offers.
QPixmap shownPixmap(const QString &path)
{
    // If the icon offers no sizes, for example because the file is missing, the result is a null
    // pixmap. The table then prints MISSING.
    if (path.contains(QLatin1String("@2x")))
        return QPixmap(path);
    const QIcon icon(path);
    const QList<QSize> sizes = icon.availableSizes();
    return sizes.isEmpty() ? QPixmap() : icon.pixmap(sizes.first());
}

// Size in logical pixels. A 50x50 pixmap with a device pixel ratio of 2 counts as 25x25. A null
// pixmap gives an invalid QSize with height -1.
QSize logicalSize(const QPixmap &pm)
{
    return pm.isNull() ? QSize() : pm.size() / pm.devicePixelRatio();
}

QString twinPath(const QString &path)
{
    if (path.contains(QLatin1String("@2x")))
        return path;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

QString basePath(const QString &path)
{
    QString p = path;
    return p.remove(QStringLiteral("@2x"));
}

// Light base with darker 6-pixel squares. Each second band of 6 pixels is shifted by 6, and
// squares repeat every 12 pixels, giving a checkerboard. The clip keeps squares inside r, and
// save/restore drops the clip again for later drawing.
void fillChecker(QPainter &p, const QRect &r)
{
    p.fillRect(r, QColor(0xf4, 0xf4, 0xf4));
    p.save();
    p.setClipRect(r);
    for (int y = r.top(); y <= r.bottom(); y += 6)
        for (int x = r.left() + ((y - r.top()) / 6 % 2) * 6; x <= r.right(); x += 12)
            p.fillRect(x, y, 6, 6, QColor(0xd8, 0xd8, 0xd8));
    p.restore();
}

// Every icon on one row: as shown on a checkerboard and on the four
// backgrounds icons meet (title bar and footer grey, station white, calling
// yellow, selected blue), then the 1x and @2x files at their own pixels.
class IconTable : public QWidget
{
public:
    // Row heights are worked out once. Each is the taller of the shown logical height and the @2x
    // file's pixel height, plus 10. If both files are missing, the height is qMax(-1, 0) + 10 =
    // 10.
    IconTable()
    {
        for (const IconRow &row : kIcons) {
            const QSize s = logicalSize(shownPixmap(QString::fromLatin1(row.path)));
            const QImage two(twinPath(QString::fromLatin1(row.path)));
            m_rowHeights.append(qMax(s.height(), two.height()) + 10);
        }
    }
    // Width is the name column, five background cells, the 1x column and the @2x column at twice
    // the width: 250 + 700 + 140 + 280 = 1370. Height is the header plus all row heights.
    QSize sizeHint() const override
    {
        int h = kHeader;
        for (int rh : m_rowHeights)
            h += rh;
        return QSize(kNameW + 5 * kCellW + kFileW + 2 * kFileW, h);
    }

protected:
    // Column order: name, the five cells in the order of backgrounds, then the two file columns.
    // The headers are written in the same order.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(Qt::black);
        QFont small = font();
        small.setPointSize(9);
        p.setFont(small);
        const char *heads[] = {"as shown", "title / footer", "station", "calling", "selected"};
        for (int i = 0; i < 5; ++i)
            p.drawText(QRect(kNameW + i * kCellW, 0, kCellW, kHeader), Qt::AlignCenter,
                       QString::fromLatin1(heads[i]));
        p.drawText(QRect(kNameW + 5 * kCellW, 0, kFileW, kHeader), Qt::AlignCenter,
                   QStringLiteral("1x file"));
        p.drawText(QRect(kNameW + 5 * kCellW + kFileW, 0, 2 * kFileW, kHeader), Qt::AlignCenter,
                   QStringLiteral("@2x file"));

        // The invalid colour in the first slot marks the checkerboard cell.
        const QColor backgrounds[] = {QColor(), kTitleGrey, Qt::white, kCallingYellow, kSelectedBlue};
        int y = kHeader;
        for (int i = 0; i < int(sizeof kIcons / sizeof kIcons[0]); ++i) {
            const QString path = QString::fromLatin1(kIcons[i].path);
            const int rh = m_rowHeights[i];
            // A one-pixel grey rule above each row.
            p.fillRect(0, y, width(), 1, QColor(0xcc, 0xcc, 0xcc));

            const QPixmap shown = shownPixmap(path);
            const QSize ls = logicalSize(shown);
            p.setPen(Qt::black);
            // path.mid(6) drops the six-character ":/res/" prefix. The logical size follows the
            // name, and the role goes on the next line.
            p.drawText(QRect(4, y + 2, kNameW - 8, rh - 4), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                       QStringLiteral("%1  %2x%3\n%4")
                           .arg(path.mid(6))
                           .arg(ls.width())
                           .arg(ls.height())
                           .arg(QString::fromLatin1(kIcons[i].role)));
            for (int c = 0; c < 5; ++c) {
                const QRect cell(kNameW + c * kCellW + 2, y + 2, kCellW - 4, rh - 4);
                if (backgrounds[c].isValid())
                    p.fillRect(cell, backgrounds[c]);
                else
                    fillChecker(p, cell);
                // A missing picture is marked in each of the five cells and the drawing moves to
                // the next cell.
                if (shown.isNull()) {
                    p.setPen(Qt::red);
                    p.drawText(cell, Qt::AlignCenter, QStringLiteral("MISSING"));
                    continue;
                }
                // Drawn the way a label draws it: no smoothing.
                p.drawPixmap(QRect(cell.center() - QPoint(ls.width() / 2, ls.height() / 2), ls), shown);
            }
            // The files themselves, one file pixel per sheet pixel.
            QImage one(basePath(path)), two(twinPath(path));
            // Giving the images the sheet's own pixel ratio makes drawImage lay them out at pixels
            // divided by that ratio. A 48-pixel file then covers 48 device pixels, also under
            // QT_SCALE_FACTOR=2. A missing file leaves the checkerboard empty.
            one.setDevicePixelRatio(devicePixelRatioF());
            two.setDevicePixelRatio(devicePixelRatioF());
            const QRect c1(kNameW + 5 * kCellW + 2, y + 2, kFileW - 4, rh - 4);
            const QRect c2(kNameW + 5 * kCellW + kFileW + 2, y + 2, 2 * kFileW - 4, rh - 4);
            fillChecker(p, c1);
            fillChecker(p, c2);
            if (!one.isNull())
                p.drawImage(c1.topLeft() + QPoint(2, 2), one);
            if (!two.isNull())
                p.drawImage(c2.topLeft() + QPoint(2, 2), two);
            y += rh;
        }
    }

private:
    // Column widths and header height used for both the size hint and the drawing. The @2x column
    // is 2 * kFileW wide.
    static constexpr int kHeader = 22;
    static constexpr int kNameW = 250;
    static constexpr int kCellW = 140;
    static constexpr int kFileW = 140;
    QVector<int> m_rowHeights;
};

// Section title. The 14-pixel top margin sets each section off from the one above.
QWidget *heading(const QString &text)
{
    auto *l = new QLabel(text);
    QFont f = l->font();
    f.setPointSize(14);
    f.setBold(true);
    l->setFont(f);
    l->setContentsMargins(4, 14, 4, 4);
    return l;
}

QFont arial(int pt, bool bold = false)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(pt);
    f.setBold(bold);
    return f;
}

// The Off picture shows while a checkable button is unchecked and the On picture while it is
// checked.
QIcon twoStateIcon(const QString &off, const QString &on)
{
    QIcon icon;
    icon.addFile(off, QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(on, QSize(), QIcon::Normal, QIcon::On);
    return icon;
}

// --- Title bar -------------------------------------------------------------

QWidget *titleBar(bool settingsOpen)
{
    // A fixed 1024x50 bar. The object name matches the #titleHFrame rule in its style sheet.
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("titleHFrame"));
    bar->setFixedSize(1024, 50);
    bar->setStyleSheet(QStringLiteral(
        "#titleHFrame { background-color: #dedede; border-bottom: 1px solid #a6a6a6; }"
        "QPushButton { color: #006dd6; background: none; border: none; border-image: none; }"
        "QPushButton:pressed { color: #3da8e5; }"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 2, 0, 0);
    row->setSpacing(8);

    auto *logo = new QPushButton;
    // The logo button is disabled. The same file is also registered for Disabled mode, so the logo
    // shows unchanged instead of the greyed copy QIcon would otherwise make.
    logo->setEnabled(false);
    logo->setFlat(true);
    logo->setFixedSize(128, 44);
    QIcon logoIcon;
    logoIcon.addFile(QStringLiteral(":/res/tarvo-logo.png"), QSize(), QIcon::Normal, QIcon::Off);
    logoIcon.addFile(QStringLiteral(":/res/tarvo-logo.png"), QSize(), QIcon::Disabled, QIcon::Off);
    logo->setIcon(logoIcon);
    logo->setIconSize(QSize(128, 44));
    row->addWidget(logo);
    row->addSpacing(15);

    // Caption above value in bold and plain 16 pt Arial, 130 pixels wide.
    auto labelPair = [](const QString &caption, const QString &value) {
        auto *w = new QWidget;
        auto *v = new QVBoxLayout(w);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        auto *a = new QLabel(caption);
        a->setFont(arial(16, true));
        auto *b = new QLabel(value);
        b->setFont(arial(16));
        v->addWidget(a);
        v->addWidget(b);
        w->setFixedWidth(130);
        return w;
    };
    row->addWidget(labelPair(QStringLiteral("Teacher"), QStringLiteral("Ms. Novak")));
    row->addWidget(labelPair(QStringLiteral("Class"), QStringLiteral("Spanish")));
    row->addStretch(1);

    // 50x50 checkable buttons with 25-pixel icons. Only the settings button takes a checked state,
    // from settingsOpen.
    auto titleButton = [](const QIcon &icon, bool checked) {
        auto *b = new QPushButton;
        b->setFlat(true);
        b->setCheckable(true);
        b->setChecked(checked);
        b->setFixedSize(50, 50);
        b->setIcon(icon);
        b->setIconSize(QSize(25, 25));
        return b;
    };
    row->addWidget(titleButton(QIcon(QStringLiteral(":/res/teacher-classes-icon.png")), false));
    row->addSpacing(6);
    row->addWidget(titleButton(QIcon(QStringLiteral(":/res/volume-off.png")), false));
    row->addSpacing(6);
    row->addWidget(titleButton(twoStateIcon(QStringLiteral(":/res/Settings-Button-Off.png"),
                                            QStringLiteral(":/res/Settings-Button-On.png")),
                               settingsOpen));
    row->addSpacing(20);
    return bar;
}

// --- Footer ----------------------------------------------------------------

QToolButton *footerButton(const QString &text, const QIcon &icon, const QSize &iconSize, int width,
                          bool checkable, bool checked)
{
    // Text under the icon. The 51-pixel height fills the 52-pixel footer below its 1-pixel top
    // margin.
    auto *b = new QToolButton;
    b->setText(text);
    b->setFont(arial(14));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIcon(icon);
    b->setIconSize(iconSize);
    b->setCheckable(checkable);
    b->setChecked(checked);
    b->setFixedSize(width, 51);
    return b;
}

// mode checks exactly one of Lecture, Practice and Group. music chooses the Practice pictures. The
// last button is All Call when allCall is set, otherwise Student Instruments for music or Student
// Stations for language.
QWidget *footer(bool music, int mode /* 0 lecture, 1 practice, 2 group */, bool allCall)
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("footerHFrame"));
    frame->setFixedSize(1024, 52);
    frame->setStyleSheet(QStringLiteral(
        "#footerHFrame { border-top: 1px solid #a6a6a6; background-color: #dedede; }"
        "QToolButton { color: #303030; border: none; background-color: #dedede; }"
        "QToolButton:pressed { color: #278cdc; }"
        "QPushButton:checked, QToolButton:checked { color: #278cdc; }"
        "QToolButton:disabled { color: #919191; }"));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 1, 0, 0);
    row->setSpacing(0);

    // Shared by the Performance button and the music version of the last button.
    const QIcon instruments = twoStateIcon(QStringLiteral(":/res/student-instruments-off.png"),
                                           QStringLiteral(":/res/student-instruments-on.png"));
    row->addWidget(footerButton(QStringLiteral("Performance"), instruments, QSize(40, 30), 176, true, false));
    row->addStretch(1);
    row->addWidget(footerButton(QStringLiteral("Lecture"),
                                twoStateIcon(QStringLiteral(":/res/lecture-icon.png"),
                                             QStringLiteral(":/res/lecture-icon-on.png")),
                                QSize(40, 27), 150, true, mode == 0));
    row->addWidget(footerButton(QStringLiteral("Practice"),
                                music ? twoStateIcon(QStringLiteral(":/res/practice-icon-off.png"),
                                                     QStringLiteral(":/res/practice-icon-on.png"))
                                      : twoStateIcon(QStringLiteral(":/res/practice-language-off.png"),
                                                     QStringLiteral(":/res/practice-language-on.png")),
                                QSize(40, 27), 150, true, mode == 1));
    row->addWidget(footerButton(QStringLiteral("Group"),
                                twoStateIcon(QStringLiteral(":/res/group-icon-off.png"),
                                             QStringLiteral(":/res/group-icon-on.png")),
                                QSize(40, 27), 150, true, mode == 2));
    row->addStretch(1);
    row->addWidget(footerButton(QStringLiteral("Clear Calls"), QIcon(QStringLiteral(":/res/headphones-mic.png")),
                                QSize(26, 26), 94, false, false));
    if (allCall) {
        row->addWidget(footerButton(QStringLiteral("All Call"),
                                    twoStateIcon(QStringLiteral(":/res/all-call-off.png"),
                                                 QStringLiteral(":/res/all-call-on.png")),
                                    QSize(21, 30), 170, true, true));
    } else if (music) {
        // Reuses the instruments pictures and starts checked. The language Student Stations button
        // starts unchecked.
        row->addWidget(footerButton(QStringLiteral("Student Instruments"), instruments, QSize(40, 30), 170, true,
                                    true));
    } else {
        row->addWidget(footerButton(QStringLiteral("Student Stations"),
                                    twoStateIcon(QStringLiteral(":/res/volume-off2.png"),
                                                 QStringLiteral(":/res/volume-on.png")),
                                    QSize(25, 25), 170, true, false));
    }
    return frame;
}

// --- Station boxes ---------------------------------------------------------

const char kStationSheet[] =
    "QFrame[studentBoxFrame] { background-color: white; border: 1px solid rgb(88, 88, 88); border-radius: 5px; }"
    "QFrame[greenStatus=\"false\"] { border-bottom: 4px solid rgb(200, 37, 44); }"
    "QFrame[yellowStatus=\"true\"] { background-color: rgb(255, 255, 0); }"
    "QFrame[selected=\"true\"] { color: white; background-color: #116cd6; }"
    "QLabel, QLineEdit { color: #6a6b6c; }";

// SourceIn keeps the figure's alpha and replaces its colour, so the shape is painted in one flat
// colour. Halving uses no smoothing: 41x51 pixels would become qRound(20.5) x qRound(25.5) =
// 21x26. The result then goes through withFigureRim.
QPixmap tintedGroupFigure(const QColor &colour, bool half)
{
    QPixmap pm = shownPixmap(QStringLiteral(":/res/group-person-icon.png"));
    {
        QPainter p(&pm);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pm.rect(), colour);
    }
    if (half)
        pm = pm.scaled(qRound(pm.width() / 2.0), qRound(pm.height() / 2.0), Qt::IgnoreAspectRatio,
                       Qt::FastTransformation);
    return withFigureRim(pm);
}

// group is -1 for the plain figure, otherwise an index into kGroupColours from 0 to 11. An empty
// status leaves the status slot blank.
struct Seat {
    QString name;
    QString status; // resource of the status picture, empty for none
    bool selected = false;
    int group = -1;
};

// Twelve colours. roomStrip uses each index at least once.
const QColor kGroupColours[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {0, 255, 255},
                                {255, 212, 129}, {0, 0, 0},   {255, 0, 255},   {255, 255, 0},
                                {0, 0, 170},   {255, 170, 255}, {188, 190, 192}, {0, 85, 255}};

// The dynamic properties match kStationSheet's selectors. greenStatus false gives the red bottom
// border, yellowStatus true the yellow fill and selected true the blue fill. The name label is
// also written to *nameOut, so nameOut must not be null.
QFrame *seatFrame(const Seat &seat, bool half, bool online, bool calling, QLabel **nameOut)
{
    auto *f = new QFrame;
    f->setFrameShape(QFrame::StyledPanel);
    f->setProperty("studentBoxFrame", true);
    f->setProperty("greenStatus", online);
    f->setProperty("yellowStatus", calling);
    f->setProperty("selected", seat.selected);
    auto *icon = new QLabel(f);
    if (half)
        icon->setGeometry(8, 2, 21, 31);
    else
        icon->setGeometry(5, 8, 41, 51);
    // Grouped seats get a tinted figure, halved for a split seat. The others load the @2x figure
    // straight into the label.
    if (seat.group >= 0)
        icon->setPixmap(tintedGroupFigure(kGroupColours[seat.group], half));
    else
        icon->setPixmap(QPixmap(half ? QStringLiteral(":/res/person-icon-split@2x.png")
                                     : QStringLiteral(":/res/person-icon@2x.png")));
    auto *name = new QLabel(seat.name, f);
    name->setFont(arial(13));
    name->setWordWrap(true);
    name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    name->setProperty("selected", seat.selected);
    if (half)
        name->setGeometry(7, 28, 61, 31);
    else
        name->setGeometry(48, 20, 75, 31);
    *nameOut = name;
    return f;
}

// With an empty status the label stays blank but still takes its geometry.
QLabel *statusLabel(QWidget *parent, const QString &status, const QRect &geometry)
{
    auto *l = new QLabel(parent);
    l->setGeometry(geometry);
    if (!status.isEmpty())
        l->setPixmap(shownPixmap(status));
    return l;
}

// One whole station 162x66 in size. The status picture sits at x 128, so its 26-pixel width ends 8
// pixels inside the right edge.
QWidget *stationBox(const Seat &seat, bool online = true, bool calling = false)
{
    auto *box = new QWidget;
    box->setFixedSize(162, 66);
    box->setStyleSheet(QString::fromLatin1(kStationSheet));
    QLabel *name = nullptr;
    QFrame *f = seatFrame(seat, false, online, calling, &name);
    f->setParent(box);
    f->setGeometry(0, 0, 162, 66);
    statusLabel(box, seat.status, QRect(128, 22, 26, 26));
    return box;
}

// Two half frames side by side with 8 pixels between them, each about (162 - 8) / 2 = 77 wide.
// Both halves share the online and calling state, and each carries its own status label.
QWidget *splitBox(const Seat &a, const Seat &b, bool online = true, bool calling = false)
{
    auto *box = new QWidget;
    box->setFixedSize(162, 66);
    box->setStyleSheet(QString::fromLatin1(kStationSheet));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const Seat *s : {&a, &b}) {
        QLabel *name = nullptr;
        QFrame *f = seatFrame(*s, true, online, calling, &name);
        statusLabel(f, s->status, QRect(48, 5, 26, 26));
        row->addWidget(f);
    }
    return box;
}

// Seat fields are given in order as name, status, selected, group. The "Offline" box passes online
// false, which gives the red bottom border.
QWidget *roomStrip()
{
    auto *room = new QFrame;
    room->setObjectName(QStringLiteral("onlyPage"));
    room->setStyleSheet(QStringLiteral(
        "#onlyPage { background-color: qlineargradient(spread:pad, x1:1, y1:0, x2:1, y2:1,"
        " stop:0 rgba(37, 43, 51, 255), stop:1 rgba(105, 112, 122, 255)); }"));
    auto *grid = new QVBoxLayout(room);
    grid->setContentsMargins(32, 16, 32, 16);
    grid->setSpacing(14);

    const QString listen = QStringLiteral(":/res/headphones-nomic.png");
    const QString talk = QStringLiteral(":/res/headphones-mic.png");
    const QString omit = QStringLiteral(":/res/omit.png");

    auto *r1 = new QHBoxLayout;
    r1->setSpacing(30);
    r1->addWidget(stationBox({QStringLiteral("Anna"), {}, false, -1}));
    r1->addWidget(stationBox({QStringLiteral("Ben"), listen, false, -1}));
    r1->addWidget(stationBox({QStringLiteral("Clara"), talk, false, -1}));
    r1->addWidget(stationBox({QStringLiteral("David"), omit, false, -1}));
    r1->addWidget(stationBox({QStringLiteral("Offline"), {}, false, -1}, false));
    r1->addStretch(1);
    grid->addLayout(r1);

    auto *r2 = new QHBoxLayout;
    r2->setSpacing(30);
    // The third and fourth arguments are online and calling, so this box shows the yellow calling
    // fill.
    r2->addWidget(stationBox({QStringLiteral("Calling"), talk, false, -1}, true, true));
    r2->addWidget(stationBox({QStringLiteral("Selected"), listen, true, -1}));
    r2->addWidget(stationBox({QStringLiteral("Selected"), omit, true, 2}));
    r2->addWidget(splitBox({QStringLiteral("Eva"), listen, false, -1}, {QStringLiteral("Finn"), talk, false, -1}));
    r2->addWidget(splitBox({QStringLiteral("Gina"), omit, true, -1}, {QStringLiteral("Hugo"), {}, false, -1}, true,
                           true));
    r2->addStretch(1);
    grid->addLayout(r2);

    // Every group colour family once, whole and halved.
    auto *r3 = new QHBoxLayout;
    r3->setSpacing(30);
    // Groups 0 to 3 alternate listen and talk status pictures, and groups 4 and 5 share one split
    // box.
    for (int g = 0; g < 4; ++g)
        r3->addWidget(stationBox({QStringLiteral("Group %1").arg(g + 1), g % 2 ? talk : listen, false, g}));
    r3->addWidget(splitBox({QStringLiteral("Ivo"), {}, false, 4}, {QStringLiteral("Jana"), {}, false, 5}));
    r3->addStretch(1);
    grid->addLayout(r3);

    auto *r4 = new QHBoxLayout;
    r4->setSpacing(30);
    for (int g = 6; g < 10; ++g)
        r4->addWidget(stationBox({QStringLiteral("Group %1").arg(g + 1), {}, false, g}));
    r4->addWidget(splitBox({QStringLiteral("Kai"), listen, false, 10}, {QStringLiteral("Lena"), talk, false, 11}));
    r4->addStretch(1);
    grid->addLayout(r4);

    room->setFixedWidth(1024);
    return room;
}

// --- Class settings, presets, volume menu ----------------------------------

const char kCardSheet[] =
    "#card { background: #dedede; border: 1px solid black; border-radius: 10px; }"
    "QPushButton { color: #006dd6; background: none; border: none; border-image: none; }"
    "QPushButton:pressed { color: #3da8e5; }"
    "QLineEdit { padding: 5px; }"
    "QCheckBox { margin-left: 3px; padding-bottom: 7px; spacing: 10px; }"
    "QCheckBox::indicator:unchecked { image: url(:/res/checkbox-unchecked.png); }"
    "QCheckBox::indicator:checked { image: url(:/res/checkbox-checked.png); }";

// Icon button with an optional starting checked state. kCardSheet takes away its frame.
QPushButton *iconButton(const QIcon &icon, const QSize &iconSize, bool checkable = false, bool checked = false)
{
    auto *b = new QPushButton;
    b->setIcon(icon);
    b->setIconSize(iconSize);
    b->setCheckable(checkable);
    b->setChecked(checked);
    return b;
}

// Fixed 704 pixels wide. The object name ties it to the #card rule.
QWidget *settingsCard()
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    card->setStyleSheet(QString::fromLatin1(kCardSheet));
    card->setFixedWidth(704);
    auto *v = new QVBoxLayout(card);
    v->setSpacing(5);

    auto *teacherRow = new QHBoxLayout;
    auto *teacher = new QLabel(QStringLiteral("Ms. Novak"));
    teacher->setFont(arial(16));
    teacherRow->addWidget(teacher);
    teacherRow->addWidget(iconButton(QIcon(QStringLiteral(":/res/pencil.png")), QSize(23, 23)));
    auto *del = iconButton(QIcon(QStringLiteral(":/res/trashcan.png")), QSize(19, 25));
    del->setFixedSize(30, 30);
    teacherRow->addWidget(del);
    teacherRow->addStretch(1);
    auto *help = iconButton(QIcon(QStringLiteral(":/res/help-question-mark.png")), QSize(22, 22));
    help->setFixedWidth(30);
    teacherRow->addWidget(help);
    auto *global = new QCheckBox(QStringLiteral("Global Preset"));
    global->setFont(arial(16));
    // Right-to-left puts the tick box after the text.
    global->setLayoutDirection(Qt::RightToLeft);
    global->setChecked(true);
    teacherRow->addWidget(global);
    auto *headsets = new QCheckBox(QStringLiteral("VB40 Headsets"));
    headsets->setFont(arial(16));
    headsets->setLayoutDirection(Qt::RightToLeft);
    teacherRow->addWidget(headsets);
    v->addLayout(teacherRow);

    const QIcon unsplit = twoStateIcon(QStringLiteral(":/res/unsplit-station.png"),
                                       QStringLiteral(":/res/unsplit-station-border.png"));
    const QIcon split = twoStateIcon(QStringLiteral(":/res/split-station.png"),
                                     QStringLiteral(":/res/split-station-border.png"));
    // Two class rows. The first is Language with one student per station chosen, the second Music
    // with two per station chosen. The "chosen" border pictures are the On half of each two-state
    // icon.
    for (int i = 0; i < 2; ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *name = new QLineEdit(i == 0 ? QStringLiteral("Spanish") : QStringLiteral("Piano 2"));
        name->setFont(arial(16));
        name->setFixedWidth(150);
        row->addWidget(name);
        auto *type = new QComboBox;
        type->addItems({QStringLiteral("Music"), QStringLiteral("Language")});
        type->setCurrentIndex(i == 0 ? 1 : 0);
        type->setFont(arial(14));
        type->setFixedWidth(150);
        row->addWidget(type);
        auto *u = iconButton(unsplit, QSize(79, 31), true, i == 0);
        u->setMinimumWidth(80);
        auto *s = iconButton(split, QSize(79, 31), true, i == 1);
        s->setMinimumWidth(80);
        row->addWidget(u);
        row->addWidget(s);
        auto *d = iconButton(QIcon(QStringLiteral(":/res/trashcan.png")), QSize(19, 25));
        d->setFixedHeight(30);
        row->addWidget(d);
        row->addStretch(1);
        v->addLayout(row);
    }

    auto *presetRow = new QHBoxLayout;
    // Each preset name gets its own rename pencil.
    for (const char *preset : {"Duets", "Quartets", "Choir"}) {
        auto *b = new QPushButton(QString::fromLatin1(preset));
        b->setFont(arial(16));
        presetRow->addWidget(b);
        auto *pencil = iconButton(QIcon(QStringLiteral(":/res/pencil.png")), QSize(23, 23));
        pencil->setFixedHeight(40);
        presetRow->addWidget(pencil);
    }
    presetRow->addStretch(1);
    v->addLayout(presetRow);
    return card;
}

// soundsSelected marks which header tab carries the highlight property, and the style sheet draws
// that tab blue. locked chooses the lock picture on the Sounds tab.
QWidget *volumeMenu(bool locked, bool soundsSelected)
{
    auto *menu = new QFrame;
    menu->setObjectName(QStringLiteral("VolumeMenu"));
    menu->setFixedSize(299, 220);
    menu->setStyleSheet(QStringLiteral(
        "QWidget { background-color: #dedede; }"
        "#VolumeMenu { border-bottom-left-radius: 10px; border-bottom-right-radius: 10px; }"
        "#headerFrame { border: 1px solid #b6b6b6; border-left: none; border-right: none; border-top: none; }"
        "#headerFrame QPushButton { border: none; padding-left: 20px; padding-right: 15px; text-align: center;"
        " color: black; }"
        "#headerFrame QPushButton[highlight=\"true\"] { background-color: #3da8e5; }"
        "QSlider::groove:horizontal { border: none; background-color: #367abf; height: 5px; }"
        "QSlider::handle:horizontal { image: url(:/res/Volume-Thumb.png); margin: -13px 0; }"
        "QLabel { color: black; }"
        "QPushButton[unstyled] { border-image: none; border: none; background: none; }"));
    auto *v = new QVBoxLayout(menu);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *header = new QFrame;
    header->setObjectName(QStringLiteral("headerFrame"));
    header->setFixedHeight(56);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    auto *vol = new QPushButton(QStringLiteral("Volume"));
    auto *snd = new QPushButton(QStringLiteral("Sounds"));
    for (QPushButton *b : {vol, snd}) {
        b->setFont(arial(15, true));
        b->setFlat(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    vol->setProperty("highlight", !soundsSelected);
    snd->setProperty("highlight", soundsSelected);
    snd->setIcon(QIcon(locked ? QStringLiteral(":/res/lock-closed.png") : QStringLiteral(":/res/lock-open.png")));
    snd->setIconSize(QSize(20, 20));
    h->addWidget(vol);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    h->addWidget(line);
    h->addWidget(snd);
    v->addWidget(header);

    // Each row is a label, a mute picture and a slider with its own range and value. Only Room, at
    // 0, shows the mute picture.
    const struct {
        const char *label;
        int max, value;
    } rows[] = {{"Headset", 100, 52}, {"Room", 17, 0}, {"Record", 17, 9}};
    for (const auto &r : rows) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(10, 0, 15, 0);
        row->setSpacing(3);
        auto *l = new QLabel(QString::fromLatin1(r.label));
        l->setFont(arial(16));
        l->setMinimumWidth(66);
        row->addWidget(l);
        // Disabled so it cannot be pressed. The same picture is registered for Disabled mode so it
        // is not greyed.
        auto *mute = new QPushButton;
        mute->setEnabled(false);
        mute->setFlat(true);
        mute->setProperty("unstyled", true);
        QIcon muteIcon;
        for (QIcon::Mode m : {QIcon::Normal, QIcon::Disabled})
            muteIcon.addFile(QStringLiteral(":/res/mute.png"), QSize(), m, QIcon::Off);
        mute->setIcon(muteIcon);
        mute->setIconSize(QSize(26, 21));
        mute->setFixedSize(26, 25);
        // The fixed 26x25 slot holds its space even when the mute picture is hidden, so all three
        // sliders line up.
        auto *muteSlot = new QWidget;
        muteSlot->setFixedSize(26, 25);
        mute->setParent(muteSlot);
        mute->setVisible(r.value == 0);
        row->addWidget(muteSlot);
        row->addSpacing(10);
        auto *s = new QSlider(Qt::Horizontal);
        s->setRange(0, r.max);
        s->setValue(r.value);
        s->setMinimumSize(145, 30);
        s->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        row->addWidget(s);
        v->addLayout(row);
    }
    return menu;
}

// --- Start screen ----------------------------------------------------------

QWidget *startScreen(bool searching)
{
    auto *screen = new QLabel;
    screen->setFixedSize(1024, 768);
    screen->setPixmap(shownPixmap(QStringLiteral(":res/splash.jpg")));
    screen->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    screen->setStyleSheet(QStringLiteral(
        "QPushButton { color: #278cdc; padding-left: 10px; padding-right: 10px; min-width: 70px; height: 35px;"
        " border: none; border-image: none; background: none; }"
        "#teacherFrame { background: rgba(222, 222, 222, 20%); }"
        "#card { background: #dedede; border: 1px solid black; border-radius: 10px; }"
        "#card QPushButton { color: #006dd6; }"));
    // stackTop is 768 - 11 - 420 = 337. Everything below is placed relative to it, so the
    // searching card starts at y 353 and the teacher frame at y 387.
    const int stackTop = 768 - 11 - 420; // the page stack: 420 high at the bottom
    if (searching) {
        auto *card = new QFrame(screen);
        card->setObjectName(QStringLiteral("card"));
        card->setGeometry(235, stackTop + 16, 531, 261);
        auto *dots = new QLabel(QStringLiteral(".  .  ."), card);
        dots->setFont(arial(34, true));
        dots->setGeometry(232, -7, 110, 31);
        auto *text = new QLabel(QStringLiteral(
                                    "Searching for a Teacher Unit...\n\nVerify that the Control Application and "
                                    "Teacher Unit are connected to the same network, a firewall is not blocking "
                                    "network connections, and the Teacher Unit is powered on.\n\nThis screen will "
                                    "update automatically when the Teacher Unit is found."),
                                card);
        text->setFont(arial(16));
        text->setWordWrap(true);
        text->setGeometry(30, 30, 471, 221);
        auto *demo = new QPushButton(QStringLiteral("Demo Mode"), screen);
        demo->setFont(arial(16));
        demo->setGeometry(854, stackTop + 292, 131, 37);
        auto *about = new QPushButton(QStringLiteral("About"), screen);
        about->setFont(arial(16));
        about->setGeometry(10, stackTop + 292, 91, 37);
    } else {
        auto *title = new QLabel(QStringLiteral("Select a teacher to begin."), screen);
        title->setFont(arial(18));
        title->setStyleSheet(QStringLiteral("color: white;"));
        title->setAlignment(Qt::AlignCenter);
        title->setGeometry(11, stackTop + 10, 1002, 30);
        auto *frame = new QFrame(screen);
        frame->setObjectName(QStringLiteral("teacherFrame"));
        frame->setGeometry(20, stackTop + 50, 984, 230);
        const char *names[] = {"Ms. Novak", "Mr. Okafor", "Mrs. Lindqvist", "Mr. Duarte", "Ms. Haddad", "Default"};
        for (int i = 0; i < 6; ++i) {
            auto *b = new QPushButton(QString::fromLatin1(names[i]), frame);
            b->setFont(arial(16));
            // Four buttons per row, 240 pixels apart and 55 pixels between rows. The sixth,
            // "Default", lands at (280, 75) inside the frame.
            b->setGeometry(40 + (i % 4) * 240, 20 + (i / 4) * 55, 200, 45);
        }
        auto *about = new QPushButton(QStringLiteral("About"), screen);
        about->setFont(arial(16));
        about->setGeometry(20, stackTop + 330, 91, 37);
        auto *add = new QPushButton(QStringLiteral("Add a Teacher"), screen);
        add->setFont(arial(16));
        add->setGeometry(840, stackTop + 330, 160, 37);
    }
    return screen;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Registered before any widget loads a ":/res" picture.
    initConsoleResources();
    // Fusion keeps the sheet the same whatever style the platform would use by default.
    app.setStyle(QStringLiteral("fusion"));
    // Output defaults to iconsheet.png when no path is given.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("iconsheet.png");

    QWidget sheet;
    sheet.setAutoFillBackground(true);
    QPalette pal = sheet.palette();
    pal.setColor(QPalette::Window, Qt::white);
    sheet.setPalette(pal);
    auto *v = new QVBoxLayout(&sheet);
    v->setSpacing(6);

    v->addWidget(heading(QStringLiteral("Icons")));
    v->addWidget(new IconTable);

    v->addWidget(heading(QStringLiteral("Title bar (settings closed, open) and footer (music lecture, language "
                                        "practice, music group with All Call)")));
    v->addWidget(titleBar(false));
    v->addWidget(titleBar(true));
    v->addWidget(footer(true, 0, false));
    v->addWidget(footer(false, 1, false));
    v->addWidget(footer(true, 2, true));

    v->addWidget(heading(QStringLiteral("Station boxes: none, listen, talk, omitted, offline; calling, selected, "
                                        "grouped, split; group colours")));
    v->addWidget(roomStrip());

    v->addWidget(heading(QStringLiteral("Class settings and presets; volume menu (unlocked, locked)")));
    auto *row = new QHBoxLayout;
    row->addWidget(settingsCard(), 0, Qt::AlignTop);
    row->addWidget(volumeMenu(false, false), 0, Qt::AlignTop);
    row->addWidget(volumeMenu(true, true), 0, Qt::AlignTop);
    row->addStretch(1);
    v->addLayout(row);

    v->addWidget(heading(QStringLiteral("Start screen (half size): searching, teachers")));
    auto *screens = new QHBoxLayout;
    // Each start screen is shown off-screen so it is laid out and polished, grabbed at full size,
    // and placed on the sheet at half size with smoothing. The screen widget is then deleted and
    // only its picture is kept.
    for (bool searching : {true, false}) {
        QWidget *screen = startScreen(searching);
        screen->setAttribute(Qt::WA_DontShowOnScreen);
        screen->show();
        const QPixmap full = screen->grab();
        auto *half = new QLabel;
        half->setPixmap(full.scaled(full.size() / 2, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        screens->addWidget(half);
        delete screen;
    }
    screens->addStretch(1);
    v->addLayout(screens);
    v->addStretch(1);

    // The sheet is never shown on screen. It is resized to its size hint, and pending events are
    // processed so layout and styling settle before the grab.
    sheet.setAttribute(Qt::WA_DontShowOnScreen);
    sheet.show();
    sheet.resize(sheet.sizeHint());
    QApplication::processEvents();
    const QPixmap pm = sheet.grab();
    // A failed write ends with exit code 1. On success the path and pixel size are printed.
    if (!pm.save(out)) {
        std::fprintf(stderr, "iconsheet: cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s: %dx%d\n", qPrintable(out), pm.width(), pm.height());
    return 0;
}
