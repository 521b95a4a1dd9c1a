#pragma once
// The program's own pictures, painted at run time: frame pieces, close
// picture, the message signs and the picture buttons.
#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

class QPainter;
class QRect;

namespace qk::ui {

enum class FramePiece { TopLeft, Top, TopRight, Left, Right, BottomLeft, Bottom, BottomRight };

enum class ButtonLook { Normal, Hot, Pressed, Disabled };

namespace skin {
inline const QColor kTitleDark{0x1f, 0x4e, 0x8c};
inline const QColor kTitleLight{0x4a, 0x86, 0xc8};
inline const QColor kEdge{0x2b, 0x5f, 0xa3};
inline const QColor kBackground{0xee, 0xf3, 0xfa};
inline const QColor kTitleText{0xff, 0xff, 0xff};
}  // namespace skin

QPixmap framePicture(FramePiece piece, QSize size);
QPixmap closePicture(QSize size, bool hot);
QPixmap warningPicture(int side);
QPixmap questionPicture(int side);
QPixmap errorPicture(int side);
QPixmap buttonPicture(const QString& caption, QSize size, ButtonLook look);

// Background of a frameless dialog: a title strip of the given height, the
// client surface and a thin border.
void paintDialogSkin(QPainter& painter, const QRect& rect, int titleHeight);

}  // namespace qk::ui
