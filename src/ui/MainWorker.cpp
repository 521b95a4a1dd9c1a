/*
 * Runs the main window's database reads and its deletion run on the worker object's thread, and
 * routes the run's interface callbacks back to the window's thread. Work arrives through post as
 * queued calls. Each load goes through read, which first lets connectionsReady reopen broken
 * connections and repeats a query once when the link was lost, then answers by a signal.
 * CallsOnWindowThread wraps a DeletionUi so that questions hold the run until the window answers,
 * while progress and status calls are queued without waiting.
 */
#include "ui/MainWorker.h"

#include <QMetaObject>

#include "detect/ProductDetection.h"

namespace qk::ui {
namespace {

const char* const kConnectionLost = "与数据库服务器的连接已断开";

// Runs `work` on the window's thread and waits for it.
template <typename Result>
Result askWindow(QObject* window, const std::function<Result()>& work) {
    // Capturing result and work by reference holds only because the blocking call returns after
    // the lambda has run; it must be called from a thread other than the window's, or it would
    // wait on itself.
    Result result{};
    QMetaObject::invokeMethod(
        window, [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

// Queues `work` to the window's thread.
void tellWindow(QObject* window, std::function<void()> work) {
    // Nothing waits here, so the work must own copies of its arguments, which the callers capture
    // by value.
    QMetaObject::invokeMethod(window, std::move(work), Qt::QueuedConnection);
}

}  // namespace

deletion::DeletionUi CallsOnWindowThread(QObject* window, const deletion::DeletionUi& ui,
                                         std::shared_ptr<std::atomic<bool>> stop) {
    deletion::DeletionUi worker;
    // showMsg is always wrapped; confirmPlan, showResult and rowDone stay empty when the window
    // gave none.
    worker.showMsg = [window, show = ui.showMsg](MsgKind kind, const std::string& text) {
        return askWindow<MsgAnswer>(window, [&] { return show(kind, text); });
    };
    if (ui.confirmPlan) {
        worker.confirmPlan = [window, confirm = ui.confirmPlan](const deletion::Plan& plan) {
            return askWindow<deletion::PlanAnswer>(window, [&] { return confirm(plan); });
        };
    }
    if (ui.showResult) {
        worker.showResult = [window, show = ui.showResult](MsgKind kind, const std::string& text,
                                                           const std::string& path) {
            // showResult returns nothing, so a dummy bool gives askWindow a result type while the
            // run still waits.
            askWindow<bool>(window, [&] {
                show(kind, text, path);
                return true;
            });
        };
    }
    worker.showProgress = [window, f = ui.showProgress](bool visible) {
        tellWindow(window, [f, visible] { f(visible); });
    };
    worker.setProgressMaximum = [window, f = ui.setProgressMaximum](int maximum) {
        tellWindow(window, [f, maximum] { f(maximum); });
    };
    worker.setProgressValue = [window, f = ui.setProgressValue](int value) {
        tellWindow(window, [f, value] { f(value); });
    };
    worker.setStatus = [window, f = ui.setStatus](const std::string& text) {
        tellWindow(window, [f, text] { f(text); });
    };
    worker.reload = [window, f = ui.reload] { tellWindow(window, f); };
    if (ui.rowDone) {
        worker.rowDone = [window, f = ui.rowDone](int gridRow) {
            tellWindow(window, [f, gridRow] { f(gridRow); });
        };
    }
    // A null stop flag means no stop is ever requested.
    worker.stopRequested = [stop] { return stop && stop->load(); };
    return worker;
}

QString ServerErrorText(const db::DbError& error) {
    const QString reason = QString::fromStdString(error.description());
    // A time-out or a non-link error keeps the server's text alone; a lost link gets the fixed
    // message first, with the reason on a second line only when there is one.
    if (!error.linkLost() || error.timedOut()) return reason;
    return QString::fromUtf8(kConnectionLost) +
           (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason);
}

MainWorker::MainWorker(db::Connection* master, db::Connection* tempdb)
    : master_(master), tempdb_(tempdb) {}

void MainWorker::post(std::function<void(MainWorker&)> work) {
    QMetaObject::invokeMethod(
        this, [this, work = std::move(work)] { work(*this); }, Qt::QueuedConnection);
}

bool MainWorker::connectionsReady(QString& error) {
    if (!master_ || !tempdb_) return true;  // a window without a server reads nothing anyway
    const bool broken =
        master_->isBroken() || tempdb_->isBroken() || !master_->isOpen() || !tempdb_->isOpen();
    if (!broken) return true;
    db::DbError dbError;
    // && reopens tempdb only after master succeeded, and dbError holds the failure of whichever
    // one did not reopen.
    if (master_->reopen(dbError) && tempdb_->reopen(dbError)) return true;
    // Both are closed on failure, so the next call finds them not open and tries again.
    master_->close();
    tempdb_->close();
    const QString reason = QString::fromStdString(dbError.description());
    error = QString::fromUtf8(kConnectionLost) +
            (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason);
    return false;
}

bool MainWorker::read(const std::function<bool(db::DbError&)>& query, QString& error) {
    if (!connectionsReady(error)) return false;
    db::DbError dbError;
    if (query(dbError)) return true;
    // A read found the link broken (the server went away and may be back): open the
    // connections again and read once more. Only reads are repeated, never a run.
    if (dbError.linkLost() && !dbError.timedOut() && connectionsReady(error)) {
        // The first failure is cleared so that the second attempt's error is the one reported.
        dbError = {};
        if (query(dbError)) return true;
    }
    // error is already set when connectionsReady failed, and that connection-lost text is kept
    // over the query's own.
    if (error.isEmpty()) error = ServerErrorText(dbError);
    return false;
}

void MainWorker::loadTypeList(const std::string& loginVersion) {
    QString error;
    QStringList items;
    if (master_) {
        read(
            [&](db::DbError& dbError) {
                // Cleared inside the query so that a repeated read does not add the items twice.
                items.clear();
                for (const std::string& item :
                     detect::TypeListItems(loginVersion, *master_, dbError))
                    items << QString::fromStdString(item);
                return dbError.empty();
            },
            error);
    }
    // Without a master connection, both the list and the error are empty.
    emit typeListLoaded(items, error);
}

void MainWorker::loadAccounts(const std::string& sql) {
    QString error;
    db::Recordset result;
    if (!tempdb_ ||
        !read([&](db::DbError& dbError) { return tempdb_->query(sql, result, dbError); }, error)) {
        // ok false also covers a missing tempdb connection, with an empty error.
        emit accountsLoaded(false, false, {}, error);
        return;
    }
    QStringList values;
    const int column = result.columnIndex("Acc");
    if (column >= 0) {
        for (const auto& row : result.rows) {
            if (row[static_cast<size_t>(column)])
                values << QString::fromStdString(*row[static_cast<size_t>(column)]);
        }
    }
    // anyRow comes from the rows themselves, so a result whose Acc values are all NULL still
    // counts as having rows.
    emit accountsLoaded(true, !result.empty(), values, {});
}

void MainWorker::loadCatalogue(catalogue::CatalogueKind kind,
                               const catalogue::CatalogueContext& context) {
    // Shared so that the queued signal carries the grid to the window's thread without copying it.
    auto result = std::make_shared<CatalogueResult>();
    // Short-circuits: without master the result stays not ok, with an empty error.
    result->ok = master_ && read(
                                [&](db::DbError& dbError) {
                                    return catalogue::LoadCatalogue(kind, context, *master_,
                                                                    result->grid, dbError);
                                },
                                result->error);
    emit catalogueLoaded(result);
}

void MainWorker::runDeletion(const std::shared_ptr<DeletionJob>& job) {
    QString error;
    // The run is refused before it starts: the user sees the error, and the window still receives
    // deletionFinished with outcome Failed.
    if (!master_ || !connectionsReady(error)) {
        job->ui.showMsg(MsgKind::Error, error.toStdString());
        job->outcome = deletion::DeletionOutcome::Failed;
        emit deletionFinished(job);
        return;
    }
    // The session writes through job->message and job->sqlVersion, so both must be set.
    deletion::DeletionSession session{*master_, *job->message, *job->sqlVersion};
    job->outcome =
        deletion::RunDeletion(job->request, session, job->ui, job->deleteDatabases, &job->record);
    emit deletionFinished(job);
}

}  // namespace qk::ui
