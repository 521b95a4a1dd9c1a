#pragma once
// Picture controls of the skinned windows: the close picture and the picture
// buttons. Both are clickable pictures painted from SkinPictures.
#include <QAbstractButton>

namespace qk::ui {

// The close picture of a window's title bar (`picExit`, `imgExit`), named "关闭" for
// assistive technology. It takes no focus: Escape closes a dialog.
class ClosePicture : public QAbstractButton {
    Q_OBJECT
public:
    explicit ClosePicture(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A button shown as a picture with its caption painted into it; its caption is also
// its accessible name. Space, Enter and Return press it when it has the focus, which
// shows as a dotted mark inside the picture.
class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    PictureButton(const QString& caption, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace qk::ui
