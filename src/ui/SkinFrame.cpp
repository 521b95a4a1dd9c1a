/*
 * Draws the main window's border from eight stretched frame images and places the caption, the
 * about label and the close picture on it. All positions are computed in twips by layoutFrame and
 * converted to pixels edge by edge. The constructor creates every item and then calls relayout,
 * which finds the images by object name, so they must exist first. After that the frame watches
 * the window, lays out again on each resize or show, and turns clicks on the about label and the
 * close picture into its own signals.
 */
#include "ui/SkinFrame.h"

#include "ui/SkinPictures.h"
#include "ui/SkinWidgets.h"
#include "ui/Twips.h"
#include "ui/WindowDrag.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

namespace qk::ui {
namespace {

// Frame metrics in twips: the side and bottom edges are 105 wide (7 px) and the title strip is 375
// high (25 px).
constexpr int kCornerWidth = 105;
constexpr int kTitleHeight = 375;
constexpr int kBottomHeight = 105;
constexpr int kExitWidth = 255, kExitHeight = 270, kExitTop = 80;
constexpr int kAboutWidth = 360, kAboutHeight = 240, kAboutTop = 120;
constexpr int kCaptionLeft = 240, kCaptionTop = 120, kCaptionWidth = 7000, kCaptionHeight = 240;

// Sizes that would become negative stay at zero: the layout goes on regardless.
int atLeastZero(int value) {
    return value < 0 ? 0 : value;
}

}  // namespace

// For the design size 11970 × 7605, top runs from 105 to 11865 and left from 375 to 7500, so the
// eight pieces tile the border without gaps. Exit sits at x 11615 and about at 11055, 200 twips to
// its left.
FrameLayout layoutFrame(int W, int H) {
    FrameLayout f;
    f.topLeft = QRect(0, 0, kCornerWidth, kTitleHeight);
    f.topRight = QRect(W - kCornerWidth, 0, kCornerWidth, kTitleHeight);
    f.bottomLeft = QRect(0, H - kBottomHeight, kCornerWidth, kBottomHeight);
    f.bottomRight = QRect(W - kCornerWidth, H - kBottomHeight, kCornerWidth, kBottomHeight);
    // A width below 210 or a height below 480 makes these strips empty.
    f.top = QRect(f.topLeft.x() + f.topLeft.width(), 0,
                  atLeastZero(W - f.topLeft.width() - f.topRight.width()), kTitleHeight);
    f.bottom = QRect(f.bottomLeft.x() + f.bottomLeft.width(), f.bottomLeft.y(),
                     atLeastZero(W - f.bottomLeft.width() - f.bottomRight.width()), kBottomHeight);
    f.left = QRect(0, f.topLeft.y() + f.topLeft.height(), kCornerWidth,
                   atLeastZero(H - f.topLeft.height() - f.bottomLeft.height()));
    f.right = QRect(W - kCornerWidth, f.topRight.y() + f.topRight.height(), kCornerWidth,
                    atLeastZero(H - f.topRight.height() - f.bottomRight.height()));
    f.exit = QRect(W - kExitWidth - 100, kExitTop, kExitWidth, kExitHeight);
    f.about = QRect(f.exit.x() - 200 - kAboutWidth, kAboutTop, kAboutWidth, kAboutHeight);
    return f;
}

QSize SkinFrame::designSize() {
    // 11970 × 7605 twips gives 798 × 507 pixels.
    return QSize(twipsToPixels(kDesignWidthTwips), twipsToPixels(kDesignHeightTwips));
}

SkinFrame::SkinFrame(QWidget* window) : QObject(window), window_(window) {
    window_->setWindowFlag(Qt::FramelessWindowHint);
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, skin::kBackground);
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);
    createFrameImages();
    createTitleItems();
    WindowDragger::install(window_);
    // This filter is installed after the dragger's, so Qt calls it first. It returns false for
    // every window event, so the dragger still sees them all.
    window_->installEventFilter(this);
    relayout();
}

