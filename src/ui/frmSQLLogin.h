#pragma once
// The SQL Server login window: server, login name and password; accepts them
// only after a test connection with them has opened. The test login of 确定 runs on the
// window's own thread, so the window stays painted; while it waits, 取消 (or Escape)
// gives the login up at once, and nothing of it reaches the server later.
#include <QDialog>
#include <QString>
#include <QThread>

#include <memory>
#include <optional>

#include "db/Connection.h"

class QLabel;
class QLineEdit;

namespace qk::ui {

class ClosePicture;
class PictureButton;

class frmSQLLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmSQLLogin(QWidget* parent = nullptr);
    ~frmSQLLogin() override;

    // Shows the window modally; after it closes, the connection text of an
    // opened test connection (not opened itself), or nothing.
    std::optional<qk::db::ConnectionText> ConnSql();
    // Opens a new test connection with the texts of the boxes; `error` receives
    // the driver's error text, empty on success. The connection stays open.
    bool ConnectDB(QString& error);
    // Copies the stored server, user and password into the boxes.
    void InitForm();
    // The error dialog's text for a failed login: the fixed text, and for anything but a
    // refused name or password (nothing listening, unknown host, time-out) the driver's
    // reason on a second line.
    static QString FailureText(const qk::db::DbError& error);

    QString server() const { return cServer_; }
    QString user() const { return cUser_; }
    QString password() const { return cPassword_; }
    QString database() const { return cDatabase_; }
    void setServer(const QString& value) { cServer_ = value; }
    void setUser(const QString& value) { cUser_ = value; }
    void setPassword(const QString& value) { cPassword_ = value; }
    void setDatabase(const QString& value) { cDatabase_ = value; }
    bool succeeded() const { return bSuccess_; }
    // A test login of 确定 is under way.
    bool isConnecting() const { return connecting_; }
    const qk::db::Connection* testConnection() const { return testConnection_.get(); }

signals:
    // A test login of 确定 has ended (opened, failed or given up).
    void attemptFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void createControls();
    QLineEdit* addEntry(const char* name, const QString& caption, const char* labelName,
                        const QString& tip, int top);
    void createButtons();
    void loadForm();
    void confirm();
    void cancel();
    void attemptDone(bool opened, const qk::db::DbError& error);
    void setConnecting(bool connecting);

    QString cServer_;
    QString cUser_;
    QString cPassword_;
    QString cDatabase_;
    bool bSuccess_ = false;
    std::unique_ptr<qk::db::Connection> testConnection_;
    qk::db::DbError lastError_;  // of the last ConnectDB
    bool connecting_ = false;
    bool givenUp_ = false;
    QThread loginThread_;
    QObject* loginContext_ = nullptr;  // lives on loginThread_

    QLineEdit* txtServerName_ = nullptr;
    QLineEdit* txtUser_ = nullptr;
    QLineEdit* txtPwd_ = nullptr;
    PictureButton* cmdConfirm_ = nullptr;
    PictureButton* cmdCancel_ = nullptr;
    ClosePicture* picExit_ = nullptr;
    QLabel* labWait_ = nullptr;
};

}  // namespace qk::ui
