// The message dialog: kinds, buttons, results and the values kept between calls.
#include <QFontInfo>
#include <QtTest>

#include "MessageDriver.h"
#include "ui/frmMsg.h"

using qk::test::ShownMessage;
using qk::test::whenMessageOpen;
using qk::ui::frmMsg;

namespace {

// The dialog through the numbers of its contract (kinds 1 to 4, 0 keeps the previous
// one, answers -1, 0 and 1), so that the tables below state them as they are.
int ShowMsg(int kind = 0, const QString& text = {}) {
    // Converts the kind to MsgKind and the answer back to int, so the rows can compare against -1,
    // 0 and 1; calling ShowMsg() with no arguments passes kind 0 and empty text.
    return static_cast<int>(qk::ui::ShowMsg(static_cast<qk::MsgKind>(kind), text));
}

}  // namespace

// QtTest runs these slots in declaration order against the one shared dialog instance, so the
// kind, text and focus left by one test are what the next one starts from.
class MsgTest : public QObject {
    Q_OBJECT
private slots:
    // Must run first: the dialog's text is still empty.
    void firstCallWithoutTextShowsPlaceholder();
    void kindsShowTheirPictureAndButtons_data();
    void kindsShowTheirPictureAndButtons();
    void zeroKindAndEmptyTextReuseThePreviousOnes();
    void callWhileOpenReturnsZeroAndUpdatesTheDialog();
    void questionsOpenOnNoAndEnterPressesTheFocusedButton_data();
    void questionsOpenOnNoAndEnterPressesTheFocusedButton();
    void leftButtonDragMovesTheOpenDialog();
    void controlsAndTexts();
};

void MsgTest::firstCallWithoutTextShowsPlaceholder() {
    ShownMessage shown;
    // The driver is armed before the call because ShowMsg blocks in the dialog's own loop until it
    // closes.
    whenMessageOpen(&shown, QStringLiteral("cmdConfirm"));
    // Kind 1 with no text, answered with 确定: -1.
    QCOMPARE(ShowMsg(1), -1);
    QVERIFY(shown.seen);
    // The placeholder is shown and also kept as the dialog's text afterwards.
    QCOMPARE(shown.text, QStringLiteral("消息为空"));
    QCOMPARE(frmMsg::instance().text(), QStringLiteral("消息为空"));
}

void MsgTest::kindsShowTheirPictureAndButtons_data() {
    // Columns: the kind, the control to click, the visible items in captureMessage's fixed order,
    // and the expected answer.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("press");
    QTest::addColumn<QStringList>("visible");
    QTest::addColumn<int>("result");
    const QStringList question{"picQuery", "cmdYes", "cmdNo"};
    // 确定 answers -1, while closing through picExit answers 0 for every kind.
    QTest::newRow("notice confirm")
        << 1 << "cmdConfirm" << QStringList{"picWarm", "cmdConfirm"} << -1;
    QTest::newRow("notice close") << 1 << "picExit" << QStringList{"picWarm", "cmdConfirm"} << 0;
    // 是 answers 1, and 否 or closing answers 0.
    QTest::newRow("question yes") << 2 << "cmdYes" << question << 1;
    QTest::newRow("question no") << 2 << "cmdNo" << question << 0;
    QTest::newRow("question close") << 2 << "picExit" << question << 0;
    // Kind 3 has the same buttons as a question but shows the picWarm picture.
    QTest::newRow("warning yes") << 3 << "cmdYes" << QStringList{"picWarm", "cmdYes", "cmdNo"} << 1;
    QTest::newRow("error confirm")
        << 4 << "cmdConfirm" << QStringList{"picError", "cmdConfirm"} << -1;
    // An unknown kind shows no listed picture or button; picExit is not in captureMessage's list,
    // yet it still closes the dialog with 0.
    QTest::newRow("unknown kind") << 7 << "picExit" << QStringList{} << 0;
}

