// The delete button of the main window: hands the window's state to the deletion
// driver and shows its status and progress as it goes.
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>

#include "deletion/DeletionDriver.h"
#include "ui/CatalogueModel.h"
#include "ui/frmMain.h"
#include "ui/frmMsg.h"

namespace qk::ui {
namespace {

deletion::DeletionUi windowSide(frmMain& window, QProgressBar* bar, QLabel* report) {
    deletion::DeletionUi ui;
    ui.showMsg = [](int kind, const std::string& text) {
        return ShowMsg(kind, QString::fromStdString(text));
    };
    ui.showProgress = [bar, report](bool visible) {
        bar->setMinimum(0);
        bar->setVisible(visible);
        report->setVisible(visible);
    };
    ui.setProgressMaximum = [bar](int maximum) { bar->setMaximum(maximum); };
    // The run holds the event loop: paint each change at once.
    ui.setProgressValue = [bar](int value) {
        bar->setValue(value);
        bar->repaint();
    };
    ui.setStatus = [report](const std::string& text) {
        report->setText(QString::fromStdString(text));
        // The status line is named by its text: screen readers hear each new one.
        QAccessibleEvent named(report, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
        report->adjustSize();
        report->repaint();
    };
    ui.reload = [&window] { window.cboType_Click(); };
    // A row already deleted when a later one fails: no longer ticked, shown as done.
    ui.rowDone = [&window](int gridRow) { window.model()->markDone(gridRow); };
    return ui;
}

}  // namespace

void frmMain::cmdConfirm_Click() {
    emit deletionRequested();
    if (!context_.master) return;
    std::string& message = context_.message ? *context_.message : ownMessage_;
    std::string& version = context_.sqlVersionText ? *context_.sqlVersionText : ownVersion_;
    if (version.empty()) version = context_.sqlVersion;

    // The grid is copied: rows are marked done in the model's as they go, and the reload
    // at the end of a successful run replaces it.
    const catalogue::Grid grid = this->grid();
    deletion::DeletionRequest request{&grid,
                                      cType,
                                      accountFilterText().toStdString(),
                                      cCurAcc,
                                      deleteDatabasesChecked(),
                                      context_.productVariant,
                                      context_.server,
                                      context_.login};
    deletion::DeletionSession session{*context_.master, message, version};
    deletion::RunDeletion(request, session, windowSide(*this, ProBar_, labReport_), bDeleteDB);
}

}  // namespace qk::ui
