#pragma once
// Design positions are given in twips; the windows are laid out in logical
// pixels at 15 twips per pixel.
#include <QRect>

#include <cmath>

namespace qk::ui {

inline constexpr int kTwipsPerPixel = 15;

// Nearest logical pixel of a twips coordinate.
inline int twipsToPixels(int twips) {
    return static_cast<int>(std::lround(static_cast<double>(twips) / kTwipsPerPixel));
}

inline int pixelsToTwips(int pixels) {
    return pixels * kTwipsPerPixel;
}

// A rectangle in twips mapped to pixels edge by edge, so that neighbouring
// rectangles that touch in twips also touch in pixels.
inline QRect twipsToPixels(const QRect& twips) {
    const int left = twipsToPixels(twips.x());
    const int top = twipsToPixels(twips.y());
    const int right = twipsToPixels(twips.x() + twips.width());
    const int bottom = twipsToPixels(twips.y() + twips.height());
    return QRect(left, top, right - left, bottom - top);
}

inline QRect twipsRect(int left, int top, int width, int height) {
    return twipsToPixels(QRect(left, top, width, height));
}

}  // namespace qk::ui