void MsgTest::kindsShowTheirPictureAndButtons() {
    QFETCH(int, kind);
    QFETCH(QString, press);
    QFETCH(QStringList, visible);
    QFETCH(int, result);
    // The text differs in every row, so each row checks its own text and not one left from the
    // previous row.
    const QString text = QStringLiteral("消息 %1 %2").arg(kind).arg(press);
    ShownMessage shown;
    whenMessageOpen(&shown, press);
    QCOMPARE(ShowMsg(kind, text), result);
    QVERIFY(shown.seen);
    QCOMPARE(shown.text, text);
    QCOMPARE(shown.visibleItems, visible);
    // The answer and the kind stay readable after the dialog closes, an unknown kind such as 7
    // included.
    QCOMPARE(static_cast<int>(frmMsg::instance().result()), result);
    QCOMPARE(static_cast<int>(frmMsg::instance().kind()), kind);
    QVERIFY(!frmMsg::instance().isVisible());
}

void MsgTest::zeroKindAndEmptyTextReuseThePreviousOnes() {
    const QString question = QStringLiteral("重要提示:数据库删除后将不可恢复，确认操作吗？");
    ShownMessage first, again, otherKind;
    whenMessageOpen(&first, QStringLiteral("cmdNo"));
    // Question answered 否: 0.
    QCOMPARE(ShowMsg(2, question), 0);

    whenMessageOpen(&again, QStringLiteral("cmdYes"));
    // With no arguments, both kind 2 and the question text are reused; 是 gives 1.
    QCOMPARE(ShowMsg(), 1);
    QCOMPARE(again.text, question);
    QCOMPARE(again.visibleItems, (QStringList{"picQuery", "cmdYes", "cmdNo"}));

    whenMessageOpen(&otherKind, QStringLiteral("cmdConfirm"));
    // Only the kind changes: kind 4 with empty text keeps the question text.
    QCOMPARE(ShowMsg(4), -1);
    QCOMPARE(otherKind.text, question);
    QCOMPARE(otherKind.visibleItems, (QStringList{"picError", "cmdConfirm"}));
}

void MsgTest::callWhileOpenReturnsZeroAndUpdatesTheDialog() {
    int innerResult = 99;
    ShownMessage outer, afterInner;
    // Runs while the outer question is open: the inner call returns 0 at once, without a second
    // modal loop, and turns the open dialog into kind 4 with the new text.
    whenMessageOpen(&outer, QStringLiteral("cmdConfirm"), [&](frmMsg& dialog) {
        innerResult = ShowMsg(4, QStringLiteral("已成功删除！"));
        afterInner = qk::test::captureMessage(dialog);
    });
    // The outer call answers -1 because 确定, shown only after the inner call, is what the driver
    // clicks.
    QCOMPARE(ShowMsg(2, QStringLiteral("问题")), -1);
    // Captured before extra runs, so it still shows the question.
    QCOMPARE(outer.visibleItems, (QStringList{"picQuery", "cmdYes", "cmdNo"}));
    QCOMPARE(innerResult, 0);
    QCOMPARE(afterInner.text, QStringLiteral("已成功删除！"));
    QCOMPARE(afterInner.visibleItems, (QStringList{"picError", "cmdConfirm"}));
}

void MsgTest::questionsOpenOnNoAndEnterPressesTheFocusedButton_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("opensOn");
    // Rows run in order, so each row starts with the focus left by the row before it.
    QTest::addColumn<QString>("moveTo");  // empty: Enter where the dialog opened
    QTest::addColumn<int>("result");
    QTest::newRow("question, Enter on 否") << 2 << "cmdNo"
                                           << "" << 0;
    // Moving to 是 and pressing Enter answers 1, and leaves the focus on 是 for the next row.
    QTest::newRow("question, moved to 是") << 2 << "cmdNo"
                                           << "cmdYes" << 1;
    // The previous showing left the focus on 是: a new question opens on 否 again.
    QTest::newRow("warning after 是") << 3 << "cmdNo"
                                      << "" << 0;
    QTest::newRow("question again after 是") << 2 << "cmdNo"
                                             << "cmdYes" << 1;
    QTest::newRow("question after 是, Enter") << 2 << "cmdNo"
                                              << "" << 0;
    // Notices and errors open on 确定, so Enter answers -1.
    QTest::newRow("notice") << 1 << "cmdConfirm"
                            << "" << -1;
    QTest::newRow("error") << 4 << "cmdConfirm"
                           << "" << -1;
}

