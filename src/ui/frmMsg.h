#pragma once
// The program's message dialog: one text, one of the sign pictures and one of
// two button sets; modal; tells which button closed it.
#include <QDialog>
#include <QPointer>
#include <QString>

#include "common/Message.h"

class QLabel;
class QPlainTextEdit;

namespace qk::ui {

class ClosePicture;
class PictureButton;

class frmMsg : public QDialog {
    Q_OBJECT
public:
    // The single dialog of the process, created on first use.
    static frmMsg& instance();

    // Shows the dialog modally. MsgKind::Keep keeps the previous kind, an empty
    // message the previous text. Returns the button pressed: No also for the close
    // picture and for a call made while the dialog is already open.
    MsgAnswer ShowMsg(MsgKind inValue = MsgKind::Keep, const QString& message = {});

    MsgKind kind() const { return kind_; }
    QString text() const { return text_; }
    MsgAnswer result() const { return result_; }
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
    void closeWith(MsgAnswer result);

    MsgKind kind_ = MsgKind::Keep;
    QString text_;
    MsgAnswer result_ = MsgAnswer::No;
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

// The program's message call: a notice or an error with one confirm button, a question
// or a warning with 是 and 否; returns the button pressed (No also for the close picture).
MsgAnswer ShowMsg(MsgKind kind = MsgKind::Keep, const QString& text = {});

}  // namespace qk::ui
