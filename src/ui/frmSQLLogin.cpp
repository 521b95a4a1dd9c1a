/*
 * Holds the server-login dialog, which tests the typed server, operator and password against
 * cDatabase_ (master by default). A QObject moved to its own QThread runs each test open, so the
 * window keeps painting; the result comes back through a queued call to attemptDone on the window
 * thread. connecting_ and givenUp_ are the state they share: while connecting, the inputs are
 * disabled, a close becomes a give-up, and giving up tells the connection to abandon the login.
 * ConnSql runs the dialog modally and returns connection text only if the test connection is open
 * at the end.
 */
#include "ui/frmSQLLogin.h"

#include "ui/SkinDialog.h"
#include "ui/SkinPictures.h"
#include "ui/SkinWidgets.h"
#include "ui/Twips.h"
#include "ui/WindowDrag.h"
#include "ui/frmMsg.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace qk::ui {
namespace {

// Layout values are in twips and are turned into pixels through twipsRect and twipsToPixels.
constexpr int kWidth = 4800, kHeight = 3000, kTitleHeight = 375;
constexpr int kLabelLeft = 420, kLabelWidth = 900, kBoxLeft = 1380, kBoxWidth = 2940;
constexpr int kRowHeight = 300, kButtonTop = 2340;

}  // namespace

frmSQLLogin::frmSQLLogin(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmSQLLogin"));
    setWindowTitle(QStringLiteral("服务器设置"));
    setFixedSize(twipsToPixels(kWidth), twipsToPixels(kHeight));
    createControls();
    createButtons();
    setTabOrder(txtServerName_, txtUser_);
    setTabOrder(txtUser_, txtPwd_);
    setTabOrder(txtPwd_, cmdConfirm_);
    setTabOrder(cmdConfirm_, cmdCancel_);
    WindowDragger::install(this);
    // The context has no parent so it can move to the login thread; deleteLater on finished
    // removes it once that thread ends.
    loginContext_ = new QObject;
    loginContext_->moveToThread(&loginThread_);
    connect(&loginThread_, &QThread::finished, loginContext_, &QObject::deleteLater);
    loginThread_.setObjectName(QStringLiteral("qingku-login"));
    loginThread_.start();
}

frmSQLLogin::~frmSQLLogin() {
    if (connecting_ && testConnection_) testConnection_->giveUpLogin();  // ends the attempt at once
    // quit and wait run after the give-up, so the thread finishes the open it is running before
    // the members that open uses are destroyed.
    loginThread_.quit();
    loginThread_.wait();
}

void frmSQLLogin::createControls() {
    addDialogTitle(this, QStringLiteral("服务器设置"), 2400);
    picExit_ = addDialogClose(this, kWidth);

    txtServerName_ = addEntry("txtServerName", QStringLiteral("*服务器"), "labServer",
                              QStringLiteral("请输入服务器名称"), 720);
    txtUser_ = addEntry("txtUser", QStringLiteral("*操作员"), "labUser",
                        QStringLiteral("请输入操作员"), 1200);
    txtPwd_ =
        addEntry("txtPwd", QStringLiteral("口令"), "labPwd", QStringLiteral("请输入口令"), 1680);
    txtPwd_->setEchoMode(QLineEdit::Password);
    txtPwd_->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // '*'

    labWait_ = new QLabel(QStringLiteral("正在连接服务器……按“取消”停止等待"), this);
    labWait_->setObjectName(QStringLiteral("labWait"));
    labWait_->setGeometry(twipsRect(kLabelLeft, 2040, kBoxLeft + kBoxWidth - kLabelLeft, 240));
    labWait_->hide();
}