void MsgTest::questionsOpenOnNoAndEnterPressesTheFocusedButton() {
    QFETCH(int, kind);
    QFETCH(QString, opensOn);
    QFETCH(QString, moveTo);
    QFETCH(int, result);
    QString focusAtOpen;
    ShownMessage shown;
    // No child is named "none", so the driver falls back to close(); the rows with 1 and -1 show
    // that the Enter press decides the answer.
    whenMessageOpen(&shown, QStringLiteral("none"), [&](frmMsg& dialog) {
        // Recorded before any focus move.
        focusAtOpen = dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString();
        if (!moveTo.isEmpty()) dialog.findChild<QWidget*>(moveTo)->setFocus();
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    });
    QCOMPARE(ShowMsg(kind, QStringLiteral("回车")), result);
    QCOMPARE(focusAtOpen, opensOn);
}

void MsgTest::leftButtonDragMovesTheOpenDialog() {
    QPoint before, after;
    ShownMessage shown;
    whenMessageOpen(&shown, QStringLiteral("cmdConfirm"), [&](frmMsg& dialog) {
        before = dialog.pos();
        // The grip is 8 pixels in from the bottom-left corner. A press, move and release there
        // drags the frameless dialog by the same offset.
        const QPoint grip(8, dialog.height() - 8);
        QTest::mousePress(&dialog, Qt::LeftButton, {}, grip);
        QTest::mouseMove(&dialog, grip + QPoint(-20, 15));
        QTest::mouseRelease(&dialog, Qt::LeftButton, {}, grip + QPoint(-20, 15));
        after = dialog.pos();
    });
    QCOMPARE(ShowMsg(1, QStringLiteral("拖动")), -1);
    // The dialog moves by exactly the mouse offset, (-20, 15).
    QCOMPARE(after, before + QPoint(-20, 15));
}

void MsgTest::controlsAndTexts() {
    frmMsg& dialog = frmMsg::instance();
    QCOMPARE(dialog.objectName(), QStringLiteral("frmMsg"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("提示"));
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(dialog.findChild<QLabel*>("labHint")->text(), QStringLiteral("提示"));
    auto* yes = dialog.findChild<QAbstractButton*>("cmdYes");
    auto* confirm = dialog.findChild<QAbstractButton*>("cmdConfirm");
    auto* no = dialog.findChild<QAbstractButton*>("cmdNo");
    QCOMPARE(yes->toolTip(), QStringLiteral("是"));
    QCOMPARE(confirm->toolTip(), QStringLiteral("确定"));
    QCOMPARE(no->toolTip(), QStringLiteral("否"));
    QCOMPARE(yes->y(), confirm->y());
    QCOMPARE(confirm->y(), no->y());
    // On one row from left to right, without overlap: 是, 确定, 否.
    QVERIFY(yes->x() + yes->width() <= confirm->x());
    QVERIFY(confirm->x() + confirm->width() <= no->x());
    QVERIFY(dialog.findChild<QAbstractButton*>("picExit"));

    // Font size and colour are taken from the window once and then kept.
    QCOMPARE(dialog.fontSize(), qint16(qRound(QFontInfo(dialog.font()).pointSizeF())));
    // The font size is rounded from the font's point size and must be positive.
    QVERIFY(dialog.fontSize() > 0);
    // The text colour is the window text colour, packed as RGBA into a quint32.
    QCOMPARE(dialog.textColour(), quint32(dialog.palette().color(QPalette::WindowText).rgba()));
    auto* message = dialog.findChild<QPlainTextEdit*>("txtMessage");
    // The message box uses the stored size and is read-only.
    QCOMPARE(message->font().pointSize(), int(dialog.fontSize()));
    QVERIFY(message->isReadOnly());
}

QTEST_MAIN(MsgTest)
#include "MsgTest.moc"
