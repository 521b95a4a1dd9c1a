// The skinned frame: twips conversion, the main window's frame layout, the
// title-bar items and dragging a frameless window.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include "ui/SkinFrame.h"
#include "ui/SkinWidgets.h"
#include "ui/Twips.h"
#include "ui/WindowDrag.h"

using namespace qk::ui;

// Qt Test runs each private slot as one test function, and a slot ending in _data supplies the
// rows for the slot of the same name.
class FrameTest : public QObject {
    Q_OBJECT
private slots:
    void twipsToPixelsRoundsEdges();
    void layoutOfTheDesignSize();
    void layoutTooSmallKeepsSizesAtZero();
    void frameItemsArePlacedInPixels();
    void frameFollowsResize();
    void titleBarItemsSignal();
    void leftButtonDragMovesTheWindow_data();
    void leftButtonDragMovesTheWindow();
};

void FrameTest::twipsToPixelsRoundsEdges() {
    // Fifteen twips make one pixel, rounded to the nearest: 7/15 = 0.47 gives 0, 8/15 = 0.53 gives
    // 1, and the design width 11970 gives 798.
    QCOMPARE(twipsToPixels(15), 1);
    QCOMPARE(twipsToPixels(7), 0);
    QCOMPARE(twipsToPixels(8), 1);
    QCOMPARE(twipsToPixels(11970), 798);
    // Edges are rounded, not sizes: 11055..11415 twips is 737..761 pixels.
    QCOMPARE(twipsRect(11055, 120, 360, 240), QRect(737, 8, 24, 16));
    // Rounding the 100-twip width alone would give 7, so this checks that each edge is converted
    // on its own.
    QCOMPARE(twipsRect(100, 0, 100, 15).width(), 6);  // 7 (6.67) .. 13 (13.33)
}

void FrameTest::layoutOfTheDesignSize() {
    const int W = SkinFrame::kDesignWidthTwips, H = SkinFrame::kDesignHeightTwips;
    // Layout is done in twips. The corners are 105 wide, the top ones 375 tall as the title bar
    // and the bottom ones 105. The edges fill the rest, so the top edge is W - 210 wide and the
    // side edges H - 480 tall.
    const FrameLayout f = layoutFrame(W, H);
    QCOMPARE(f.topLeft, QRect(0, 0, 105, 375));
    QCOMPARE(f.topRight, QRect(W - 105, 0, 105, 375));
    QCOMPARE(f.bottomLeft, QRect(0, H - 105, 105, 105));
    QCOMPARE(f.bottomRight, QRect(W - 105, H - 105, 105, 105));
    QCOMPARE(f.top, QRect(105, 0, W - 210, 375));
    QCOMPARE(f.bottom, QRect(105, H - 105, W - 210, 105));
    QCOMPARE(f.left, QRect(0, 375, 105, H - 480));
    QCOMPARE(f.right, QRect(W - 105, 375, 105, H - 480));
    // The exit item ends at 11615 + 255 = 11870, 100 twips short of the design width.
    QCOMPARE(f.exit, QRect(11615, 80, 255, 270));
    QCOMPARE(f.about.x(), 11055);
    QCOMPARE(f.about.width(), 360);
    QCOMPARE(f.about.y(), 120);
}

void FrameTest::layoutTooSmallKeepsSizesAtZero() {
    // 150 twips is narrower than the two 105-twip corners (210), and 300 is shorter than 375 +
    // 105, so the edge sizes would go negative. The zeros expected below show that they are
    // clamped instead.
    const FrameLayout f = layoutFrame(150, 300);
    QCOMPARE(f.top.width(), 0);
    QCOMPARE(f.left.height(), 0);
    QCOMPARE(f.bottomRight.topLeft(), QPoint(45, 195));  // later steps still run
}

// Searches every descendant of the window by object name and returns null when there is none, so
// the QVERIFY2 below can report the missing name.
static QWidget* child(QWidget& window, const char* name) {
    return window.findChild<QWidget*>(QString::fromLatin1(name));
}

