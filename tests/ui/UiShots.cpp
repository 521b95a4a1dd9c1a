// Renders the program's windows and saves pictures of them: the SQL Server
// login window, a question in the message dialog and the main window's frame.
// Usage: qk_ui_shots <output folder>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include "ui/SkinFrame.h"
#include "ui/frmMsg.h"
#include "ui/frmSQLLogin.h"

#include "ShotSupport.h"

namespace {

using qk::ui::shots::save;
using qk::ui::shots::settle;

bool shootLogin(const QDir& folder) {
    qk::ui::frmSQLLogin login;
    login.show();
    settle();
    return save(login, folder, QStringLiteral("login.png"));
}

bool shootQuestion(const QDir& folder) {
    bool saved = false;
    QTimer::singleShot(300, [&] {
        qk::ui::frmMsg& dialog = qk::ui::frmMsg::instance();
        saved = save(dialog, folder, QStringLiteral("message-question.png"));
        dialog.findChild<QAbstractButton*>(QStringLiteral("cmdNo"))->click();
    });
    qk::ui::ShowMsg(qk::MsgKind::Question,
                    QStringLiteral("重要提示:数据库删除后将不可恢复，确认操作吗？"));
    return saved;
}

bool shootFrame(const QDir& folder) {
    QWidget window;
    qk::ui::SkinFrame frame(&window);
    frame.setCaption(QStringLiteral("清库助手"));
    window.resize(qk::ui::SkinFrame::designSize());
    window.show();
    settle();
    return save(window, folder, QStringLiteral("frame.png"));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::optional<QDir> folder = qk::ui::shots::outputFolder();
    if (!folder) return 1;
    const bool ok = shootLogin(*folder) & shootQuestion(*folder) & shootFrame(*folder);
    return ok ? 0 : 1;
}
