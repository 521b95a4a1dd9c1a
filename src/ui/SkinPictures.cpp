/*
 * Paints the skin pictures at run time into transparent pixmaps sized in logical pixels. Frame
 * pieces and the dialog background share one vertical title gradient and a darkened border colour.
 * The close picture and the buttons change colour with the state their widgets pass in. The
 * warning and question signs draw their mark with a shared bold text helper.
 */
#include "ui/SkinPictures.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace qk::ui {
namespace {

QPixmap blankCanvas(QSize size) {
    // Without an application object the ratio falls back to 1. At ratio 2, a 7 × 25 picture gets
    // 14 × 50 device pixels, while painting still uses logical coordinates.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QLinearGradient titleGradient(qreal height) {
    // Runs from the light title colour at the top to the dark one at the given height.
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0.0, skin::kTitleLight);
    gradient.setColorAt(1.0, skin::kTitleDark);
    return gradient;
}

void drawSignText(QPainter& painter, const QRectF& box, const QString& sign, const QColor& colour) {
    QFont font = painter.font();
    font.setBold(true);
    // The glyph is 70% of the box height and at least 8 px. A 32-pixel warning sign has a box
    // 21.76 high, so its text is 15 px.
    font.setPixelSize(qMax(8, int(box.height() * 0.7)));
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter, sign);
}

bool isTitlePiece(FramePiece piece) {
    return piece == FramePiece::TopLeft || piece == FramePiece::Top ||
           piece == FramePiece::TopRight;
}

}  // namespace

QPixmap framePicture(FramePiece piece, QSize size) {
    QPixmap pixmap = blankCanvas(size);
    QPainter painter(&pixmap);
    const QRectF area(QPointF(0, 0), QSizeF(size));
    // Title pieces get the gradient and a lightened top line; the other pieces get the flat edge
    // colour.
    if (isTitlePiece(piece)) {
        painter.fillRect(area, titleGradient(size.height()));
        painter.setPen(skin::kTitleLight.lighter(130));
        // The half-pixel offset puts the one-pixel line on pixel centres, so it stays sharp.
        painter.drawLine(QPointF(0, 0.5), QPointF(size.width(), 0.5));
    } else {
        painter.fillRect(area, skin::kEdge);
    }
    // The dark line goes only on the sides that face out of the window: left pieces on their left,
    // right pieces on their right, bottom pieces along their bottom.
    painter.setPen(skin::kTitleDark.darker(140));
    const bool leftSide = piece == FramePiece::TopLeft || piece == FramePiece::Left ||
                          piece == FramePiece::BottomLeft;
    const bool rightSide = piece == FramePiece::TopRight || piece == FramePiece::Right ||
                           piece == FramePiece::BottomRight;
    const bool bottomSide = piece == FramePiece::BottomLeft || piece == FramePiece::Bottom ||
                            piece == FramePiece::BottomRight;
    if (leftSide) painter.drawLine(QPointF(0.5, 0), QPointF(0.5, size.height()));
    if (rightSide)
        painter.drawLine(QPointF(size.width() - 0.5, 0),
                         QPointF(size.width() - 0.5, size.height()));
    if (bottomSide)
        painter.drawLine(QPointF(0, size.height() - 0.5),
                         QPointF(size.width(), size.height() - 0.5));
    return pixmap;
}

QPixmap closePicture(QSize size, bool hot) {
    QPixmap pixmap = blankCanvas(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QColor(0x7a, 0x1c, 0x1c));
    painter.setBrush(hot ? QColor(0xe8, 0x4a, 0x3c) : QColor(0xc8, 0x3a, 0x2e));
    painter.drawRoundedRect(box, 3, 3);
    // The cross is inset by 30% of the shorter side. A 17 × 18 picture has a 16 × 17 box, so the
    // cross ends 4.8 px inside it.
    const qreal inset = qMin(box.width(), box.height()) * 0.3;
    const QRectF cross = box.adjusted(inset, inset, -inset, -inset);
    painter.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
    return pixmap;
}

