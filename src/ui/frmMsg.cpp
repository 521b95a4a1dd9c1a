/*
 * One modal message dialog is built on first use and reused for every message. ShowMsg stores the
 * kind and text, prepareWindow resets the answer and hides every sign and button, and
 * showKindItems reveals the ones that kind needs. exec then runs until a button's closeWith or
 * another close ends it. Kind and text persist between calls, so MsgKind::Keep or an empty message
 * reuses the last ones. Font size and text colour come from the dialog's own font and palette the
 * first time they are needed.
 */
#include "ui/frmMsg.h"

#include "ui/SkinDialog.h"
#include "ui/SkinPictures.h"
#include "ui/SkinWidgets.h"
#include "ui/Twips.h"
#include "ui/WindowDrag.h"

#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>

namespace qk::ui {
namespace {

// Layout values are in twips; twipsRect and twipsToPixels turn them into pixels.
constexpr int kWidth = 5400, kHeight = 2700, kTitleHeight = 375;
constexpr int kButtonTop = 2070, kButtonWidth = 975, kButtonHeight = 375;
constexpr int kSignLeft = 300, kSignTop = 900, kSignSide = 480;

// All three sign pictures share this square, but prepareWindow hides them all and showKindItems
// shows at most one.
QLabel* signPicture(QWidget* parent, const char* name, const QString& meaning,
                    const QPixmap& picture) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAccessibleName(meaning);
    label->setGeometry(twipsRect(kSignLeft, kSignTop, kSignSide, kSignSide));
    label->setPixmap(picture);
    label->setScaledContents(true);
    return label;
}

}  // namespace

// A QPointer becomes null when the dialog it points to is destroyed, so instance() then builds a
// new one.
QPointer<frmMsg> frmMsg::instance_;

frmMsg& frmMsg::instance() {
    if (!instance_) instance_ = new frmMsg;
    return *instance_;
}

frmMsg::frmMsg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmMsg"));
    setWindowTitle(QStringLiteral("提示"));
    setFixedSize(twipsToPixels(kWidth), twipsToPixels(kHeight));
    createControls();
    createButtons();
    WindowDragger::install(this);
}

void frmMsg::createControls() {
    labHint_ = addDialogTitle(this, QStringLiteral("提示"), 1800);
    picExit_ = addDialogClose(this, kWidth);

    const int side = twipsToPixels(kSignSide);
    picWarm_ = signPicture(this, "picWarm", QStringLiteral("提示"), warningPicture(side));
    picQuery_ = signPicture(this, "picQuery", QStringLiteral("询问"), questionPicture(side));
    picError_ = signPicture(this, "picError", QStringLiteral("错误"), errorPicture(side));

    txtMessage_ = new QPlainTextEdit(this);
    txtMessage_->setObjectName(QStringLiteral("txtMessage"));
    txtMessage_->setAccessibleName(QStringLiteral("消息"));
    txtMessage_->setGeometry(twipsRect(960, 660, kWidth - 960 - 240, 1200));
    txtMessage_->setReadOnly(true);
    txtMessage_->setFrameShape(QFrame::NoFrame);
    txtMessage_->setFocusPolicy(Qt::NoFocus);
    txtMessage_->viewport()->setAutoFillBackground(false);
}

void frmMsg::createButtons() {
    struct Spec {
        PictureButton** button;
        const char* name;
        const char* caption;
        int left;
        MsgAnswer result;
    };
    // The three buttons share one row; the kind decides which of them show.
    const Spec specs[] = {
        {&cmdYes_, "cmdYes", "是", 990, MsgAnswer::Yes},
        {&cmdConfirm_, "cmdConfirm", "确定", 2205, MsgAnswer::Confirm},
        {&cmdNo_, "cmdNo", "否", 3420, MsgAnswer::No},
    };
    for (const Spec& spec : specs) {
        auto* button = new PictureButton(QString::fromUtf8(spec.caption), this);
        button->setObjectName(QString::fromLatin1(spec.name));
        button->setToolTip(QString::fromUtf8(spec.caption));
        button->setGeometry(twipsRect(spec.left, kButtonTop, kButtonWidth, kButtonHeight));
        // The answer is copied into a local so that the lambda holds the value and not a reference
        // into the loop's array.
        const MsgAnswer result = spec.result;
        connect(button, &PictureButton::clicked, this, [this, result] { closeWith(result); });
        *spec.button = button;
    }
}

