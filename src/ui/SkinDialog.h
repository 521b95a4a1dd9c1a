#pragma once
// The parts every skinned dialog shares: the title text and the close picture in
// its title bar, and where it opens.
#include <QString>

class QLabel;
class QScreen;
class QWidget;

namespace qk::ui {

class ClosePicture;

// The title text (`labHint`) at the left of the title bar, widthTwips wide.
QLabel* addDialogTitle(QWidget* dialog, const QString& caption, int widthTwips);

// The close picture (`picExit`) at the right end of the title bar of a dialog
// dialogWidthTwips wide; clicking it closes the dialog.
ClosePicture* addDialogClose(QWidget* dialog, int dialogWidthTwips);

// Moves window over the centre of the active window (another one than window
// itself), else of fallback's available area.
void centreOverActiveWindow(QWidget* window, const QScreen* fallback);

}  // namespace qk::ui
