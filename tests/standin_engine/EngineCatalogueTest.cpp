// Databases, files, catalogue views and result typing of the engine.
#include "EngineHarness.h"

namespace standin::testing {
namespace {

using CatalogueTest = EngineTest;

TEST_F(CatalogueTest, NewFolderStartsWithTheSystemDatabases) {
    EXPECT_EQ(query("select name, dbid from master..sysdatabases order by dbid"),
              (Rows{{"master", "1"}, {"tempdb", "2"}, {"model", "3"}, {"msdb", "4"}}));
    EXPECT_TRUE(exists(dir() + "/data/master.mdf"));
    EXPECT_EQ(session->spid(), 51);
    EXPECT_EQ(session->currentDatabase(), "master");
}

}  // namespace
}  // namespace standin::testing
