/*
 * Builds the title text and close picture shared by the skinned dialogs, and places a dialog over
 * the window the user is working in. Positions are given in twips and mapped to pixels through
 * twipsRect.
 */
#include "ui/SkinDialog.h"

#include "ui/SkinPictures.h"
#include "ui/SkinWidgets.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>

namespace qk::ui {

QLabel* addDialogTitle(QWidget* dialog, const QString& caption, int widthTwips) {
    auto* title = new QLabel(caption, dialog);
    title->setObjectName(QStringLiteral("labHint"));
    title->setGeometry(twipsRect(180, 60, widthTwips, 255));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);  // drags start on the text too
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, skin::kTitleText);
    title->setPalette(titlePalette);
    return title;
}

ClosePicture* addDialogClose(QWidget* dialog, int dialogWidthTwips) {
    auto* close = new ClosePicture(dialog);
    close->setObjectName(QStringLiteral("picExit"));
    // The picture sits 100 twips in from the right edge. For a 6300-twip dialog it spans twips
    // 5945 to 6200, which is pixels 396 to 413.
    close->setGeometry(twipsRect(dialogWidthTwips - 255 - 100, 52, 255, 270));
    QObject::connect(close, &ClosePicture::clicked, dialog, &QWidget::close);
    return close;
}

void centreOverActiveWindow(QWidget* window, const QScreen* fallback) {
    const QWidget* active = QApplication::activeWindow();
    // With no other active window and no fallback screen the rectangle is invalid, so the window
    // stays where it is.
    const QRect area = active && active != window
                           ? active->frameGeometry()
                           : (fallback ? fallback->availableGeometry() : QRect());
    if (area.isValid()) window->move(area.center() - window->rect().center());
}

}  // namespace qk::ui
