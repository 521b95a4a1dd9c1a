#pragma once
// The program's message dialog: one text, one of the sign pictures and one of
// two button sets; modal; tells which button closed it.
#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QPlainTextEdit;

namespace qk::ui {

class ClosePicture;
class PictureButton;

class frmMsg : public QDialog {
    Q_OBJECT
public:
    enum Result : qint16 { ResultConfirm = -1, ResultNo = 0, ResultYes = 1 };

    // The single dialog of the process, created on first use.
    static frmMsg& instance();

    // Shows the dialog modally. A kind of 0 keeps the previous kind, an empty
    // message the previous text. Returns -1 (confirm), 1 (yes) or 0 (no, close,
    // or a call made while the dialog is already open).
    int ShowMsg(int inValue = 0, const QString& message = {});

    qint16 kind() const { return kind_; }
    QString text() const { return text_; }
    qint16 result() const { return result_; }
    qint16 fontSize() const { return fontSize_; }
    quint32 textColour() const { return textColour_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Enter presses the focused button; Escape closes as the close picture does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    explicit frmMsg(QWidget* parent = nullptr);
    void createControls();
    void createButtons();
    void prepareWindow();
    void showKindItems();
    void focusFirstButton();
    void closeWith(qint16 result);

    qint16 kind_ = 0;
    QString text_;
    qint16 result_ = 0;
    qint16 fontSize_ = 0;
    quint32 textColour_ = 0;

    QLabel* labHint_ = nullptr;
    QPlainTextEdit* txtMessage_ = nullptr;
    QLabel* picWarm_ = nullptr;
    QLabel* picQuery_ = nullptr;
    QLabel* picError_ = nullptr;
    ClosePicture* picExit_ = nullptr;
    PictureButton* cmdYes_ = nullptr;
    PictureButton* cmdConfirm_ = nullptr;
    PictureButton* cmdNo_ = nullptr;

    static QPointer<frmMsg> instance_;
};

// The program's message call: kind 1 notice, 2 question (yes/no), 3 warning
// question, 4 error; returns -1 for confirm, 1 for yes, 0 for no or close.
int ShowMsg(int kind = 0, const QString& text = {});

}  // namespace qk::ui
