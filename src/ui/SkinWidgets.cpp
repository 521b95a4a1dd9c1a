/*
 * Paints the close picture and the picture buttons from SkinPictures on every paint event. The
 * picture's state is chosen from the widget's hover, pressed, enabled and focus state.
 */
#include "ui/SkinWidgets.h"

#include "ui/SkinPictures.h"
#include "ui/Twips.h"

#include <QKeyEvent>
#include <QPainter>

namespace qk::ui {

ClosePicture::ClosePicture(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    // WA_Hover makes the widget repaint when the mouse enters or leaves, so underMouse() switches
    // the hot picture on and off.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("关闭"));
    setAccessibleName(QStringLiteral("关闭"));
}

QSize ClosePicture::sizeHint() const {
    // 255 × 270 twips is 17 × 18 pixels.
    return QSize(twipsToPixels(255), twipsToPixels(270));
}

void ClosePicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(rect(), closePicture(size(), underMouse() || isDown()));
}

PictureButton::PictureButton(const QString& caption, QWidget* parent) : QAbstractButton(parent) {
    setText(caption);
    setAccessibleName(caption);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

// Enter and Return press a focused picture button, as Space does.
void PictureButton::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keypad Enter carries KeypadModifier, which is masked off. With any other modifier, or while
    // the button is hidden, the key goes to the base class, which handles Space.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && isVisible()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

QSize PictureButton::sizeHint() const {
    return QSize(twipsToPixels(975), twipsToPixels(375));
}

void PictureButton::paintEvent(QPaintEvent*) {
    ButtonLook look = ButtonLook::Normal;
    // Disabled wins over pressed, and pressed wins over hot.
    if (!isEnabled())
        look = ButtonLook::Disabled;
    else if (isDown())
        look = ButtonLook::Pressed;
    else if (underMouse())
        look = ButtonLook::Hot;
    QPainter painter(this);
    painter.drawPixmap(rect(), buttonPicture(text(), size(), look));
    if (hasFocus()) {
        painter.setPen(QPen(skin::kTitleDark, 1, Qt::DotLine));
        // drawRect paints one pixel past the right and bottom, so -4 there leaves the same gap as
        // +3 on the left and top.
        painter.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

}  // namespace qk::ui