QLineEdit* frmSQLLogin::addEntry(const char* name, const QString& caption, const char* labelName,
                                 const QString& tip, int top) {
    auto* label = new QLabel(caption, this);
    label->setObjectName(QString::fromLatin1(labelName));
    label->setGeometry(twipsRect(kLabelLeft, top, kLabelWidth, kRowHeight));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* box = new QLineEdit(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(twipsRect(kBoxLeft, top, kBoxWidth, kRowHeight));
    box->setToolTip(tip);
    // The leading '*' marks a required field and is dropped from the accessible name: "*服务器"
    // becomes "服务器".
    box->setAccessibleName(caption.mid(caption.startsWith(QLatin1Char('*')) ? 1 : 0));
    label->setBuddy(box);
    return box;
}

void frmSQLLogin::createButtons() {
    cmdConfirm_ = new PictureButton(QStringLiteral("确定"), this);
    cmdConfirm_->setObjectName(QStringLiteral("cmdConfirm"));
    cmdConfirm_->setToolTip(QStringLiteral("确定"));
    cmdConfirm_->setGeometry(twipsRect(1260, kButtonTop, 975, 375));
    connect(cmdConfirm_, &PictureButton::clicked, this, &frmSQLLogin::confirm);

    cmdCancel_ = new PictureButton(QStringLiteral("取消"), this);
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel_->setToolTip(QStringLiteral("取消"));
    cmdCancel_->setGeometry(twipsRect(2640, kButtonTop, 975, 375));
    connect(cmdCancel_, &PictureButton::clicked, this, &frmSQLLogin::cancel);
}

void frmSQLLogin::InitForm() {
    txtServerName_->setText(cServer_);
    txtUser_->setText(cUser_);
    txtPwd_->setText(cPassword_);
    txtServerName_->setEnabled(true);
}

void frmSQLLogin::loadForm() {
    // Defaults fill only empty fields, so the values kept from a successful login show again next
    // time.
    if (cUser_.isEmpty()) cUser_ = QStringLiteral("SA");
    if (cServer_.isEmpty()) cServer_ = QStringLiteral("127.0.0.1");
    InitForm();
    bSuccess_ = false;
    if (cDatabase_.isEmpty()) cDatabase_ = QStringLiteral("master");
    // Each show starts with a fresh, closed connection, so ConnSql returns nothing unless a test
    // succeeds during this showing.
    testConnection_ = std::make_unique<qk::db::Connection>();
}

void frmSQLLogin::showEvent(QShowEvent* event) {
    // Spontaneous show events, which come from the window system, do not reset the form.
    if (!event->spontaneous()) loadForm();
    QDialog::showEvent(event);
}

std::optional<qk::db::ConnectionText> frmSQLLogin::ConnSql() {
    exec();
    // The test connection must still be open; the give-up path in attemptDone closes it.
    if (!testConnection_ || !testConnection_->isOpen()) return std::nullopt;
    return testConnection_->connectionText();
}

// This is the blocking variant, which opens on the calling thread. The error text is taken before
// the check and cleared on success.
bool frmSQLLogin::ConnectDB(QString& error) {
    testConnection_ = std::make_unique<qk::db::Connection>();
    const qk::db::ConnectionText text{txtServerName_->text().toStdString(),
                                      cDatabase_.toStdString(), txtUser_->text().toStdString(),
                                      txtPwd_->text().toStdString()};
    lastError_ = {};
    testConnection_->open(text, lastError_);
    error = QString::fromStdString(lastError_.description());
    if (!testConnection_->isOpen()) return false;
    error.clear();
    return true;
}

// 确定: the test login runs on the login thread; the window waits without blocking.
void frmSQLLogin::confirm() {
    // A second 确定 is ignored while an attempt runs; setConnecting also disables the button.
    if (connecting_) return;
    testConnection_ = std::make_unique<qk::db::Connection>();
    qk::db::Connection* connection = testConnection_.get();
    // The connection text is built from the boxes here and copied into the lambda, so the login
    // thread never reads a widget.
    const qk::db::ConnectionText text{txtServerName_->text().toStdString(),
                                      cDatabase_.toStdString(), txtUser_->text().toStdString(),
                                      txtPwd_->text().toStdString()};
    givenUp_ = false;
    setConnecting(true);
    // The lambda is queued to loginContext_, which lives on the login thread, so open blocks that
    // thread and not the window.
    QMetaObject::invokeMethod(
        loginContext_,
        [this, connection, text] {
            qk::db::DbError error;
            const bool opened = connection->open(text, error);
            // The result is queued back to this window's thread; the error is passed by value.
            QMetaObject::invokeMethod(
                this, [this, opened, error] { attemptDone(opened, error); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void frmSQLLogin::attemptDone(bool opened, const qk::db::DbError& error) {
    lastError_ = error;
    setConnecting(false);
    // givenUp_ is checked before opened, so a login that succeeds after the user gave up is closed
    // without a word.
    if (givenUp_) {
        // Given up: the user stays in the window; nothing is said, nothing stays open.
        testConnection_->close();
        txtServerName_->setFocus();
    } else if (opened) {
        cServer_ = txtServerName_->text();
        cUser_ = txtUser_->text();
        cPassword_ = txtPwd_->text();
        bSuccess_ = true;
        // On success attemptFinished is emitted before close; every other path emits it below.
        emit attemptFinished();
        close();
        return;
    } else {
        ShowMsg(MsgKind::Error, FailureText(lastError_));
        txtPwd_->selectAll();
        txtPwd_->setFocus();
    }
    emit attemptFinished();
}

// 取消 and the close picture: while a test login waits, stop waiting; otherwise close.
void frmSQLLogin::cancel() {
    if (!connecting_) {
        close();
        return;
    }
    // The flag is set before giveUpLogin, so the attemptDone that follows takes the given-up
    // branch.
    givenUp_ = true;
    labWait_->setText(QStringLiteral("正在停止……"));
    testConnection_->giveUpLogin();
}

void frmSQLLogin::closeEvent(QCloseEvent* event) {
    if (connecting_) {
        // A close during an attempt becomes a give-up, and the window stays open afterwards
        // because the given-up branch of attemptDone does not close it.
        event->ignore();  // the window waits for the attempt it gave up to end
        cancel();
        return;
    }
    QDialog::closeEvent(event);
}

void frmSQLLogin::setConnecting(bool connecting) {
    connecting_ = connecting;
    for (QWidget* control : {static_cast<QWidget*>(txtServerName_), static_cast<QWidget*>(txtUser_),
                             static_cast<QWidget*>(txtPwd_), static_cast<QWidget*>(cmdConfirm_)})
        control->setEnabled(!connecting);
    // The wait text is restored each time, because cancel replaced it with the stopping text.
    labWait_->setText(QStringLiteral("正在连接服务器……按“取消”停止等待"));
    labWait_->setVisible(connecting);
    if (connecting) {
        setCursor(Qt::BusyCursor);
        cmdCancel_->setFocus();
    } else {
        unsetCursor();
    }
}

QString frmSQLLogin::FailureText(const qk::db::DbError& error) {
    QString text = QStringLiteral("输入数据库用户名或密码有误, 请重新输入!");
    const QString reason = QString::fromStdString(error.description()).trimmed();
    // A refused login shows only the fixed text; any other failure adds the server's reason on a
    // new line.
    if (!error.loginRefused() && !reason.isEmpty()) text += QLatin1Char('\n') + reason;
    return text;
}

void frmSQLLogin::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter on a focused 取消 cancels; anywhere else it confirms.
            (cmdCancel_->hasFocus() ? cmdCancel_ : cmdConfirm_)->click();
            return;
        // Escape goes through cancel instead of QDialog's reject, so while connecting it gives up
        // rather than closing.
        case Qt::Key_Escape: cancel(); return;
        default: QDialog::keyPressEvent(event);
    }
}

void frmSQLLogin::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintDialogSkin(painter, rect(), twipsToPixels(kTitleHeight));
}

}  // namespace qk::ui
