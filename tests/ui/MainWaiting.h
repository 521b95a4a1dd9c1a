#pragma once
// Waiting for the main window's server work (loads, runs), which runs on its worker
// thread: the window's event loop turns meanwhile, so dialogs can be answered.
#include <QCoreApplication>
#include <QElapsedTimer>

#include "ui/frmMain.h"

namespace qk::test {

// True when the window is idle (again) within the time.
inline bool waitIdle(qk::ui::frmMain& window, int timeoutMs = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (window.isBusy() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return !window.isBusy();
}

}  // namespace qk::test
