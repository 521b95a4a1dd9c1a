#pragma once
// Picture controls of the skinned windows: the close picture and the picture
// buttons. Both are clickable pictures painted from SkinPictures.
#include <QAbstractButton>

namespace qk::ui {

// The close picture of a window's title bar (`picExit`, `imgExit`).
class ClosePicture : public QAbstractButton {
    Q_OBJECT
public:
    explicit ClosePicture(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A button shown as a picture with its caption painted into it.
class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    PictureButton(const QString& caption, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace qk::ui
