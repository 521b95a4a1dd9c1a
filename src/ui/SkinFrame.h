#pragma once
// The main window's skinned frame: eight frame images, the title label, the
// about label and the close picture, laid out from the window's inner size.
#include <QObject>
#include <QRect>
#include <QSize>

class QLabel;
class QWidget;

namespace qk::ui {

class ClosePicture;

// Positions of the frame items in twips for a window of W × H twips.
struct FrameLayout {
    QRect topLeft, top, topRight, left, right;
    QRect bottomLeft, bottom, bottomRight;
    QRect exit, about;
};

FrameLayout layoutFrame(int widthTwips, int heightTwips);

class SkinFrame : public QObject {
    Q_OBJECT
public:
    static constexpr int kDesignWidthTwips = 11970;
    static constexpr int kDesignHeightTwips = 7605;
    static QSize designSize();  // in logical pixels

    // Makes `window` frameless, draggable and gives it the frame items as children.
    explicit SkinFrame(QWidget* window);

    void setCaption(const QString& text);
    QLabel* captionLabel() const { return caption_; }
    QLabel* aboutLabel() const { return about_; }
    ClosePicture* exitPicture() const { return exit_; }

    // Places every frame item for the window's current inner size.
    void relayout();

signals:
    void exitClicked();
    void aboutClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createFrameImages();
    void createTitleItems();
    QLabel* frameImage(const char* name, int piece, QSize designTwips);
    QLabel* image(const char* name) const;

    QWidget* window_;
    QLabel* caption_ = nullptr;
    QLabel* about_ = nullptr;
    ClosePicture* exit_ = nullptr;
};

}  // namespace qk::ui
