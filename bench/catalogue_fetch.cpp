// The "SQL" catalogue statement and a plain name list over ODBC against a stand-in
// holding many databases: median fetch times.
//
//   bench_catalogue_fetch [N=10000] [runs=5]
#include <cstdio>
#include <cstdlib>

#include "BenchSupport.h"
#include "catalogue/CatalogueSql.h"
#include "db/Connection.h"
#include "support/StandinProcess.h"

int main(int argc, char** argv) {
    const int count = qk::bench::intArg(argc, argv, 1, 10000);
    const int runs = qk::bench::intArg(argc, argv, 2, 5);
    qk::test::StandinProcess server;
    if (!qk::bench::startStandin(server, {"--fixture", "many:" + std::to_string(count)})) return 1;
    qk::db::Connection conn;
    qk::db::DbError dbError;
    if (!conn.open(qk::bench::saLogin(server, "master"), dbError)) {
        std::fprintf(stderr, "connect: %s\n", dbError.description().c_str());
        return 1;
    }
    // Three statements are timed on the same master connection: the catalogue statement built for
    // major versions 9 and 11, and a plain name list.
    const struct {
        const char* label;
        std::string sql;
    } statements[] = {
        {"SQL catalogue (SQL Server 2005 form)", qk::catalogue::SqlCatalogueStatement(9)},
        {"SQL catalogue (SQL Server 2012 form)", qk::catalogue::SqlCatalogueStatement(11)},
        {"select name from master..sysdatabases", "select name from master..sysdatabases"},
    };
    std::printf("%d databases, median of %d runs\n", count, runs);
    for (const auto& s : statements) {
        size_t rows = 0;
        // Each run gets a fresh Recordset, and rows keeps the count from the last run. A failing
        // query is only reported, so its time still enters the median.
        const double ms = qk::bench::medianMs(runs, [&] {
            qk::db::Recordset rs;
            qk::db::DbError e;
            if (!conn.query(s.sql, rs, e)) std::fprintf(stderr, "%s\n", e.description().c_str());
            rows = rs.rows.size();
        });
        std::printf("%-40s %8.1f ms  (%zu rows)\n", s.label, ms, rows);
    }
    // The maximum resident size covers the whole process, not the last statement alone.
    std::printf("peak resident memory: %.1f MB\n", qk::bench::peakResidentMb());
    return 0;
}
