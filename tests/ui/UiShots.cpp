// Renders the program's windows and saves pictures of them: the SQL Server
// login window, a question in the message dialog and the main window's frame.
// Usage: qk_ui_shots <output folder>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include "ui/SkinFrame.h"
#include "ui/frmMsg.h"
#include "ui/frmSQLLogin.h"

namespace {

bool save(QWidget& window, const QDir& folder, const QString& name)
{
    const QString path = folder.filePath(name);
    const bool saved = window.grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// Lets the window system map and paint a window before it is grabbed.
void settle()
{
    for (int round = 0; round < 20; ++round) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

bool shootLogin(const QDir& folder)
{
    qk::ui::frmSQLLogin login;
    login.show();
    settle();
    return save(login, folder, QStringLiteral("login.png"));
}

bool shootQuestion(const QDir& folder)
{
    bool saved = false;
    QTimer::singleShot(300, [&] {
        qk::ui::frmMsg& dialog = qk::ui::frmMsg::instance();
        saved = save(dialog, folder, QStringLiteral("message-question.png"));
        dialog.findChild<QAbstractButton*>(QStringLiteral("cmdNo"))->click();
    });
    qk::ui::ShowMsg(2, QStringLiteral("重要提示:数据库删除后将不可恢复，确认操作吗？"));
    return saved;
}

bool shootFrame(const QDir& folder)
{
    QWidget window;
    qk::ui::SkinFrame frame(&window);
    frame.setCaption(QStringLiteral("清库助手"));
    window.resize(qk::ui::SkinFrame::designSize());
    window.show();
    settle();
    return save(window, folder, QStringLiteral("frame.png"));
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const QDir folder(args.size() > 1 ? args.at(1) : QStringLiteral("screenshots"));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder.path()));
        return 1;
    }
    const bool ok = shootLogin(folder) & shootQuestion(folder) & shootFrame(folder);
    return ok ? 0 : 1;
}
