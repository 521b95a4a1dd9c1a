// Loading the "SQL" catalogue of a server with many databases into the main window
// (statement, grid, model, view) against fetching the same statement over ODBC alone.
//
//   bench_catalogue_model [N=10000] [runs=7]
#include <QApplication>
#include <QComboBox>
#include <QTableView>

#include <cstdio>
#include <cstdlib>

#include "BenchSupport.h"
#include "catalogue/Catalogue.h"
#include "db/Connection.h"
#include "support/StandinProcess.h"
#include "ui/frmMain.h"

namespace {

// The window's server work runs on its worker thread: wait for it to be done.
void waitIdle(const qk::ui::frmMain& window) {
    while (window.isBusy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = qk::bench::intArg(argc, argv, 1, 10000);
    const int runs = qk::bench::intArg(argc, argv, 2, 7);

    qk::test::StandinProcess server;
    if (!qk::bench::startStandin(server, {"--fixture", "many:" + std::to_string(count)})) return 1;
    const qk::db::ConnectionText master = qk::bench::saLogin(server, "master");
    const qk::db::ConnectionText tempdb = qk::bench::saLogin(server, "Tempdb");
    qk::db::Connection masterConn, tempdbConn, directConn;
    qk::db::DbError dbError;
    if (!masterConn.open(master, dbError) || !tempdbConn.open(tempdb, dbError) ||
        !directConn.open(master, dbError)) {
        std::fprintf(stderr, "connect: %s\n", dbError.description().c_str());
        return 1;
    }

    qk::ui::MainContext context{&masterConn, &tempdbConn, "", "", "SQL Server 2005 SP2 企业版", ""};
    qk::ui::frmMain window(context);
    window.show();
    auto* types = window.findChild<QComboBox*>("cboType");
    types->setCurrentIndex(types->findText("SQL"));
    window.cboType_Click();
    waitIdle(window);

    const auto* view = window.findChild<QTableView*>("grdTable");
    const std::string sql =
        qk::catalogue::CatalogueStatement(qk::catalogue::CatalogueKind::Databases, {9, false, ""});
    size_t fetched = 0;
    // Alternate the two so that both see the same server conditions.
    std::vector<double> windowTimes, odbcTimes;
    for (int i = 0; i < runs; ++i) {
        windowTimes.push_back(qk::bench::medianMs(1, [&] {
            window.LoadDB();
            waitIdle(window);  // the worker loads, the window fills, lays out and paints
        }));
        odbcTimes.push_back(qk::bench::medianMs(1, [&] {
            qk::db::Recordset rs;
            qk::db::DbError e;
            directConn.query(sql, rs, e);
            fetched = rs.rows.size();
        }));
    }
    const double windowMs = qk::bench::median(windowTimes);
    const double odbcMs = qk::bench::median(odbcTimes);
    std::printf("%d databases, median of %d runs\n", count, runs);
    std::printf("main window load and fill: %8.1f ms (%d rows in the view)\n", windowMs,
                view->model()->rowCount());
    std::printf("ODBC fetch alone:          %8.1f ms (%zu rows)\n", odbcMs, fetched);
    std::printf("ratio: %.2f (goal <= 1.2)\n", windowMs / odbcMs);
    std::printf("peak resident memory: %.1f MB (goal <= 100 MB)\n", qk::bench::peakResidentMb());
    return 0;
}
