#pragma once
// The about box: program name and version, the maker, the rights notice and a
// warning. Modeless and single: opening it again brings up the same box.
#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QPlainTextEdit;

namespace qk::ui {

class ClosePicture;

class frmAbout : public QDialog {
    Q_OBJECT
public:
    // The single about box of the process, created on first use.
    static frmAbout& instance();

    static QString defaultCopyRight();
    static QString defaultMaker();
    static QString defaultWarning();

    // Texts the caller sets before showing; they stay set after the box closes.
    QString cToolName;
    QString cToolVersion;
    QString cCopyRight;
    QString cMaker;
    QString cWarning;

    // Shows the texts and the box without blocking; an open box is raised instead of
    // being shown a second time.
    void showModeless();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    explicit frmAbout(QWidget* parent = nullptr);
    void createControls();
    void createPictures();
    void loadTexts();

    QLabel* labHint_ = nullptr;
    QLabel* labHeading_ = nullptr;
    QLabel* LabToolText_ = nullptr;
    QLabel* labMaker_ = nullptr;
    QLabel* labCopyRight_ = nullptr;
    QPlainTextEdit* txtMessage_ = nullptr;
    ClosePicture* picExit_ = nullptr;

    static QPointer<frmAbout> instance_;
};

// The logo and the decoration band of the about box, painted at run time.
QPixmap aboutLogoPicture(int side);
QPixmap aboutBandPicture(QSize size);

}  // namespace qk::ui