void FrameTest::frameItemsArePlacedInPixels() {
    QWidget window;
    SkinFrame frame(&window);
    // At the design size of 798 by 507 pixels (11970 and 7605 twips over 15), the frame must match
    // layoutFrame(11970, 7605) converted to pixels.
    window.resize(SkinFrame::designSize());
    window.show();
    QCOMPARE(SkinFrame::designSize(), QSize(798, 507));
    // Building a SkinFrame on a window is expected to turn on the frameless hint of that window.
    QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));

    const FrameLayout f = layoutFrame(11970, 7605);
    const std::pair<const char*, QRect> expected[] = {
        {"impTopLeft", f.topLeft},   {"imgTop", f.top},
        {"imgTopRight", f.topRight}, {"imgLeft", f.left},
        {"imgRight", f.right},       {"imgBottomLeft", f.bottomLeft},
        {"imgBottom", f.bottom},     {"imgBottomRight", f.bottomRight},
        {"imgExit", f.exit},         {"labAbout", f.about},
    };
    for (const auto& [name, twips] : expected) {
        QVERIFY2(child(window, name), name);
        // Each item's pixel geometry must equal its twips rectangle converted with edge rounding,
        // not its design rectangle scaled as a whole.
        QCOMPARE(child(window, name)->geometry(), twipsToPixels(twips));
    }
    QCOMPARE(child(window, "imgTop")->width(), 784);    // (11970 - 210) / 15
    QCOMPARE(child(window, "imgLeft")->height(), 475);  // (7605 - 480) / 15
    QCOMPARE(child(window, "imgExit")->toolTip(), QStringLiteral("关闭"));
    QCOMPARE(frame.aboutLabel()->text(), QStringLiteral("关于"));
    frame.setCaption(QStringLiteral("清库助手"));
    QCOMPARE(frame.captionLabel()->objectName(), QStringLiteral("labCaption"));
    // The caption's y of 8 pixels is the same 120 twips that the about label uses.
    QCOMPARE(frame.captionLabel()->pos(), QPoint(16, 8));
    QCOMPARE(frame.captionLabel()->text(), QStringLiteral("清库助手"));
}

void FrameTest::frameFollowsResize() {
    QWidget window;
    SkinFrame frame(&window);
    window.resize(SkinFrame::designSize());
    window.show();
    // After the resize, the corners keep their 7-pixel (105-twip) size and the edges stretch. The
    // bottom edge becomes 900 - 14 = 886 wide at y 600 - 7, and the right edge loses 32 pixels,
    // which is 480 twips.
    window.resize(900, 600);
    QCOMPARE(child(window, "imgTopRight")->x(), 900 - 7);
    QCOMPARE(child(window, "imgBottom")->geometry(), QRect(7, 593, 886, 7));
    QCOMPARE(child(window, "imgRight")->height(), 600 - 32);
}

void FrameTest::titleBarItemsSignal() {
    QWidget window;
    SkinFrame frame(&window);
    window.resize(SkinFrame::designSize());
    window.show();
    // Simulated clicks need a mapped window, and the position check at the end needs a real window
    // position.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy exitSpy(&frame, &SkinFrame::exitClicked);
    QSignalSpy aboutSpy(&frame, &SkinFrame::aboutClicked);
    const QPoint before = window.pos();
    QTest::mouseClick(frame.exitPicture(), Qt::LeftButton);
    QTest::mouseClick(frame.aboutLabel(), Qt::LeftButton);
    // A right click on the about label must not emit aboutClicked, and clicking the title-bar
    // items must not drag the window.
    QTest::mouseClick(frame.aboutLabel(), Qt::RightButton);
    QCOMPARE(exitSpy.count(), 1);
    QCOMPARE(aboutSpy.count(), 1);
    QCOMPARE(window.pos(), before);
}

void FrameTest::leftButtonDragMovesTheWindow_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("pressOn");  // empty: the window's free surface
    QTest::addColumn<bool>("moves");
    QTest::newRow("left on surface") << int(Qt::LeftButton) << QString() << true;
    QTest::newRow("left on title bar image")
        << int(Qt::LeftButton) << QStringLiteral("imgTop") << true;
    QTest::newRow("right on surface") << int(Qt::RightButton) << QString() << false;
    QTest::newRow("left on a child control")
        << int(Qt::LeftButton) << QStringLiteral("labAbout") << false;
    QTest::newRow("left on a text box") << int(Qt::LeftButton) << QStringLiteral("txtBox") << false;
}

void FrameTest::leftButtonDragMovesTheWindow() {
    QFETCH(int, button);
    QFETCH(QString, pressOn);
    QFETCH(bool, moves);
    QWidget window;
    SkinFrame frame(&window);
    auto* box = new QLineEdit(&window);
    box->setObjectName(QStringLiteral("txtBox"));
    box->setGeometry(100, 200, 120, 22);
    window.resize(SkinFrame::designSize());
    window.move(50, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // (300, 300) is taken as free surface of the window. Otherwise the press lands on the centre
    // of the named child's geometry, used as window coordinates.
    QPoint start(300, 300);
    if (!pressOn.isEmpty()) start = window.findChild<QWidget*>(pressOn)->geometry().center();
    const Qt::MouseButton pressed = Qt::MouseButton(button);
    const QPoint before = window.pos();
    // Press, move and release all go to the window. Only a left press on the surface or on the top
    // image should move the window by the same (40, 25) offset.
    QTest::mousePress(&window, pressed, {}, start);
    QTest::mouseMove(&window, start + QPoint(40, 25));
    QTest::mouseRelease(&window, pressed, {}, start + QPoint(40, 25));
    QCOMPARE(window.pos(), moves ? before + QPoint(40, 25) : before);
    // After the release, moving the mouse no longer moves the window.
    QTest::mouseMove(&window, start + QPoint(90, 90));
    QCOMPARE(window.pos(), moves ? before + QPoint(40, 25) : before);
}

// QTEST_MAIN provides main(), which creates the application and runs the slots. The moc include is
// needed because a Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(FrameTest)
#include "FrameTest.moc"
