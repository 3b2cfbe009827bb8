// The start screen's widget tree: the pages and widget families that other
// code switches and finds by name, the state the constructor leaves, the
// picture frame, and the geometry that keeps the picture centred on black.
#include "app/consoleresources.h"
#include "forms/login/bgframe.h"
#include "forms/login/confirmdatabaserestoreform.h"
#include "forms/login/confirmfactoryresetform.h"
#include "forms/login/loginsplashform.h"
#include "ui_loginsplashform.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QImage>
#include <QInputMethodQueryEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The way the start screen finds its button families: a case-sensitive
// pattern matched anywhere in the name, sorted by name.
QList<QPushButton *> family(QWidget *root, const QString &pattern)
{
    // findChildren with a QRegularExpression matches the pattern anywhere in the name, so
    // "teacherLoginButton_*" (the name, then zero or more underscores) catches every name that
    // contains the stem. The family comes back in Qt's child order, so it is sorted by name
    // afterwards.
    QList<QPushButton *> found = root->findChildren<QPushButton *>(QRegularExpression(pattern));
    // Plain string order gives numeric order only because the suffixes are two-digit and
    // zero-padded: "_09" sorts before "_10", which sorts before "_11".
    std::sort(found.begin(), found.end(), [](QPushButton *a, QPushButton *b) {
        return a->objectName() < b->objectName();
    });
    return found;
}

// Gives a widget's grid cell as (column, row), matching the QPoint(n % 4, row) that the tests
// expect.
QPoint gridCell(QGridLayout *grid, QWidget *w)
{
    // indexOf gives -1 for a widget that is not in this grid, so such a widget comes back as (-1,
    // -1) and fails the comparison instead of reading a bogus cell.
    const int index = grid->indexOf(w);
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    if (index >= 0)
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return QPoint(column, row);
}

} // namespace

class TestLoginSplash : public QObject
{
    Q_OBJECT

private slots:
    // The version has to be set before any LoginSplashForm is built, because namedWidgets expects
    // the version label to read "Welko Version: 106".
    void initTestCase()
    {
        initConsoleResources();
        QCoreApplication::setApplicationVersion(QStringLiteral("106"));
    }

    // Other code switches pages by pointer and by index, so both the order of the six pages and
    // the page the constructor makes current (the search page) are checked here.
    void sixPagesInOrder()
    {
        LoginSplashForm splash;
        QStackedWidget *stack = splash.ui->stackedWidget;
        const QStringList pages{"connectPage", "logoutOtherTeacherPage", "teacherPage",
                                "classPage",   "aboutPage",              "licensePage"};
        QCOMPARE(stack->count(), pages.size());
        for (int i = 0; i < pages.size(); ++i)
            QCOMPARE(stack->widget(i)->objectName(), pages[i]);
        QCOMPARE(stack->currentWidget(), splash.ui->connectPage);
    }