QLabel* SkinFrame::frameImage(const char* name, int piece, QSize designTwips) {
    auto* label = new QLabel(window_);
    label->setObjectName(QString::fromLatin1(name));
    label->setScaledContents(true);
    const QSize pixels(twipsToPixels(designTwips.width()), twipsToPixels(designTwips.height()));
    // The picture is painted at the design size (7 × 25 px for corners, 7 × 7 for edges) and then
    // stretched to whatever rectangle relayout gives it.
    label->setPixmap(framePicture(static_cast<FramePiece>(piece), pixels));
    // The frame is part of the window's free surface: presses there drag the window.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Lowered beneath the window's other children, so every control is painted over the frame.
    label->lower();
    return label;
}

void SkinFrame::createFrameImages() {
    const QSize corner(kCornerWidth, kTitleHeight), edge(kCornerWidth, kCornerWidth);
    frameImage("impTopLeft", int(FramePiece::TopLeft), corner);
    frameImage("imgTop", int(FramePiece::Top), corner);
    frameImage("imgTopRight", int(FramePiece::TopRight), corner);
    frameImage("imgLeft", int(FramePiece::Left), edge);
    frameImage("imgRight", int(FramePiece::Right), edge);
    frameImage("imgBottomLeft", int(FramePiece::BottomLeft), edge);
    frameImage("imgBottom", int(FramePiece::Bottom), edge);
    frameImage("imgBottomRight", int(FramePiece::BottomRight), edge);
}

void SkinFrame::createTitleItems() {
    caption_ = new QLabel(window_);
    caption_->setObjectName(QStringLiteral("labCaption"));
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
    caption_->setGeometry(twipsRect(kCaptionLeft, kCaptionTop, kCaptionWidth, kCaptionHeight));
    QPalette titlePalette = caption_->palette();
    titlePalette.setColor(QPalette::WindowText, skin::kTitleText);
    caption_->setPalette(titlePalette);
    QFont bold = caption_->font();
    bold.setBold(true);
    caption_->setFont(bold);

    about_ = new QLabel(QStringLiteral("关于"), window_);
    about_->setObjectName(QStringLiteral("labAbout"));
    about_->setPalette(titlePalette);
    about_->setAlignment(Qt::AlignCenter);
    about_->setCursor(Qt::PointingHandCursor);
    about_->installEventFilter(this);

    exit_ = new ClosePicture(window_);
    exit_->setObjectName(QStringLiteral("imgExit"));
    exit_->setToolTip(QStringLiteral("关闭"));
    connect(exit_, &ClosePicture::clicked, this, &SkinFrame::exitClicked);
}

QLabel* SkinFrame::image(const char* name) const {
    // Searches direct children only and returns null for an unknown name, so each name used in
    // relayout must match one given in createFrameImages.
    return window_->findChild<QLabel*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

void SkinFrame::setCaption(const QString& text) {
    caption_->setText(text);
}

void SkinFrame::relayout() {
    const FrameLayout f =
        layoutFrame(pixelsToTwips(window_->width()), pixelsToTwips(window_->height()));
    image("impTopLeft")->setGeometry(twipsToPixels(f.topLeft));
    image("imgTopRight")->setGeometry(twipsToPixels(f.topRight));
    image("imgBottomLeft")->setGeometry(twipsToPixels(f.bottomLeft));
    image("imgBottomRight")->setGeometry(twipsToPixels(f.bottomRight));
    image("imgTop")->setGeometry(twipsToPixels(f.top));
    image("imgBottom")->setGeometry(twipsToPixels(f.bottom));
    image("imgLeft")->setGeometry(twipsToPixels(f.left));
    image("imgRight")->setGeometry(twipsToPixels(f.right));
    exit_->setGeometry(twipsToPixels(f.exit));
    about_->setGeometry(twipsToPixels(f.about));
}

bool SkinFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        relayout();
    if (watched == about_ && event->type() == QEvent::MouseButtonPress)
        return true;  // a press on the label is the label's own, not a drag
    if (watched == about_ && event->type() == QEvent::MouseButtonRelease) {
        const auto& release = static_cast<const QMouseEvent&>(*event);
        // The click counts only when the left button is let go inside the label, so pressing and
        // then moving off it cancels.
        if (release.button() == Qt::LeftButton &&
            about_->rect().contains(release.position().toPoint()))
            emit aboutClicked();
        return true;
    }
    return false;
}

}  // namespace qk::ui
