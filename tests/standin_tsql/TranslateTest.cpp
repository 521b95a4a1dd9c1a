// Statement -> rows or error number, one construct at a time, on two small tables.
#include <gtest/gtest.h>

#include "TsqlHarness.h"

namespace standin::tsql::testing {
namespace {

// One SELECT and the rows it must give, compared in order, each cell as text with SQL NULL written
// "NULL".
struct RowsCase {
    const char* sql;
    Rows expected;
};

// One statement and the SQL Server message it must fail with.
struct ErrorCase {
    const char* sql;
    int number;
    const char* text;  // nullptr: only the number is checked
};

class TranslateTest : public ::testing::Test {
protected:
    // Tables are made through the harness so the catalog knows them, then filled straight through
    // SQLite under their stored names master__people and master__pets. Person 3's trailing blank
    // and lower-case city and person 4's NULL city feed the collation and NULL cases. Pet 13's
    // owner 9 matches no person, which the outer-join and NOT IN cases count on.
    void SetUp() override {
        h.createTable("master", "people",
                      "id INTEGER, name TEXT COLLATE TSQL_CI, city TEXT COLLATE TSQL_CI");
        h.createTable("master", "pets", "id INTEGER, owner INTEGER, name TEXT COLLATE TSQL_CI");
        h.execSqlite(
            "INSERT INTO master__people VALUES (1,'Ann','Oslo'),(2,'bob','Rome'),"
            "(3,'Cid ','oslo'),(4,'Dee',NULL);"
            "INSERT INTO master__pets VALUES (10,1,'Rex'),(11,1,'Tom'),(12,2,'Kit'),"
            "(13,9,'Orphan')");
        // Values read by @@trancount, serverproperty and databasepropertyex; the server key is
        // lower case because serverProperty lowers the requested name before looking it up.
        h.host.globals["@@trancount"] = std::int64_t{0};
        h.host.server["edition"] = std::string("Standard Edition");
        h.host.properties["master"]["IsReadOnly"] = 0;
    }

    // Runs a batch that must succeed; EXPECT rather than ASSERT lets the remaining cases run, and
    // a failure prints the SQL with the server's message.
    Outcome ok(const std::string& sql) {
        Outcome o = h.run(sql);
        EXPECT_EQ(o.error, 0) << sql << "\n -> " << o.errorText;
        return o;
    }

    // SCOPED_TRACE tags each failure with its SQL; when a case runs several SELECTs, only the last
    // one's rows are compared.
    void checkRows(const std::vector<RowsCase>& cases) {
        for (const RowsCase& c : cases) {
            SCOPED_TRACE(c.sql);
            EXPECT_EQ(ok(c.sql).rows, c.expected);
        }
    }

    void checkErrors(const std::vector<ErrorCase>& cases) {
        for (const ErrorCase& c : cases) {
            SCOPED_TRACE(c.sql);
            Outcome o = h.run(c.sql);
            EXPECT_EQ(o.error, c.number) << o.errorText;
            if (c.text) {
                EXPECT_EQ(o.errorText, c.text);
            }
        }
    }

