#include "ui/WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace qk::ui {

WindowDragger* WindowDragger::install(QWidget* window) {
    return new WindowDragger(window);
}

WindowDragger::WindowDragger(QWidget* window) : QObject(window), window_(window) {
    window_->installEventFilter(this);
}

bool WindowDragger::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto& press = static_cast<const QMouseEvent&>(*event);
            if (!isFreeSurfacePress(press)) return false;
            beginDrag(press);
            return true;
        }
        case QEvent::MouseMove:
            if (!manualDrag_) return false;
            followMouse(static_cast<const QMouseEvent&>(*event));
            return true;
        case QEvent::MouseButtonRelease:
            if (!manualDrag_ || static_cast<const QMouseEvent&>(*event).button() != Qt::LeftButton)
                return false;
            endDrag();
            return true;
        default: return false;
    }
}

bool WindowDragger::isFreeSurfacePress(const QMouseEvent& press) const {
    // A press on a child that ignores it reaches the window too; only the
    // window's own surface starts a drag.
    return press.button() == Qt::LeftButton && press.buttons() == Qt::LeftButton &&
           window_->childAt(press.position().toPoint()) == nullptr;
}

void WindowDragger::beginDrag(const QMouseEvent& press) {
    QWindow* handle = window_->window()->windowHandle();
    if (handle && handle->startSystemMove()) return;
    // No window manager to hand the move to (offscreen, bare X server): move it ourselves.
    // The press went to the window itself, so its implicit grab brings the
    // following moves and the release here too.
    manualDrag_ = true;
    grabOffset_ = press.globalPosition().toPoint() - window_->pos();
}

void WindowDragger::followMouse(const QMouseEvent& move) {
    if (!(move.buttons() & Qt::LeftButton)) {
        endDrag();
        return;
    }
    window_->move(move.globalPosition().toPoint() - grabOffset_);
}

void WindowDragger::endDrag() {
    manualDrag_ = false;
}

}  // namespace qk::ui
