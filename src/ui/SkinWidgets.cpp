#include "ui/SkinWidgets.h"

#include "ui/SkinPictures.h"
#include "ui/Twips.h"

#include <QPainter>

namespace qk::ui {

ClosePicture::ClosePicture(QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("关闭"));
}

QSize ClosePicture::sizeHint() const
{
    return QSize(twipsToPixels(255), twipsToPixels(270));
}

void ClosePicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), closePicture(size(), underMouse() || isDown()));
}

PictureButton::PictureButton(const QString& caption, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(caption);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

QSize PictureButton::sizeHint() const
{
    return QSize(twipsToPixels(975), twipsToPixels(375));
}

void PictureButton::paintEvent(QPaintEvent*)
{
    ButtonLook look = ButtonLook::Normal;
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
        painter.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

}  // namespace qk::ui
