// The multi-handle SQLite wrapper: statement bounds, builders, row count, callbacks,
// transactions and bound values.
#include <gtest/gtest.h>

#include <string>

#include "okl_exbdb.h"
#include "temp_root.h"

namespace {

// Every test starts with a new database and an empty table. Note the two conventions: opening
// returns 0 on success, running a statement returns 1.
class ExDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, okl_exbdb_initial(&db_, "/tmp/db/exbdb_test.db"));
        ASSERT_EQ(1, okl_exbdb_exeSQL(&db_, "create table t(id integer primary key autoincrement, v text);"));
    }
    void TearDown() override { okl_exbdb_destroy(&db_); }
    int count(const char *where = nullptr) { return okl_exbdb_opt_query_record_number(&db_, "t", where); }

    // As a member, the temporary root exists before SetUp opens the database path, and TearDown
    // closes the handle before the root goes away.
    okltest::TempRoot root_;
    CEXDB_OBJ db_{};
};

// SQLite ends a query whose row callback returns anything but 0.
int stop_at_first(void *, int, char **, char **) { return 1; }
// The argument must point to a std::string. Values are appended, each followed by a semicolon, and
// the string is not cleared between queries. SQLite passes a null pointer for a NULL column, hence
// the check.
int collect(void *arg, int n, char **values, char **)
{
    auto *out = static_cast<std::string *>(arg);
    for (int i = 0; i < n; ++i)
        *out += std::string(values[i] ? values[i] : "NULL") + ";";
    return 0;
}

// Both statements are valid SQL, so the length alone decides.
TEST_F(ExDb, StatementOfNineCharactersIsRefusedTenIsRun)
{
    EXPECT_EQ(0, okl_exbdb_exeSQL(&db_, "select 1;"));      // 9
    EXPECT_EQ(1, okl_exbdb_exeSQL(&db_, "select 12;"));     // 10
    EXPECT_EQ(0, okl_exbdb_exeSQL(&db_, nullptr));
}

TEST_F(ExDb, BuilderLengthBoundIs224Characters)
{
    // table 1 + columns 1 + condition: 224 is built, 225 refused.
    const std::string cond222 = "1=1" + std::string(214, ' ') + "and 1";
    // The padding is worked out by hand as 3 + 214 + 5; a slip there would move the bound being
    // tested without any sign of it.
    ASSERT_EQ(222u, cond222.size());
    std::string out;
    EXPECT_EQ(1, okl_exbdb_opt_query_notsql(&db_, "t", "v", cond222.c_str(), collect, &out));
    // One more blank keeps the condition's meaning and brings the sum to 1 + 1 + 223 = 225.
    const std::string cond223 = cond222 + " ";
    EXPECT_EQ(0, okl_exbdb_opt_query_notsql(&db_, "t", "v", cond223.c_str(), collect, &out));
    // Without a column list "*" counts one character.
    EXPECT_EQ(1, okl_exbdb_opt_query_notsql(&db_, "t", nullptr, cond222.c_str(), collect, &out));
    EXPECT_EQ(0, okl_exbdb_opt_query_notsql(&db_, "t", nullptr, cond223.c_str(), collect, &out));
}

TEST_F(ExDb, InsertUpdateDeleteBuilders)
{
    EXPECT_EQ(1, okl_exbdb_opt_insert_notsql(&db_, "t", "v", "'a'"));
    // Without a column list the values must cover both columns; the null lets SQLite assign the
    // next id.
    EXPECT_EQ(1, okl_exbdb_opt_insert_notsql(&db_, "t", nullptr, "null,'b'"));
    EXPECT_EQ(2, count());
    EXPECT_EQ(1, okl_exbdb_opt_update_notsql(&db_, "t", "v='c'", "id=1"));
    EXPECT_EQ(1, count("v='c'"));
    EXPECT_EQ(1, okl_exbdb_opt_delete_notsql(&db_, "t", "id=1"));
    EXPECT_EQ(1, count());
    EXPECT_EQ(0, okl_exbdb_opt_insert_notsql(&db_, nullptr, nullptr, "1"));
    EXPECT_EQ(0, okl_exbdb_opt_update_notsql(&db_, "t", nullptr, nullptr));
}