MsgAnswer frmMsg::ShowMsg(MsgKind inValue, const QString& message) {
    // Each part changes only when it is given, so a caller can change just the kind or just the
    // text.
    if (inValue != MsgKind::Keep) kind_ = inValue;
    if (!message.isEmpty()) text_ = message;
    prepareWindow();
    showKindItems();
    // A call made while the dialog is already open updates it in place and answers No, without
    // starting a second modal loop.
    if (isVisible()) return MsgAnswer::No;
    focusFirstButton();
    centreOverActiveWindow(this, screen());
    exec();
    return result_;
}

void frmMsg::prepareWindow() {
    // The answer defaults to No, so a dialog closed without a button, for example by Escape
    // through QDialog, answers No.
    result_ = MsgAnswer::No;
    const QList<QWidget*> kindItems{picWarm_, picError_, picQuery_, cmdConfirm_, cmdYes_, cmdNo_};
    for (QWidget* item : kindItems) item->hide();
    // An empty text becomes a fixed placeholder, so the box is never blank.
    if (text_.isEmpty()) text_ = QStringLiteral("消息为空");
    // Zero means not yet set: the size is the dialog font's point size, rounded.
    if (fontSize_ == 0) fontSize_ = static_cast<qint16>(qRound(QFontInfo(font()).pointSizeF()));
    if (textColour_ == 0) textColour_ = palette().color(QPalette::WindowText).rgba();

    txtMessage_->setPlainText(text_);
    QFont messageFont = txtMessage_->font();
    messageFont.setPointSize(fontSize_);
    txtMessage_->setFont(messageFont);
    QPalette messagePalette = txtMessage_->palette();
    messagePalette.setColor(QPalette::Text, QColor::fromRgba(textColour_));
    // The text box has a transparent base and a viewport without auto-fill, so the skin painted by
    // paintEvent shows through.
    messagePalette.setColor(QPalette::Base, Qt::transparent);
    txtMessage_->setPalette(messagePalette);
}

void frmMsg::showKindItems() {
    switch (kind_) {
        case MsgKind::Notice:
            picWarm_->show();
            cmdConfirm_->show();
            break;
        case MsgKind::Question:
            picQuery_->show();
            cmdYes_->show();
            cmdNo_->show();
            break;
        case MsgKind::Warning:
            picWarm_->show();
            cmdYes_->show();
            cmdNo_->show();
            break;
        case MsgKind::Error:
            picError_->show();
            cmdConfirm_->show();
            break;
        default: break;  // an unknown kind shows the text alone
    }
}

// A question opens on 否, so that Space or Enter pressed by habit never confirms it.
void frmMsg::focusFirstButton() {
    // isVisibleTo is used because the dialog is not shown yet at this point, so isVisible would be
    // false for every child. A warning also opens on 否.
    if (cmdNo_->isVisibleTo(this))
        cmdNo_->setFocus(Qt::OtherFocusReason);
    else if (cmdConfirm_->isVisibleTo(this))
        cmdConfirm_->setFocus(Qt::OtherFocusReason);
}

void frmMsg::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad modifier is ignored so that keypad Enter counts. Enter with Shift, Ctrl or Alt
    // goes to QDialog instead.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        for (PictureButton* button : {cmdYes_, cmdConfirm_, cmdNo_}) {
            if (button->hasFocus() && button->isVisible()) {
                button->click();
                return;
            }
        }
        // Enter is swallowed here, so QDialog's default-button handling can never press a button
        // that lacks the focus.
        return;  // Enter presses only the focused button
    }
    QDialog::keyPressEvent(event);
}

// close() ends the exec loop in ShowMsg, which then returns this answer.
void frmMsg::closeWith(MsgAnswer result) {
    result_ = result;
    close();
}

void frmMsg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintDialogSkin(painter, rect(), twipsToPixels(kTitleHeight));
}

MsgAnswer ShowMsg(MsgKind kind, const QString& text) {
    return frmMsg::instance().ShowMsg(kind, text);
}

}  // namespace qk::ui