    void buttonFamilies_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("page");
        // The teacher family has 16 buttons and the class family has 8. The count column also
        // tells the two grid layouts apart further down.
        QTest::newRow("teachers") << "teacherLoginButton_*" << "teacherLoginButton_" << 16
                                  << "teacherFrame";
        QTest::newRow("classes") << "classLoginButton_*" << "classLoginButton_" << 8
                                 << "classFrame";
    }
    void buttonFamilies()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, stem);
        QFETCH(int, count);
        QFETCH(QString, page);
        LoginSplashForm splash;
        const QList<QPushButton *> buttons = family(&splash, pattern);
        // Checking the count first keeps the loop below from indexing past the end of a short
        // family.
        QCOMPARE(buttons.size(), count);
        auto *frame = splash.findChild<QFrame *>(page);
        QVERIFY(frame);
        auto *grid = qobject_cast<QGridLayout *>(frame->layout());
        QVERIFY(grid);
        for (int n = 0; n < count; ++n) {
            QPushButton *b = buttons[n];
            // The sorted position must match the number in the name: for example, n = 7 gives
            // "teacherLoginButton_07".
            QCOMPARE(b->objectName(), stem + QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')));
            QCOMPARE(b->parentWidget(), frame);
            QCOMPARE(b->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
            // The width may grow from 90 to 220 px with the text, while the height stays fixed at
            // 45. teacherButtonWidthFollowsText checks both ends of that range.
            QCOMPARE(b->minimumSize(), QSize(90, 45));
            QCOMPARE(b->maximumSize(), QSize(220, 45));
            QCOMPARE(b->font().family(), QStringLiteral("Arial"));
            QCOMPARE(b->font().pointSize(), 16);
            // Reading order, four to a row; the teacher grid leaves rows 0,
            // 1 and 5 empty.
            const int row = count == 16 ? QVector<int>{2, 3, 4, 6}[n / 4] : n / 4;
            // Worked cells: teacher n = 9 gives n / 4 = 2, which maps to row 4, column 1. Class n
            // = 5 lands in row 1, column 1.
            QCOMPARE(gridCell(grid, b), QPoint(n % 4, row));
        }
    }

    void namedWidgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("text");
        // A null string skips the text check. This is unlike the QStringLiteral("") given to
        // firmwareUpdateLabel, which is empty but not null, so that label's text is checked to be
        // empty.
        const QString any; // null: text not checked
        auto row = [](const char *name, const char *cls, const QString &text) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << text;
        };
        row("outerFrame", "BGFrame", any);
        row("demoModeButton", "QPushButton", "Demo Mode");
        row("aboutButton2", "QPushButton", "About");
        row("aboutButton", "QPushButton", "About");
        row("dotsLabel", "QLabel", any);
        row("logoutOtherTeacherButton", "QPushButton", "Logout Other Teacher");
        row("label_2", "QLabel", "Select a teacher to begin.");
        row("exitDemoModeButton", "QPushButton", "Exit Demo Mode");
        row("addTeacherButton", "QPushButton", "Add a Teacher");
        row("selectClassLabel", "QLabel", any);
        row("addFirstClassButton", "QPushButton", "Add a Class");
        row("addClassButton", "QPushButton", "Add a Class");
        row("backButton", "QPushButton", "Back to Teachers");
        row("aboutDoneButton", "QPushButton", "Done");
        row("licenseDoneButton", "QPushButton", "Done");
        row("welkoVersionLabel", "QLabel", "Welko Version: 106");
        row("firmwareVersionLabel", "QLabel", "Firmware Version: 0.0.0.0");
        row("firmwareUpdateLabel", "QLabel", QStringLiteral(""));
        row("firmwareUpdateButton", "QPushButton", "Perform Firmware Update");
        row("firmwareUpdateProgressBar", "QProgressBar", any);
        row("systemBackupButton", "QPushButton", "Database Backup");
        row("systemRestoreButton", "QPushButton", "Database Restore");
        row("factoryResetButton", "QPushButton", "Factory Reset");
        row("updateNotifyButton", "QPushButton", "Get notified about updates");
        row("privacyPolicyButton", "QPushButton", "Privacy Policy");
        row("licenseButton", "QPushButton", "Acknowledgments");
        row("licenseTextEdit", "QPlainTextEdit", any);
    }
    void namedWidgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, text);
        LoginSplashForm splash;
        // The start screen's own tree, not the trees of the dialogs it owns.
        QList<QWidget *> found;
        // Every widget with this name anywhere under the start screen is collected. The dialogs
        // that the start screen owns reuse some names, such as factoryResetButton inside the reset
        // confirmation.
        for (QWidget *w : splash.findChildren<QWidget *>(name)) {
            const QWidget *dialog = w;
            // The walk climbs to the ancestor that is a direct child of the start screen. A widget
            // that is itself a direct child stops at itself.
            while (dialog && dialog->parentWidget() != &splash)
                dialog = dialog->parentWidget();
            if (dialog != splash.factoryResetDialog && dialog != splash.restoreDialog)
                found << w;
        }
        // The name must be unique within the start screen's own tree, or a findChild by name could
        // reach the wrong widget.
        QCOMPARE(found.size(), 1);
        // className() gives the exact class. A subclass would fail, which is why the picture frame
        // is listed as BGFrame.
        QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()), className);
        if (text.isNull())
            return;
        // The text is compared only for buttons and labels.
        if (auto *b = qobject_cast<QPushButton *>(found.first()))
            QCOMPARE(b->text(), text);
        else if (auto *l = qobject_cast<QLabel *>(found.first()))
            QCOMPARE(l->text(), text);
    }

    void constructorLeavesUpdateOfferAndDemoExitHidden()
    {
        LoginSplashForm splash;
        QVERIFY(splash.ui->firmwareUpdateButton->isHidden());
        QVERIFY(splash.ui->firmwareUpdateProgressBar->isHidden());
        QVERIFY(splash.ui->exitDemoModeButton->isHidden());
        QVERIFY(!splash.ui->demoModeButton->isHidden());
        QCOMPARE(splash.ui->firmwareUpdateProgressBar->value(), 0);
        // Its own confirmations are made hidden; the MAC address dialog only
        // in the factory mode.
        QVERIFY(splash.factoryResetDialog);
        QVERIFY(splash.restoreDialog);
        // Both confirmations are parented to the start screen itself. namedWidgets relies on this
        // when it walks up to a direct child to leave their trees out.
        QCOMPARE(splash.factoryResetDialog->parentWidget(), &splash);
        QCOMPARE(splash.restoreDialog->parentWidget(), &splash);
        QVERIFY(splash.factoryResetDialog->isHidden());
        QVERIFY(splash.restoreDialog->isHidden());
        QVERIFY(!splash.macAddressDialog);
    }

    void licenceTextIsShownReadOnly()
    {
        LoginSplashForm splash;
        QPlainTextEdit *edit = splash.ui->licenseTextEdit;
        QVERIFY(edit->toPlainText().contains(QLatin1String("GNU LESSER GENERAL PUBLIC LICENSE")));
        QVERIFY(edit->toPlainText().contains(QLatin1String("Version 2.1")));
        // The cursor at position 0 means the text is shown from its start, not scrolled to the
        // end.
        QCOMPARE(edit->textCursor().position(), 0);
        QVERIFY(edit->isReadOnly());
        QCOMPARE(edit->textInteractionFlags(), Qt::NoTextInteraction);
        QCOMPARE(edit->focusPolicy(), Qt::ClickFocus);

        // No input method may attach to it.
        QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImHints);
        // sendEvent delivers the query synchronously, so the answers can be read on the next
        // lines.
        QCoreApplication::sendEvent(edit, &query);
        // An invalid QVariant means the edit left the property unanswered, rather than answering
        // false.
        QVERIFY(!query.value(Qt::ImEnabled).isValid());
        QVERIFY(!query.value(Qt::ImHints).isValid());
    }

    // Empty, one, two, three groups of ".  ", then empty again, every 500 ms.
    void searchDotsCycle()
    {
        LoginSplashForm splash;
        QLabel *dots = splash.ui->dotsLabel;
        const QString group = QStringLiteral(".  ");
        // The first wait is longer because the cycle can start at any phase and may need up to
        // four ticks to come round to empty. Each later wait of 1000 ms covers a single 500 ms
        // tick.
        QTRY_COMPARE_WITH_TIMEOUT(dots->text(), QString(), 1500);
        QTRY_COMPARE_WITH_TIMEOUT(dots->text(), group, 1000);
        // group.repeated(2) is ".  .  ", six characters.
        QTRY_COMPARE_WITH_TIMEOUT(dots->text(), group.repeated(2), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(dots->text(), group.repeated(3), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(dots->text(), QString(), 1000);
    }

    // The picture and its pages stay 1024 x 768 and centred, with black
    // around them; the page stack is 420 px high at the picture's bottom.
    void pictureStaysCentred_data()
    {
        QTest::addColumn<QSize>("formSize");
        QTest::newRow("design size") << QSize(1024, 768);
        QTest::newRow("larger window") << QSize(1300, 900);
    }
    void pictureStaysCentred()
    {
        QFETCH(QSize, formSize);
        LoginSplashForm splash;
        splash.resize(formSize);
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        // outerFrame's top-left is mapped into the start screen's coordinates. Otherwise its
        // position would be relative to its own parent.
        const QRect picture(splash.ui->outerFrame->mapTo(&splash, QPoint(0, 0)),
                            splash.ui->outerFrame->size());
        QCOMPARE(picture.size(), QSize(1024, 768));
        // For a 1300 x 900 window, the picture's top-left must be at (138, 66): half of the 276
        // and 132 spare pixels.
        QCOMPARE(picture.center(), QRect(QPoint(0, 0), formSize).center());

        QStackedWidget *stack = splash.ui->stackedWidget;
        for (int i = 0; i < stack->count(); ++i) {
            stack->setCurrentIndex(i);
            // Lets the layout settle after the page switch before the height is measured.
            QCoreApplication::processEvents();
            QCOMPARE(stack->height(), 420);
            // QRect::bottom() is top + height - 1, so the extra - 1 leaves the count of pixel rows
            // below the stack.
            const int gap = splash.ui->outerFrame->height() - stack->geometry().bottom() - 1;
            QCOMPARE(gap, splash.ui->verticalLayout_3->contentsMargins().bottom());
        }
        // Only a larger window has a border around the picture to sample.
        if (formSize.width() > 1024) {
            const QImage shot = splash.grab().toImage();
            // The alpha byte is masked off so that only RGB is compared with black. Points 5 px in
            // from two opposite corners lie outside the centred picture.
            QCOMPARE(shot.pixel(5, 5) & 0xffffff, 0u);
            QCOMPARE(shot.pixel(formSize.width() - 5, formSize.height() - 5) & 0xffffff, 0u);
        }
    }

    // A long name is cut at 220 px; a short one still gets 90 px.
    void teacherButtonWidthFollowsText()
    {
        LoginSplashForm splash;
        splash.ui->stackedWidget->setCurrentWidget(splash.ui->teacherPage);
        splash.ui->teacherLoginButton_00->setText(
            QStringLiteral("Alexandra Featherstonehaugh-Smythe of the Upper School"));
        splash.ui->teacherLoginButton_01->setText(QStringLiteral("Li"));
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        // The long name must be cut at the 220 px maximum, and "Li" must still be held at the 90
        // px minimum.
        QCOMPARE(splash.ui->teacherLoginButton_00->size(), QSize(220, 45));
        QCOMPARE(splash.ui->teacherLoginButton_01->size(), QSize(90, 45));
    }

    // The start screen shows the carried splash picture at the frame's
    // top-left corner.
    void startScreenShowsSplashPicture()
    {
        const QImage splashPicture(QStringLiteral(":/res/splash.jpg"));
        // The resource is checked at 1024 x 768 so that pixel positions can be compared one to one
        // with the grab below.
        QCOMPARE(splashPicture.size(), QSize(1024, 768));
        LoginSplashForm splash;
        QCOMPARE(splash.ui->outerFrame->property("retinaPixmapRes").toString(),
                 QStringLiteral(":res/splash.jpg"));
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        const QImage shot = splash.ui->outerFrame->grab().toImage();
        // Matching pixels at the corners and near the top edge show the picture drawn unscaled
        // from the frame's top-left corner. Masking to RGB ignores alpha.
        for (const QPoint p : {QPoint(0, 0), QPoint(1023, 0), QPoint(512, 40), QPoint(0, 767)})
            QCOMPARE(shot.pixel(p) & 0xffffff, splashPicture.pixel(p) & 0xffffff);
    }

    // Without a picture the frame stays plain and tries again on each paint;
    // once loaded, the picture is kept.
    void pictureFrameLoadsOnceItCan()
    {
        QTemporaryDir dir;
        // The directory and the file in it are removed when dir goes out of scope.
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("picture.png"));
        const QColor plain(1, 2, 3), first(10, 200, 30), second(200, 10, 30);

        BGFrame frame;
        frame.resize(64, 48);
        QPalette palette = frame.palette();
        palette.setColor(QPalette::Window, plain);
        frame.setPalette(palette);
        auto colourAt = [&frame](int x, int y) {
            return QColor(frame.grab().toImage().pixel(x, y));
        };

        // With no picture property set, the frame paints only its palette's window colour.
        QCOMPARE(colourAt(3, 3), plain);
        frame.setProperty("retinaPixmapRes", file);
        // The property points at a file that does not exist yet, so the grab must still show
        // plain.
        QCOMPARE(colourAt(3, 3), plain); // not there yet

        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(first);
        QVERIFY(picture.save(file));
        // The file now exists, so the next paint loads it. No new setProperty call is needed.
        QCOMPARE(colourAt(3, 3), first);
        // The far corner shows the picture too, so it covers the whole 64 x 48 frame.
        QCOMPARE(colourAt(60, 45), first);

        picture.fill(second);
        QVERIFY(picture.save(file));
        // The file on disk is now the second colour, but the frame keeps the image it already
        // loaded instead of reading the file again on each paint.
        QCOMPARE(colourAt(3, 3), first);
    }
};

// QTEST_MAIN supplies main() and the application object, and runs the private slots in order.
// Including the .moc file is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestLoginSplash)
#include "tst_forms_loginsplash.moc"