QPixmap warningPicture(int side) {
    QPixmap pixmap = blankCanvas(QSize(side, side));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    // The corners stay 1.5 px inside the square so the 1.5-wide pen is not cut off.
    triangle.moveTo(side / 2.0, 1.5);
    triangle.lineTo(side - 1.5, side - 2.0);
    triangle.lineTo(1.5, side - 2.0);
    triangle.closeSubpath();
    painter.setPen(QPen(QColor(0x9a, 0x6a, 0x00), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(0xf5, 0xc2, 0x1b));
    painter.drawPath(triangle);
    // The mark sits in the lower part of the sign, from 28% to 96% of its height, where the
    // triangle is widest.
    drawSignText(painter, QRectF(0, side * 0.28, side, side * 0.68), QStringLiteral("!"),
                 Qt::black);
    return pixmap;
}

QPixmap questionPicture(int side) {
    QPixmap pixmap = blankCanvas(QSize(side, side));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient fill(side * 0.35, side * 0.3, side * 0.7);
    fill.setColorAt(0.0, QColor(0x6f, 0xa8, 0xe8));
    fill.setColorAt(1.0, QColor(0x1d, 0x5a, 0xb0));
    painter.setPen(QPen(QColor(0x12, 0x3c, 0x78), 1.5));
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    drawSignText(painter, QRectF(0, 0, side, side), QStringLiteral("?"), Qt::white);
    return pixmap;
}

QPixmap errorPicture(int side) {
    QPixmap pixmap = blankCanvas(QSize(side, side));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x7a, 0x10, 0x10), 1.5));
    painter.setBrush(QColor(0xd9, 0x30, 0x25));
    painter.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    const qreal inset = side * 0.3;
    // The stroke grows with the sign: side / 9, but never below 2 px.
    painter.setPen(QPen(Qt::white, qMax(2.0, side / 9.0), Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(inset, inset), QPointF(side - inset, side - inset));
    painter.drawLine(QPointF(side - inset, inset), QPointF(inset, side - inset));
    return pixmap;
}

QPixmap buttonPicture(const QString& caption, QSize size, ButtonLook look) {
    QPixmap pixmap = blankCanvas(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, size.height());
    QColor top(0xfd, 0xfe, 0xff), bottom(0xc6, 0xd9, 0xf1);
    // Hot deepens only the bottom colour, Pressed swaps the ends so the gradient runs upward, and
    // Disabled overrides both with flat grey.
    if (look == ButtonLook::Hot) bottom = QColor(0xa9, 0xc8, 0xf0);
    if (look == ButtonLook::Pressed) std::swap(top, bottom);
    if (look == ButtonLook::Disabled) top = bottom = QColor(0xdd, 0xdd, 0xdd);
    fill.setColorAt(0.0, top);
    fill.setColorAt(1.0, bottom);
    painter.setPen(QPen(skin::kEdge, 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 4, 4);
    QFont font = painter.font();
    // The caption is half the button height and at least 9 px, so the default 65 × 25-pixel button
    // gets 12-pixel text.
    font.setPixelSize(qMax(9, size.height() / 2));
    painter.setFont(font);
    painter.setPen(look == ButtonLook::Disabled ? QColor(0x88, 0x88, 0x88)
                                                : QColor(0x10, 0x2a, 0x50));
    painter.drawText(QRectF(0, 0, size.width(), size.height()), Qt::AlignCenter, caption);
    return pixmap;
}

void paintDialogSkin(QPainter& painter, const QRect& rect, int titleHeight) {
    painter.fillRect(rect, skin::kBackground);
    const QRect title(rect.left(), rect.top(), rect.width(), titleHeight);
    painter.fillRect(title, titleGradient(titleHeight));
    painter.setPen(skin::kTitleDark.darker(140));
    painter.setBrush(Qt::NoBrush);
    // Shrinking the rectangle by one on the right and bottom keeps the one-pixel outline inside
    // rect.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

}  // namespace qk::ui