    Harness h;
};

TEST_F(TranslateTest, SelectListsAndNames) {
    Outcome o =
        ok("select name as 名字, id 编号, [city] as [城 市], \"id\", id+1, 'x' \"y\" "
           "from people where id=1");
    // The unaliased id+1 gets an empty column name, while quoted and bracketed aliases keep their
    // spaces and characters as written.
    EXPECT_EQ(o.columns, (std::vector<std::string>{"名字", "编号", "城 市", "id", "", "y"}));
    EXPECT_EQ(o.rows, (Rows{{"Ann", "1", "Oslo", "1", "2", "x"}}));
    // In the last case the first SELECT's rows are replaced by the second's, so only Rome is seen;
    // 'a''b' shows a doubled quote read as one.
    checkRows({
        {"select n = name from people where id = 2", {{"bob"}}},
        {"select p.* from master.dbo.people as p where p.id = 4", {{"4", "Dee", "NULL"}}},
        {"select name from dbo.people where ID = 2", {{"bob"}}},
        {"select NAME from master..PEOPLE where id = 2", {{"bob"}}},
        {"select top 2 id from people order by id desc", {{"4"}, {"3"}}},
        {"select top (1) name from people order by id", {{"Ann"}}},
        {"select x.n from (select name as n from people where id < 3) as x order by x.n",
         {{"Ann"}, {"bob"}}},
        {"select N'中文', 'a''b'", {{"中文", "a'b"}}},
        {"select name from people where id = 1; select city from people where id = 2", {{"Rome"}}},
    });
}

TEST_F(TranslateTest, TextComparesCaseInsensitivelyIgnoringTrailingBlanks) {
    // Under TSQL_CI, 'Cid ' equals 'CID' and 'ann ' equals 'Ann'. The cities Oslo, Rome, oslo and
    // NULL form three groups: Oslo and oslo merge and NULL stands alone. 'Cid ' sorts after 'c',
    // so both range tests keep only bob. The string ' 2 ' converts to the integer 2.
    checkRows({
        {"select id from people where name = 'CID' order by id", {{"3"}}},
        {"select id from people where 'ann ' = name", {{"1"}}},
        {"select id from people where name > 'B' and name < 'c' order by id", {{"2"}}},
        {"select count(*) from (select distinct city from people) as d", {{"3"}}},
        {"select count(*) from (select city from people group by city) as g", {{"3"}}},
        {"select min(name), max(name) from people", {{"Ann", "Dee"}}},
        {"select name from people order by name", {{"Ann"}, {"bob"}, {"Cid "}, {"Dee"}}},
        {"select id from people where name between 'b' and 'c' order by id", {{"2"}}},
        {"select 1 where 'abc' = 'ABC  '", {{"1"}}},
        {"select name from people where id = ' 2 ' and name <> 'x1'", {{"bob"}}},
    });
}

TEST_F(TranslateTest, Joins) {
    // Pets 10 and 11 belong to person 1 and pet 12 to person 2. Persons 3 and 4 have no pet, and
    // pet 13 (owner 9) has no person. The cross join gives 4 × 4 = 16 rows.
    checkRows({
        {"select p.name, q.name from people p inner join pets q on q.owner = p.id order by q.id",
         {{"Ann", "Rex"}, {"Ann", "Tom"}, {"bob", "Kit"}}},
        {"select p.id, q.name from people as p left join pets as q on q.owner = p.id "
         "where q.id is null order by p.id",
         {{"3", "NULL"}, {"4", "NULL"}}},
        {"select p.id, q.name from people p full join pets q on q.owner=p.id "
         "where p.id is null or q.id is null order by q.name, p.id",
         {{"3", "NULL"}, {"4", "NULL"}, {"NULL", "Orphan"}}},
        {"select count(*) from people, pets", {{"16"}}},
        {"select owner, count(*) as n from pets group by owner order by owner",
         {{"1", "2"}, {"2", "1"}, {"9", "1"}}},
        {"select owner from pets group by owner having count(*) > 1", {{"1"}}},
    });
}

TEST_F(TranslateTest, DistinctAndUnionOrdering) {
    // 'ANN ' equals 'Ann' under the collation, so UNION keeps one row while UNION ALL keeps both
    // spellings; ORDER BY 1 refers to the first select-list column.
    checkRows({
        {"select distinct name as n from people where id < 3 order by n", {{"Ann"}, {"bob"}}},
        {"select distinct upper(name) from people where id < 3 order by upper(name) desc",
         {{"BOB"}, {"ANN"}}},
        {"select distinct p.name from people p where id < 3 order by name", {{"Ann"}, {"bob"}}},
        {"select distinct name from people where id < 3 order by 1 desc", {{"bob"}, {"Ann"}}},
        {"select count(*) from (select name from people where id = 1 union select 'ANN ') as u",
         {{"1"}}},
        {"select name from people where id = 1 union all select 'ANN'", {{"Ann"}, {"ANN"}}},
        {"select id, name from people where id < 3 union select id, name from pets "
         "where id = 12 order by name",
         {{"1", "Ann"}, {"2", "bob"}, {"12", "Kit"}}},
    });
    // Ordering by a column outside the select list must fail with 145 under DISTINCT and with 104
    // after UNION.
    checkErrors({
        {"select distinct name from people order by id", 145,
         "ORDER BY items must appear in the select list if SELECT DISTINCT is specified."},
        {"select name from people union select name from pets order by id", 104,
         "ORDER BY items must appear in the select list if the statement contains a UNION, "
         "INTERSECT or EXCEPT operator."},
    });
}

TEST_F(TranslateTest, Predicates) {
    // LIKE follows the same collation, so 'c%' and 'cid' match 'Cid ' despite its case and
    // trailing blank. No name holds '%', so the escaped pattern matches nothing. NOT IN over
    // owners 1, 2 and 9 leaves persons 3 and 4.
    checkRows({
        {"select id from people where name like 'c%'", {{"3"}}},
        {"select id from people where name like 'cid'", {{"3"}}},
        {"select id from people where name like '[ab]%' order by id", {{"1"}, {"2"}}},
        {"select id from people where name not like '[a-b]%' order by id", {{"3"}, {"4"}}},
        {"select id from people where name like '%!%' escape '!'", {}},
        {"select id from people where city in ('OSLO', 'rome') order by id", {{"1"}, {"2"}, {"3"}}},
        {"select id from people where id not in (1, 2) order by id", {{"3"}, {"4"}}},
        {"select name from people where id in (select owner from pets) order by id",
         {{"Ann"}, {"bob"}}},
        {"select name from people where id not in (select owner from pets) order by id",
         {{"Cid "}, {"Dee"}}},
        {"select id from people p where exists (select 1 from pets where owner = p.id) "
         "order by id",
         {{"1"}, {"2"}}},
        {"select id from people where not exists (select 1 from pets where owner = people.id) "
         "order by id",
         {{"3"}, {"4"}}},
        {"select id from people where id between 2 and 3 order by id", {{"2"}, {"3"}}},
        {"select id from people where id not between 2 and 3 order by id", {{"1"}, {"4"}}},
        {"select id from people where city is null", {{"4"}}},
        {"select count(*) from people where city is not null", {{"3"}}},
        {"select id from people where not (id > 1 and id < 4) order by id", {{"1"}, {"4"}}},
    });
}

TEST_F(TranslateTest, ExpressionsAndFunctions) {
    // cast(12345 as varchar(4)) gives '*' because the number does not fit. len ignores trailing
    // blanks, so len('ab  ') is 2. substring('ab', 0, 2) yields one character because position 0
    // lies before the string. 7/2 divides integers, giving 3, and '1'+1 converts the text, giving
    // 2. nvarchar(2) keeps two characters but varchar(3) keeps one. count(distinct city) is 2:
    // Oslo and oslo merge and NULL is not counted.
    checkRows({
        {"select case city when 'OSLO' then 'N' when 'Rome' then 'S' else '?' end "
         "from people order by id",
         {{"N"}, {"S"}, {"N"}, {"?"}}},
        {"select case when id > 2 then 'big' end from people order by id",
         {{"NULL"}, {"NULL"}, {"big"}, {"big"}}},
        {"select cast(12345 as varchar(4)), cast(12345 as varchar(5)), cast(' 42 ' as int) + 1",
         {{"*", "12345", "43"}}},
        {"select cast(N'中文字' as nvarchar(2)), cast('中文' as varchar(3)), "
         "convert(varchar(2), 'abc')",
         {{"中文", "中", "ab"}}},
        {"select isnull(city, 'none'), len(name), len('ab  ') from people where id = 4",
         {{"none", "3", "2"}}},
        {"select left('abc', 2), right('abc', 2), substring('abcdef', 2, 3), substring('ab', 0, 2)",
         {{"ab", "bc", "bcd", "a"}}},
        {"select upper('aé'), lower('ABC'), ltrim('  a '), rtrim(' a  '), charindex('C', 'abcabc')",
         {{"AÉ", "abc", "a ", " a", "3"}}},
        {"select 'a'+'b', '1'+1, 1+'1', 1+2, 7-2*3, 7/2, 7%3",
         {{"ab", "2", "2", "3", "1", "3", "1"}}},
        {"select null+'x', 'x'+null", {{"NULL", "NULL"}}},
        {"select @@trancount, @@TRANCOUNT", {{"0", "0"}}},
        {"select serverproperty('Edition'), databasepropertyex('master', 'IsReadOnly'), "
         "databasepropertyex('nosuch', 'IsReadOnly')",
         {{"Standard Edition", "0", "NULL"}}},
        {"select db_name(), coalesce(null, null, 3), nullif(1, 1)", {{"master", "3", "NULL"}}},
        {"select (select max(id) from pets), -id from people where id = 1", {{"13", "-1"}}},
        {"select count(distinct city), count(city), count(*) from people", {{"2", "3", "4"}}},
        {"select 0x10, case when getdate() > '2000' and current_timestamp is not null "
         "then 1 end",
         {{"16", "1"}}},
    });
    // Expected numbers: 245 for failed conversion, 248 for int overflow, 537 for a negative
    // length, 195 for an unknown function, 174 for a wrong argument count, 137 for an undeclared
    // variable, 243 for an unknown type, 207 or 4104 for an unknown plain or qualified column, and
    // 209 when both joined tables have the column.
    checkErrors({
        {"select 'a'+1", 245,
         "Conversion failed when converting the varchar value 'a' to data type int."},
        {"select cast('a' as int)", 245, nullptr},
        {"select name from people where 'x1' = id", 245,
         "Conversion failed when converting the varchar value 'x1' to data type int."},
        {"select cast('99999999999' as int)", 248, nullptr},
        {"select left('abc', -1)", 537, nullptr},
        {"select substring('abc', 1, -1)", 537, nullptr},
        {"select nosuchfunction(1)", 195,
         "'nosuchfunction' is not a recognized built-in function name."},
        {"select len('a', 'b')", 174, "The len function requires 1 argument(s)."},
        {"select @@nosuch", 137, "Must declare the scalar variable \"@@nosuch\"."},
        {"select @x", 137, nullptr},
        {"select cast(1 as geography)", 243, nullptr},
        {"select nosuch from people", 207, "Invalid column name 'nosuch'."},
        {"select p.nosuch from people p", 4104, nullptr},
        {"select name from people, pets", 209, "Ambiguous column name 'name'."},
    });
}

TEST_F(TranslateTest, MissingObjectsReport208WithTheNameAsWritten) {
    // The catalog knows neither database other nor sys.objects. Brackets are dropped from the
    // reported name, but other parts stay as written, double dot included; subqueries and INSERT
    // and DELETE targets report the same number.
    checkErrors({
        {"select * from qxsystem..ua_account", 208, "Invalid object name 'qxsystem..ua_account'."},
        {"select * from other.dbo.people", 208, "Invalid object name 'other.dbo.people'."},
        {"select * from [no such]", 208, "Invalid object name 'no such'."},
        {"select * from sys.objects", 208, nullptr},
        {"select * from people where id in (select x from nosuch)", 208, nullptr},
        {"insert into nosuch values (1)", 208, nullptr},
        {"delete nosuch", 208, nullptr},
    });
}

// Trace: 5 and 6 are added. Pets 10 and 11 (owner 1) become people 110 and 111 with city Zoo. 5
// and 6 get Bern and a '!'. Person 2 takes pet 12's name as city and person 1 pet 13's. 110 is
// deleted, person 1 goes through its pet 10, and pet 12 goes through its owner 2.
TEST_F(TranslateTest, InsertUpdateDelete) {
    ok("insert into people (id, name) values (5, 'Eve'), (6, N'张三')");
    ok("insert people select id + 100, name, 'Zoo' from pets where owner = 1");
    ok("update people set city = 'Bern', name = name + '!' where id >= 5 and id < 100");
    ok("update p set city = q.name from people p inner join pets q on q.owner = p.id "
       "where q.id = 12");
    ok("update people set city = pets.name from pets where pets.id = 13 and people.id = 1");
    ok("delete from people where id = 110");
    ok("delete people from people inner join pets on pets.owner = people.id where pets.id = 10");
    ok("delete pets from people where people.id = pets.owner and people.id = 2");
    checkRows({
        {"select id, name, isnull(city, '-') from people order by id",
         {{"2", "bob", "Kit"},
          {"3", "Cid ", "oslo"},
          {"4", "Dee", "-"},
          {"5", "Eve!", "Bern"},
          {"6", "张三!", "Bern"},
          {"111", "Tom", "Zoo"}}},
        {"select id from pets order by id", {{"10"}, {"11"}, {"13"}}},
    });
}

// The DELETE names its target with a double dot, the UPDATE through alias p, and the INSERT with a
// schema; each must still resolve to the table's parts.
TEST_F(TranslateTest, DataStatementsNameTheirTarget) {
    Outcome o =
        ok("delete master..people where id = 0; update p set id = 0 from people as p "
           "where 1 = 0; insert into dbo.pets (id) values (1)");
    // ASSERT stops here, because std::get would throw on a wrong alternative.
    ASSERT_EQ(o.translated.size(), 3u);
    const auto& del = std::get<DataStatement>(o.translated[0]);
    EXPECT_EQ(del.kind, DataStatement::Kind::Delete);
    EXPECT_EQ(del.target.database, "master");
    EXPECT_EQ(del.target.name, "people");
    const auto& update = std::get<DataStatement>(o.translated[1]);
    EXPECT_EQ(update.kind, DataStatement::Kind::Update);
    EXPECT_EQ(update.target.name, "people");
    const auto& insert = std::get<DataStatement>(o.translated[2]);
    EXPECT_EQ(insert.kind, DataStatement::Kind::Insert);
    EXPECT_EQ(insert.target.schema, "dbo");
    EXPECT_EQ(insert.target.name, "pets");
}

}  // namespace
}  // namespace standin::tsql::testing
