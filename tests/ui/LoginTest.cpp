// The SQL Server login window: pre-fill, keys and tab order, failed and
// (against the stand-in) successful logins.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>

#include "MessageDriver.h"
#include "config/Config.h"
#include "ui/LoginDefaults.h"
#include "ui/frmSQLLogin.h"

#ifdef QK_HAVE_STANDIN
#include "support/StandinProcess.h"
#endif

using qk::test::ShownMessage;
using qk::test::whenMessageOpen;
using qk::ui::frmSQLLogin;

namespace {

// First line of every login failure message. FailureText adds the driver's reason as a second line
// unless the login itself was refused.
const QString kLoginError = QStringLiteral("输入数据库用户名或密码有误, 请重新输入!");

// A loopback port on which nothing listens: bound once by us, then released.
int closedPort() {
    // Binding port 0 makes the kernel pick a free loopback port, and getsockname reads it back.
    // After close nothing listens there, so a connection to it is normally refused at once instead
    // of hanging.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A loopback listener that accepts connections and never answers them.
class SilentListener {
public:
    // Non-blocking so that accept4 in accepted() returns with EAGAIN instead of blocking when no
    // connection is waiting. Port 0 again lets the kernel choose the port.
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() {
        // Closes the sockets this object accepted and then the listening socket; the object owns
        // all of them.
        for (int fd : accepted_) ::close(fd);
        ::close(fd_);
    }
    int port() const { return port_; }
    // Accepts what is waiting; the number of connections accepted so far.
    int accepted() {
        // Drains every pending connection. Each accepted socket is also non-blocking, so that recv
        // in closedByClient cannot stall the test.
        for (int fd; (fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;)
            accepted_.push_back(fd);
        return static_cast<int>(accepted_.size());
    }
    // The client closed connection `index` (its end of stream arrived).
    bool closedByClient(int index) {
        // index must be below the count last returned by accepted().
        char buffer[4096];
        // Reads and discards whatever the client sent until the stream ends.
        for (;;) {
            const ssize_t got =
                ::recv(accepted_[static_cast<size_t>(index)], buffer, sizeof buffer, 0);
            // recv returning 0 means an orderly close by the client.
            if (got == 0) return true;
            // EAGAIN means the connection is still open with nothing more to read, so the result
            // is false. Any other error, such as a reset, also counts as closed.
            if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
        }
    }

private:
    // Listening socket; accepted_ holds the sockets taken from it.
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

// Both lookups return null when no child has that object name.
QLineEdit* box(frmSQLLogin& form, const char* name) {
    return form.findChild<QLineEdit*>(QString::fromLatin1(name));
}

QAbstractButton* button(frmSQLLogin& form, const char* name) {
    return form.findChild<QAbstractButton*>(QString::fromLatin1(name));
}

// Writes straight into the line edits, as typing would, without going through setServer, setUser
// or setPassword.
void fillBoxes(frmSQLLogin& form, const QString& server, const QString& user,
               const QString& password) {
    box(form, "txtServerName")->setText(server);
    box(form, "txtUser")->setText(user);
    box(form, "txtPwd")->setText(password);
}

// Runs `press` (a key or click that confirms) and waits until the test login it starts has
// ended, its error dialog (if any) answered.
bool confirmAndWait(frmSQLLogin& form, const std::function<void()>& press) {
    // The spy is made before press() so that a finish signalled during press() itself is counted.
    QSignalSpy finished(&form, &frmSQLLogin::attemptFinished);
    press();
    // Skips the wait if the attempt already finished. Otherwise it waits up to 30 s and returns
    // false on timeout.
    return finished.count() > 0 || finished.wait(30000);
}

// Presses confirm and answers the error dialog that should follow.
ShownMessage confirmExpectingError(frmSQLLogin& form) {
    ShownMessage shown;
    // shown is filled when the dialog opens and is returned by value once the attempt has ended.
    whenMessageOpen(&shown, QStringLiteral("cmdConfirm"));
    confirmAndWait(form, [&] { QTest::mouseClick(button(form, "cmdConfirm"), Qt::LeftButton); });
    return shown;
}

}  // namespace

class LoginTest : public QObject {
    Q_OBJECT
private slots:
    void defaultsWithoutConfig();
    void controlsAndTexts();
    void configValuesPrefillTheBoxes();
    void tabOrderAndEscape();
    void enterConfirmsAndFailureSelectsThePassword();
    void failureTextAddsTheReasonUnlessTheLoginWasRefused();
    void givenUpLoginLeavesNothingBehind();
    void cancelAfterFailureKeepsStoredValues();
    void successAfterFailuresStoresTheLastEntries();
};

void LoginTest::defaultsWithoutConfig() {
    QTemporaryDir emptyFolder;
    frmSQLLogin form;
    qk::ui::ApplyLoginDefaults(form,
                               qk::config::LoadLoginDefaultsFrom(emptyFolder.path().toStdString()));
    form.show();
    QCOMPARE(box(form, "txtServerName")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(box(form, "txtUser")->text(), QStringLiteral("SA"));
    QCOMPARE(box(form, "txtPwd")->text(), QString());
    QVERIFY(box(form, "txtServerName")->isEnabled());
    QCOMPARE(form.database(), QStringLiteral("master"));
    QVERIFY(!form.succeeded());
    // The test connection object exists from the start but is opened only by a successful login.
    QVERIFY(form.testConnection() && !form.testConnection()->isOpen());
}

void LoginTest::controlsAndTexts() {
    frmSQLLogin form;
    QVERIFY(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(form.findChild<QLabel*>("labHint")->text(), QStringLiteral("服务器设置"));
    QCOMPARE(form.findChild<QLabel*>("labServer")->text(), QStringLiteral("*服务器"));
    QCOMPARE(form.findChild<QLabel*>("labUser")->text(), QStringLiteral("*操作员"));
    QCOMPARE(form.findChild<QLabel*>("labPwd")->text(), QStringLiteral("口令"));
    QCOMPARE(box(form, "txtServerName")->toolTip(), QStringLiteral("请输入服务器名称"));
    QCOMPARE(box(form, "txtUser")->toolTip(), QStringLiteral("请输入操作员"));
    QCOMPARE(box(form, "txtPwd")->toolTip(), QStringLiteral("请输入口令"));
    QCOMPARE(box(form, "txtPwd")->echoMode(), QLineEdit::Password);
    box(form, "txtPwd")->setText(QStringLiteral("口令x1"));
    // The password has four characters, so four asterisks show. Echoing counts characters, not
    // UTF-8 bytes.
    QCOMPARE(box(form, "txtPwd")->displayText(), QStringLiteral("****"));
    QVERIFY(button(form, "cmdConfirm") && button(form, "cmdCancel") && button(form, "picExit"));

    // A left-button drag on the background moves the window.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The grip point is 8 pixels in from the bottom-left corner and is assumed to be bare
    // background.
    const QPoint before = form.pos(), grip(8, form.height() - 8);
    QTest::mousePress(&form, Qt::LeftButton, {}, grip);
    QTest::mouseMove(&form, grip + QPoint(30, 20));
    QTest::mouseRelease(&form, Qt::LeftButton, {}, grip + QPoint(30, 20));
    QCOMPARE(form.pos(), before + QPoint(30, 20));
}

void LoginTest::configValuesPrefillTheBoxes() {
    QTemporaryDir folder;
    // The expected values show that the loader drops a trailing // comment and surrounding spaces,
    // reads the user from the key Sa, and keeps ';' and braces in the password as they are.
    std::ofstream(folder.filePath("Config.ini").toStdString())
        << "[Login]\nServer = 10.0.0.5 // office server\nSa=  kjuser  \nPwd=p;w{d}\n";
    frmSQLLogin form;
    qk::ui::ApplyLoginDefaults(form,
                               qk::config::LoadLoginDefaultsFrom(folder.path().toStdString()));
    form.show();
    QCOMPARE(box(form, "txtServerName")->text(), QStringLiteral("10.0.0.5"));
    QCOMPARE(box(form, "txtUser")->text(), QStringLiteral("kjuser"));
    QCOMPARE(box(form, "txtPwd")->text(), QStringLiteral("p;w{d}"));

    // Values set from outside before the window appears are shown as they are.
    frmSQLLogin other;
    // In C++ this literal is db\ERP, a server name with an instance part, and it must be shown
    // unchanged.
    other.setServer(QStringLiteral("db\\ERP"));
    other.setUser(QStringLiteral("sa"));
    other.setPassword(QStringLiteral("x"));
    other.show();
    QCOMPARE(box(other, "txtServerName")->text(), QStringLiteral("db\\ERP"));
    QCOMPARE(box(other, "txtUser")->text(), QStringLiteral("sa"));
    QCOMPARE(box(other, "txtPwd")->text(), QStringLiteral("x"));
}

void LoginTest::tabOrderAndEscape() {
    frmSQLLogin form;
    form.show();
    // Key clicks and focus moves need an active window, not just an exposed one.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    box(form, "txtServerName")->setFocus();
    const char* order[] = {"txtUser", "txtPwd", "cmdConfirm"};
    for (const char* next : order) {
        // Tab goes to whichever widget has focus, so each step checks the next stop in the order
        // server, user, password, confirm.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(next));
    }

    box(form, "txtServerName")->setText(QStringLiteral("elsewhere"));
    QTest::keyClick(box(form, "txtServerName"), Qt::Key_Escape);
    QVERIFY(!form.isVisible());
    // Escape closes without keeping the edited box: server() still returns the stored 127.0.0.1.
    QCOMPARE(form.server(), QStringLiteral("127.0.0.1"));
    QVERIFY(!form.succeeded());

    // Enter on a focused 取消 cancels (no login is tried, no message appears).
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The server points at a closed port, so a login started by mistake would fail and show a
    // message. The checks below show that none was tried.
    box(form, "txtServerName")->setText(QStringLiteral("127.0.0.1,%1").arg(closedPort()));
    button(form, "cmdCancel")->setFocus();
    QTest::keyClick(button(form, "cmdCancel"), Qt::Key_Return);
    QVERIFY(!form.isVisible());
    QVERIFY(!qk::ui::frmMsg::instance().isVisible());
    QVERIFY(!form.succeeded());
    QVERIFY(!form.testConnection()->isOpen());
    QCOMPARE(form.server(), QStringLiteral("127.0.0.1"));
}

void LoginTest::enterConfirmsAndFailureSelectsThePassword() {
    frmSQLLogin form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The "host,port" form picks the port. The closed port makes the attempt fail quickly instead
    // of timing out.
    const QString server = QStringLiteral("127.0.0.1,%1").arg(closedPort());
    fillBoxes(form, server, QStringLiteral("sa"), QStringLiteral("wrong"));

    ShownMessage shown;
    whenMessageOpen(&shown, QStringLiteral("cmdConfirm"));
    // Return pressed in the user box confirms, like a click on cmdConfirm.
    QVERIFY(confirmAndWait(form, [&] { QTest::keyClick(box(form, "txtUser"), Qt::Key_Return); }));
    QVERIFY(shown.seen);
    // Not a wrong password: the driver's reason follows on a second line.
    const QStringList lines = shown.text.split(QLatin1Char('\n'));
    // A refused connection is not a wrong password, so the driver's reason follows on a second
    // line.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], kLoginError);
    QVERIFY(!lines[1].trimmed().isEmpty());
    QCOMPARE(shown.visibleItems, (QStringList{"picError", "cmdConfirm"}));
    QVERIFY(form.isVisible());
    // After a failure, the password box is focused with its whole text selected, so retyping
    // replaces it.
    QCOMPARE(box(form, "txtPwd")->selectedText(), QStringLiteral("wrong"));
    QCOMPARE(form.focusWidget(), box(form, "txtPwd"));
    QVERIFY(!form.succeeded());
    QVERIFY(!form.testConnection()->isOpen());

    QString error;
    // ConnectDB returns false and hands back the driver's error text through the out parameter.
    QVERIFY(!form.ConnectDB(error));
    QVERIFY2(!error.isEmpty(), "the driver's error text is handed back");
}

void LoginTest::failureTextAddsTheReasonUnlessTheLoginWasRefused() {
    // Builds a DbError holding one record of SQLSTATE, native error number and message.
    const auto error = [](const char* state, int native, const char* text) {
        qk::db::DbError e;
        e.records.push_back({state, native, text});
        return e;
    };
    struct Case {
        qk::db::DbError error;
        QString expected;
    };
    // Only the login-refused record (28000 / 18456) and an error with no records give the first
    // line alone. The other records add their message with the bracketed prefixes dropped.
    const Case cases[] = {
        {error("28000", 18456, "[FreeTDS][SQL Server]Login failed for user 'sa'."), kLoginError},
        {error("08001", 20009,
               "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not "
               "exist"),
         kLoginError +
             QStringLiteral(
                 "\nUnable to connect: Adaptive Server is unavailable or does not exist")},
        {error("HYT00", 0, "[FreeTDS][SQL Server]Login timeout expired"),
         kLoginError + QStringLiteral("\nLogin timeout expired")},
        {qk::db::DbError{}, kLoginError},
    };
    for (const Case& c : cases) QCOMPARE(frmSQLLogin::FailureText(c.error), c.expected);
}

// A server that accepts and never answers: 取消 stops the waiting at once, the window stays
// usable, the driver's connection is closed, and no later connection reaches the server.
void LoginTest::givenUpLoginLeavesNothingBehind() {
    // Accepts TCP connections but never replies, so the login hangs during its handshake.
    SilentListener silent;
    frmSQLLogin form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    fillBoxes(form, QStringLiteral("127.0.0.1,%1").arg(silent.port()), QStringLiteral("sa"),
              QStringLiteral("x"));
    QSignalSpy finished(&form, &frmSQLLogin::attemptFinished);
    QTest::mouseClick(button(form, "cmdConfirm"), Qt::LeftButton);
    // The attempt runs without blocking: right after the click the form reports that it is still
    // connecting.
    QVERIFY(form.isConnecting());
    // Polls for up to 10 s until the driver's connection has reached the listener.
    QTRY_COMPARE_WITH_TIMEOUT(silent.accepted(), 1, 10000);
    // The window is not blocked while it waits: its event loop turns.
    QVERIFY(form.findChild<QLabel*>("labWait")->isVisible());
    // The input boxes stay disabled while an attempt is running.
    QVERIFY(!box(form, "txtServerName")->isEnabled());

    QElapsedTimer givingUp;
    givingUp.start();
    QTest::mouseClick(button(form, "cmdCancel"), Qt::LeftButton);
    // The first 取消 only ends the running attempt. It must signal attemptFinished within 3 s and
    // show no error.
    QVERIFY(finished.wait(3000));
    QVERIFY2(givingUp.elapsed() < 3000, "the login ends at once when given up");
    QVERIFY(!form.isConnecting());
    QVERIFY(form.isVisible());
    QVERIFY(!qk::ui::frmMsg::instance().isVisible());
    QVERIFY(box(form, "txtServerName")->isEnabled());
    QVERIFY(!form.testConnection()->isOpen());
    QVERIFY(!form.succeeded());
    // The driver's socket must be closed from the client side, not just abandoned.
    QTRY_VERIFY_WITH_TIMEOUT(silent.closedByClient(0), 3000);
    QTest::qWait(4000);  // longer than a driver's retry would take to come back
    // Still one connection, so no retry reached the server after giving up.
    QCOMPARE(silent.accepted(), 1);

    // 取消 again closes the window.
    QTest::mouseClick(button(form, "cmdCancel"), Qt::LeftButton);
    QVERIFY(!form.isVisible());
}

void LoginTest::cancelAfterFailureKeepsStoredValues() {
    frmSQLLogin form;
    // Stored values are set before ConnSql shows the window. The user stays at its built-in SA.
    form.setServer(QStringLiteral("127.0.0.1,%1").arg(closedPort()));
    form.setPassword(QStringLiteral("first"));
    ShownMessage shown;
    // The zero-delay timer runs the lambda once ConnSql's own event loop is turning. ConnSql
    // returns only after the lambda's 取消 has closed the window.
    QTimer::singleShot(0, &form, [&] {
        fillBoxes(form, form.server(), QStringLiteral("other"), QStringLiteral("second"));
        shown = confirmExpectingError(form);
        QTest::mouseClick(button(form, "cmdCancel"), Qt::LeftButton);
    });
    QVERIFY(!form.ConnSql().has_value());
    QVERIFY(shown.text.startsWith(kLoginError + QLatin1Char('\n')));
    // Entries from a failed attempt are not stored: user and password keep their values from
    // before the window opened.
    QCOMPARE(form.user(), QStringLiteral("SA"));
    QCOMPARE(form.password(), QStringLiteral("first"));
    QVERIFY(!form.succeeded());

    // The close picture closes the window the same way.
    QTimer::singleShot(0, &form,
                       [&] { QTest::mouseClick(button(form, "picExit"), Qt::LeftButton); });
    QVERIFY(!form.ConnSql().has_value());
    QCOMPARE(form.password(), QStringLiteral("first"));
}

void LoginTest::successAfterFailuresStoresTheLastEntries() {
#ifndef QK_HAVE_STANDIN
    // Skipped, not failed, when the build has no StandinProcess.
    QSKIP("the SQL Server stand-in is not built");
#else
    qk::test::StandinProcess standin;
    std::string startError;
    // Started with no fixtures; the server name and the SA password come from the process.
    QVERIFY2(standin.start({}, &startError), startError.c_str());
    const QString server = QString::fromStdString(standin.server());
    const QString password = QString::fromStdString(standin.saPassword());

    frmSQLLogin form;
    QList<ShownMessage> errors;
    QTimer::singleShot(0, &form, [&] {
        // Two wrong passwords and an empty one: each must fail as a refused login, with the first
        // line only.
        for (const char* wrong : {"wrong1", "wrong2", ""}) {
            fillBoxes(form, server, QStringLiteral("sa"), QString::fromLatin1(wrong));
            errors << confirmExpectingError(form);
        }
        fillBoxes(form, server, QStringLiteral("sa"), password);
        confirmAndWait(form,
                       [&] { QTest::mouseClick(button(form, "cmdConfirm"), Qt::LeftButton); });
    });
    // Blocks until the lambda's last confirm succeeds and closes the window, then returns the
    // connection text built from the last entries.
    const std::optional<qk::db::ConnectionText> text = form.ConnSql();

    QCOMPARE(errors.size(), 3);
    for (const ShownMessage& shown : errors) QCOMPARE(shown.text, kLoginError);
    QVERIFY(text.has_value());
    QCOMPARE(QString::fromStdString(text->server), server);
    QCOMPARE(QString::fromStdString(text->user), QStringLiteral("sa"));
    QCOMPARE(QString::fromStdString(text->password), password);
    QCOMPARE(QString::fromStdString(text->database), QStringLiteral("master"));
    QVERIFY(form.succeeded());
    QCOMPARE(form.server(), server);
    QCOMPARE(form.user(), QStringLiteral("sa"));
    QCOMPARE(form.password(), password);
    // After a success the test connection stays open.
    QVERIFY(form.testConnection()->isOpen());
#endif
}

QTEST_MAIN(LoginTest)
#include "LoginTest.moc"