// Failures are negative so that they stay apart from 0, the count of an empty table. A missing
// name, an unknown table and a handle that was not opened each have their own code.
TEST_F(ExDb, RecordNumberResults)
{
    EXPECT_EQ(0, count());
    EXPECT_EQ(-2, okl_exbdb_opt_query_record_number(&db_, nullptr, nullptr));
    EXPECT_EQ(-6, okl_exbdb_opt_query_record_number(&db_, "missing_table", nullptr));
    CEXDB_OBJ closed{};
    EXPECT_EQ(-3, okl_exbdb_opt_query_record_number(&closed, "t", nullptr));
}

TEST_F(ExDb, CallbackThatStopsMakesTheQueryFail)
{
    // The row is needed: on an empty table the callback would not run and could not stop the
    // query.
    okl_exbdb_opt_insert_notsql(&db_, "t", "v", "'a'");
    EXPECT_EQ(0, okl_exbdb_opt_query(&db_, "select v from t;", stop_at_first, nullptr));
}

// SQLite remembers the highest key of an autoincrement column even after its rows are deleted.
// Deleting the rows alone would give the new row id 3; id 1 shows that the counter is reset too.
TEST_F(ExDb, ClearTableRestartsKeys)
{
    okl_exbdb_opt_insert_notsql(&db_, "t", "v", "'a'");
    okl_exbdb_opt_insert_notsql(&db_, "t", "v", "'b'");
    EXPECT_EQ(1, okl_exbdb_opt_clear_table(&db_, "t"));
    okl_exbdb_opt_insert_notsql(&db_, "t", "v", "'c'");
    std::string out;
    okl_exbdb_opt_query(&db_, "select id from t;", collect, &out);
    EXPECT_EQ("1;", out);
    EXPECT_EQ(0, okl_exbdb_opt_clear_table(&db_, ""));
}

TEST_F(ExDb, TransactionFlagOtherThanOneCommits)
{
    okl_exbdb_opt_mode_transaction(&db_, 1);
    okl_exbdb_opt_insert_notsql(&db_, "t", "v", "'a'");
    okl_exbdb_opt_mode_transaction(&db_, 2);
    // A second connection sees only committed rows, so its count of 1 proves the commit. The first
    // handle would see its own row either way.
    CEXDB_OBJ other{};
    ASSERT_EQ(0, okl_exbdb_initial(&other, "/tmp/db/exbdb_test.db"));
    EXPECT_EQ(1, okl_exbdb_opt_query_record_number(&other, "t", nullptr));
    okl_exbdb_destroy(&other);
}

TEST_F(ExDb, BoundValuesAreNeverStatementText)
{
    // Pasted into the statement, the quote would close the value and the rest would drop the
    // table. As a bound value it must come back unchanged.
    const std::string evil = "x'); drop table t; --";
    const OKL_BDB_VALUE v = okl_bdb_text(evil);
    EXPECT_EQ(1, okl_exbdb_exec_bind(&db_, "insert into t(v) values(?);", &v, 1));
    std::string out;
    // The row is the first in a new table, so its key is 1.
    const OKL_BDB_VALUE id = okl_bdb_int(1);
    EXPECT_EQ(1, okl_exbdb_query_bind(&db_, "select v from t where id=?;", &id, 1, collect, &out));
    EXPECT_EQ(evil + ";", out);
    // The number of markers must match.
    EXPECT_EQ(0, okl_exbdb_exec_bind(&db_, "insert into t(v) values(?);", nullptr, 0));
}

// A failed open leaves the handle not valid, and it may still be passed to destroy.
TEST(ExDbClosed, DestroyOfAFailedOpenDoesNothing)
{
    okltest::TempRoot root;
    CEXDB_OBJ db{};
    EXPECT_EQ(-2, okl_exbdb_initial(&db, "/no/such/folder/x.db"));
    EXPECT_EQ(0, okl_exbdb_IsValid(&db));
    okl_exbdb_destroy(&db);
    // With 12 characters the statement is long enough, so the 0 comes from the handle and not from
    // the length bound.
    EXPECT_EQ(0, okl_exbdb_exeSQL(&db, "select 1234;"));
    EXPECT_EQ(-1, okl_exbdb_initial(nullptr, "/tmp/x.db"));
}

}  // namespace
