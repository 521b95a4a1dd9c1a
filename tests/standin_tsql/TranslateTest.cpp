// Statement -> rows or error number, on a few small tables.
#include <gtest/gtest.h>

#include "TsqlHarness.h"

namespace standin::tsql::testing {
namespace {

class TranslateTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.createTable("master", "people",
                      "id INTEGER, name TEXT COLLATE TSQL_CI, city TEXT COLLATE TSQL_CI");
        h.execSqlite("INSERT INTO master__people VALUES (1,'Ann','Oslo'),(2,'bob','Rome'),"
                     "(3,'Cid ','oslo'),(4,'Dee',NULL)");
    }

    Rows rows(const std::string& sql) {
        Outcome o = h.run(sql);
        EXPECT_EQ(o.error, 0) << sql << " -> " << o.errorText;
        return o.rows;
    }

    int error(const std::string& sql) { return h.run(sql).error; }

    Harness h;
};

TEST_F(TranslateTest, SimpleSelectWhereOrder) {
    EXPECT_EQ(rows("select name from people where city='OSLO' order by id desc"),
              (Rows{{"Cid "}, {"Ann"}}));
    EXPECT_EQ(rows("SELECT id FROM master..people WHERE name = 'cid' ORDER BY id"),
              (Rows{{"3"}}));
}

TEST_F(TranslateTest, DataChanges) {
    EXPECT_EQ(error("insert into people (id, name) values (5, 'Eve'), (6, N'张三')"), 0);
    EXPECT_EQ(error("update people set city = 'Bern' where id >= 5"), 0);
    EXPECT_EQ(error("delete master..people where name like 'ann'"), 0);
    EXPECT_EQ(rows("select count(*) from people where city = 'bern'"), (Rows{{"2"}}));
    EXPECT_EQ(rows("select count(*) from people"), (Rows{{"5"}}));
}

TEST_F(TranslateTest, MissingTableIs208) {
    Outcome o = h.run("select * from qxsystem..ua_account");
    EXPECT_EQ(o.error, 208);
    EXPECT_EQ(o.errorText, "Invalid object name 'qxsystem..ua_account'.");
}

}  // namespace
}  // namespace standin::tsql::testing
