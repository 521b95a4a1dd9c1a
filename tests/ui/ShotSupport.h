#pragma once
// Shared by the picture programs qk_ui_shots and qk_ui_main_shots: the output
// folder, letting a window paint, and saving its picture.
#include <QApplication>
#include <QDir>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <optional>

namespace qk::ui::shots {

// The folder named by the first argument ("screenshots" without one), created when
// missing; nullopt (after saying why) when it cannot be created.
inline std::optional<QDir> outputFolder() {
    const QStringList args = QApplication::arguments();
    const QDir folder(args.size() > 1 ? args.at(1) : QStringLiteral("screenshots"));
    if (QDir().mkpath(folder.path())) return folder;
    std::fprintf(stderr, "cannot create %s\n", qPrintable(folder.path()));
    return std::nullopt;
}

inline bool save(QWidget& window, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    const bool saved = window.grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// Lets the window system map and paint a window before it is grabbed.
inline void settle() {
    for (int round = 0; round < 20; ++round) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

}  // namespace qk::ui::shots
