#pragma once
// Moving a frameless window: a press of the left mouse button on the window's
// free surface (not on a child control) and a drag move the window.
#include <QObject>
#include <QPoint>

class QMouseEvent;
class QWidget;

namespace qk::ui {

class WindowDragger : public QObject {
    Q_OBJECT
public:
    // Installs a dragger on `window`; it lives as long as the window.
    static WindowDragger* install(QWidget* window);

    bool isDragging() const { return manualDrag_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowDragger(QWidget* window);
    bool isFreeSurfacePress(const QMouseEvent& press) const;
    void beginDrag(const QMouseEvent& press);
    void followMouse(const QMouseEvent& move);
    void endDrag();

    QWidget* window_;
    bool manualDrag_ = false;
    QPoint grabOffset_;  // global press position minus the window's position
};

}  // namespace qk::ui
