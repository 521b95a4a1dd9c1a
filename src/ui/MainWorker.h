#pragma once
// The main window's server work, on a thread of its own: the type list, the account
// filter list, catalogue loads and the deletion run. The window asks by queued calls
// (MainWorker::post) and hears back by queued signals; the window's thread never waits
// for the server. Before each piece of work the worker reopens the shared connections
// when one of them was found broken (a link failure or a time-out), with the login's
// stored connection text; a run is one piece of work, so nothing reconnects inside it.
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "catalogue/Catalogue.h"
#include "db/Connection.h"
#include "deletion/DeletionDriver.h"

namespace qk::ui {

// What a run needs, handed over whole to the worker (the grid is a copy).
struct DeletionJob {
    catalogue::Grid grid;
    deletion::DeletionRequest request;  // its grid points at `grid`
    deletion::DeletionUi ui;            // callable from the worker's thread
    std::string* message = nullptr;     // gMsg
    std::string* sqlVersion = nullptr;  // gSqlVersion
    bool deleteDatabases = false;       // bDeleteDB after the run
    deletion::DeletionOutcome outcome = deletion::DeletionOutcome::Failed;
    deletion::RunRecord record;  // the plan with its outcomes, the report
    std::string configError;     // a backup folder Config.ini did not take (window's thread)
};

// A finished catalogue load.
struct CatalogueResult {
    bool ok = false;
    catalogue::Grid grid;
    QString error;
};

// The window's side of a run made callable from the worker's thread: questions and
// result messages (showMsg, confirmPlan, showResult) run on the window's thread while the
// run waits for the answer (a blocking queued call); status, progress and the reload are
// queued to the window and the run goes on. A callback added to DeletionUi must be
// wrapped here too. `stop` is read by stopRequested.
deletion::DeletionUi CallsOnWindowThread(QObject* window, const deletion::DeletionUi& ui,
                                         std::shared_ptr<std::atomic<bool>> stop);

// The text for a load that failed with `error`: the server's text, or for a lost
// connection "与数据库服务器的连接已断开" with the reason on a second line.
QString ServerErrorText(const db::DbError& error);

class MainWorker : public QObject {
    Q_OBJECT
public:
    MainWorker(db::Connection* master, db::Connection* tempdb);

    // Runs `work` on the worker's thread, after the work asked for before it.
    void post(std::function<void(MainWorker&)> work);

    // On the worker's thread; each answers with its signal.
    void loadTypeList(const std::string& loginVersion);
    void loadAccounts(const std::string& sql);
    void loadCatalogue(catalogue::CatalogueKind kind, const catalogue::CatalogueContext& context);
    void runDeletion(const std::shared_ptr<DeletionJob>& job);

signals:
    void typeListLoaded(const QStringList& items, const QString& error);
    // The values of the column "Acc" (NULL as an empty optional, dropped here: only the
    // non-NULL values), or ok false with the error text.
    void accountsLoaded(bool ok, bool anyRow, const QStringList& values, const QString& error);
    void catalogueLoaded(const std::shared_ptr<qk::ui::CatalogueResult>& result);
    void deletionFinished(const std::shared_ptr<qk::ui::DeletionJob>& job);

private:
    // Reopens both shared connections when one of them is broken. False with the
    // message when that fails (the connections stay closed until the next try).
    bool connectionsReady(QString& error);
    // A read on the shared connections, once more after a reconnect when it found the
    // link broken. False with the text for the user.
    bool read(const std::function<bool(db::DbError&)>& query, QString& error);

    db::Connection* master_;
    db::Connection* tempdb_;
};

}  // namespace qk::ui
