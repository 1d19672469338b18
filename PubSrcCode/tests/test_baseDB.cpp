/*
 * Tests the okl_bdb functions against a real SQLite file under a temporary root. They work on one
 * connection of the process, opened by okl_bdb_initial and closed by okl_bdb_destroy, so no call
 * takes a handle and a test must close what it opened. The BaseDb fixture opens it with an empty
 * table t, and rows come back through callbacks into Rows. Committed data is checked over a second
 * connection, and lock contention with a forked process. Statement calls answer 1 for success and
 * 0 for failure, while the record count uses negative codes for failure.
 */
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "okl_baseDB.h"
#include "temp_root.h"

using okltest::TempRoot;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Row callback in the form sqlite3_exec takes: obj is the Rows to fill. A NULL column becomes
// "<null>" so that it differs from an empty text, and returning 0 asks for the next row.
int collect(void *obj, int n, char **values, char **)
{
    std::vector<std::string> row;
    for (int i = 0; i < n; ++i)
        row.push_back(values[i] ? values[i] : "<null>");
    static_cast<Rows *>(obj)->push_back(row);
    return 0;
}

// Counts its calls in the int behind obj; the nonzero result tells the query to stop after the
// first row.
int stop_at_first(void *obj, int, char **, char **)
{
    ++*static_cast<int *>(obj);
    return 1;
}

const char *const kDbPath = "/tmp/db/test.db";

// Each test gets a new root and database. root is a member, so the folder exists before SetUp
// opens the file and goes only after TearDown has closed it.
class BaseDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        okl_bdb_initial(kDbPath);
        ASSERT_EQ(okl_bdb_IsValid(), 1);
        // autoincrement makes SQLite keep a separate counter for the ids, which the clear-table
        // test depends on.
        ASSERT_EQ(okl_bdb_exeSQL("create table t(id integer primary key autoincrement, name text, v integer);"), 1);
    }
    void TearDown() override { okl_bdb_destroy(); }

    // A second connection of this process, to see what reached the file.
    int count_elsewhere(const std::string &where = "1")
    {
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open(root.path(kDbPath).c_str(), &db), SQLITE_OK);
        Rows rows;
        sqlite3_exec(db, ("select count(*) from t where " + where + ";").c_str(), collect, &rows, nullptr);
        sqlite3_close(db);
        // -1 keeps a failed count from passing for an empty table.
        return rows.empty() ? -1 : std::stoi(rows[0][0]);
    }
    Rows select(const std::string &sql)
    {
        Rows rows;
        EXPECT_EQ(okl_bdb_opt_query(sql.c_str(), collect, &rows), 1) << sql;
        return rows;
    }
    // Row i gets name 'n<i>' and v = i, and on a fresh table also id i, so tests can pick rows by
    // any of the three. A failing ASSERT leaves only this function, not the calling test.
    void insert_rows(int n)
    {
        for (int i = 1; i <= n; ++i)
            ASSERT_EQ(okl_bdb_exeSQL(("insert into t(name, v) values('n" + std::to_string(i) + "', " +
                                      std::to_string(i) + ");")
                                         .c_str()),
                      1);
    }

    TempRoot root;
};

TEST(BaseDbConnection, OpensUnderTheRootAndFailsSoftly)
{
    TempRoot root;
    EXPECT_EQ(okl_bdb_class_get_version(), 0x10001);
    // Nothing is open yet: the calls must report failure, with -3 from the record count, rather
    // than crash.
    EXPECT_EQ(okl_bdb_IsValid(), 0);
    EXPECT_EQ(okl_bdb_exeSQL("create table x(a);"), 0);
    EXPECT_EQ(okl_bdb_opt_query_record_number("x", nullptr), -3);
    EXPECT_EQ(okl_bdb_exec_bind("select ?;", {okl_bdb_int(1)}), 0);

    // SQLite creates a missing file but not a missing folder, so this open fails and the
    // connection stays invalid.
    okl_bdb_initial("/nandflash/missing-folder/x.db");
    EXPECT_EQ(okl_bdb_IsValid(), 0);

    okl_bdb_initial(kDbPath);
    ASSERT_EQ(okl_bdb_IsValid(), 1);
    EXPECT_TRUE(std::filesystem::exists(root.path(kDbPath)));
    okl_bdb_destroy();
    EXPECT_EQ(okl_bdb_IsValid(), 0);

    // A path the caller already mapped is not mapped twice.
    okl_bdb_initial(root.path("/tmp/db/mapped.db").c_str());
    EXPECT_EQ(okl_bdb_IsValid(), 1);
    EXPECT_TRUE(std::filesystem::exists(root.path("/tmp/db/mapped.db")));
    okl_bdb_destroy();
}

TEST_F(BaseDb, ShortStatementsAreNotRun)
{
    // These six characters are refused as too short, so begin has no effect here; transactions go
    // through okl_bdb_opt_mode_transaction.
    EXPECT_EQ(okl_bdb_exeSQL("begin;"), 0);
    EXPECT_EQ(okl_bdb_exeSQL(nullptr), 0);
    // No transaction was opened: the insert reaches the file at once.
    insert_rows(1);
    EXPECT_EQ(count_elsewhere(), 1);
    EXPECT_EQ(okl_bdb_exeSQL("insert into nosuch values(1);"), 0);
}

TEST_F(BaseDb, QueryNotsqlForms)
{
    insert_rows(3);
    struct Case {
        const char *field;
        const char *where;
        Rows expected;
    } cases[] = {
        {nullptr, nullptr, {{"1", "n1", "1"}, {"2", "n2", "2"}, {"3", "n3", "3"}}},
        {"name", nullptr, {{"n1"}, {"n2"}, {"n3"}}},
        {"name, v", "v >= 2", {{"n2", "2"}, {"n3", "3"}}},
        {nullptr, "id = 3", {{"3", "n3", "3"}}},
    };
    for (const auto &c : cases) {
        Rows rows;
        // A null field selects all columns and a null where selects all rows.
        EXPECT_EQ(okl_bdb_opt_query_notsql("t", c.field, c.where, collect, &rows), 1);
        EXPECT_EQ(rows, c.expected) << (c.field ? c.field : "*") << " / " << (c.where ? c.where : "-");
    }
    Rows rows;
    // A missing table name, a missing callback and an unknown table all give 0.
    EXPECT_EQ(okl_bdb_opt_query_notsql(nullptr, nullptr, nullptr, collect, &rows), 0);
    EXPECT_EQ(okl_bdb_opt_query_notsql("t", nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(okl_bdb_opt_query_notsql("nosuch", nullptr, nullptr, collect, &rows), 0);
}

// Each builder at exactly 224 characters of inserted text runs; at 225 it runs nothing.
TEST_F(BaseDb, BuildersRefuseTextsOver224)
{
    // Leading blanks bring a text to an exact length without changing what the SQL means. len must
    // not be below the text's own size, or the subtraction wraps around.
    auto pad = [](const std::string &text, size_t len) { return std::string(len - text.size(), ' ') + text; };
    struct Builder {
        const char *name;
        // Runs the builder with inserted texts adding up to total; returns its result.
        std::function<int(size_t total)> run;
        // What the builder changed, observed afterwards.
        std::function<std::string()> effect;
        // What effect() gives when nothing ran: "1" for the delete, whose row must still be there,
        // and "0" for the others.
        std::string untouched;
    };
    // Shared by the two query builders, which clear it before each run so that a refused query
    // leaves it empty.
    Rows seen;
    const std::vector<Builder> builders = {
        {"query with columns",
         [&](size_t total) {
             // The table name takes 1 character and "1=1" takes 3, so a total of 224 leaves 220
             // for the padded column.
             seen.clear();
             return okl_bdb_opt_query_notsql("t", pad("name", total - 1 - 3).c_str(), "1=1", collect, &seen);
         },
         [&] { return std::to_string(seen.size()); }, "0"},
        {"query without columns counts 1",
         [&](size_t total) {
             seen.clear();
             return okl_bdb_opt_query_notsql("t", nullptr, pad("1=1", total - 1 - 1).c_str(), collect, &seen);
         },
         [&] { return std::to_string(seen.size()); }, "0"},
        {"insert",
         [&](size_t total) { return okl_bdb_opt_insert_notsql("t", "name", pad("'new'", total - 1 - 4).c_str()); },
         [&] { return std::to_string(count_elsewhere("name = 'new'")); }, "0"},
        {"update",
         [&](size_t total) {
             return okl_bdb_opt_update_notsql("t", "v = 7", pad("id = 1", total - 1 - 5).c_str());
         },
         [&] { return std::to_string(count_elsewhere("v = 7")); }, "0"},
        {"delete",
         [&](size_t total) { return okl_bdb_opt_delete_notsql("t", pad("id = 2", total - 1).c_str()); },
         [&] { return std::to_string(count_elsewhere("id = 2")); }, "1"},
    };
    for (const auto &b : builders) {
        SCOPED_TRACE(b.name);
        // Clearing also resets the ids, so rows with id 1 and 2 exist again for the update and
        // delete builders.
        ASSERT_EQ(okl_bdb_opt_clear_table("t"), 1);
        insert_rows(3);
        // The refused length goes first: the table must still be untouched, and then the same
        // texts one character shorter must change it.
        EXPECT_EQ(b.run(225), 0);
        EXPECT_EQ(b.effect(), b.untouched);
        EXPECT_EQ(b.run(224), 1);
        EXPECT_NE(b.effect(), b.untouched);
    }
}

TEST_F(BaseDb, RecordNumber)
{
    EXPECT_EQ(okl_bdb_opt_query_record_number("t", nullptr), 0);
    insert_rows(3);
    EXPECT_EQ(okl_bdb_opt_query_record_number("t", nullptr), 3);
    EXPECT_EQ(okl_bdb_opt_query_record_number("t", "v > 1"), 2);
    // Negative codes keep failures apart from a true count of 0: -6 for an unknown table, -2 for
    // arguments that cannot be used.
    EXPECT_EQ(okl_bdb_opt_query_record_number("nosuch", nullptr), -6);
    EXPECT_EQ(okl_bdb_opt_query_record_number(nullptr, nullptr), -2);
    // Longer than the 128-byte count statement: refused, not cut.
    EXPECT_EQ(okl_bdb_opt_query_record_number("t", (std::string(120, ' ') + "v > 1").c_str()), -2);
}

TEST_F(BaseDb, ClearTableResetsTheCounter)
{
    insert_rows(3);
    EXPECT_EQ(okl_bdb_opt_clear_table("t"), 1);
    EXPECT_EQ(okl_bdb_opt_query_record_number("t", nullptr), 0);
    insert_rows(1);
    // Id 1 shows that the autoincrement counter was reset; after a plain delete of the three rows
    // the new one would get 4.
    EXPECT_EQ(select("select id from t;"), (Rows{{"1"}}));

    EXPECT_EQ(okl_bdb_opt_clear_table(""), 0);
    EXPECT_EQ(okl_bdb_opt_clear_table(nullptr), 0);
    EXPECT_EQ(okl_bdb_opt_clear_table(std::string(200, 't').c_str()), 0);
    // Only a table name is taken, never statement text.
    EXPECT_EQ(okl_bdb_opt_clear_table("t where 1;--'"), 0);
    EXPECT_EQ(okl_bdb_opt_clear_table("t where id > 0"), 0);
    // The row is still there, so none of the refused names deleted anything.
    EXPECT_EQ(okl_bdb_opt_query_record_number("t", nullptr), 1);
}

TEST_F(BaseDb, TransactionCommitsOnAnyValueButOne)
{
    // 1 opens a transaction and the 2 below commits it. In between, the second connection must not
    // see the two rows.
    okl_bdb_opt_mode_transaction(1);
    insert_rows(2);
    EXPECT_EQ(count_elsewhere(), 0);
    okl_bdb_opt_mode_transaction(2);
    EXPECT_EQ(count_elsewhere(), 2);
}

TEST_F(BaseDb, BoundTextsRoundTrip)
{
    // Quotes, statement text, shell signs, LIKE wildcards, an empty text and UTF-8 must all come
    // back unchanged, because a bound value is never parsed as SQL.
    const std::vector<std::string> texts = {
        "O'Brien", "\"; DROP TABLE t; --", "x'); delete from t; --", "$(reboot) `id`", "100% _", "", "n\xC3\xA4me",
    };
    for (const auto &text : texts) {
        ASSERT_EQ(okl_bdb_exec_bind("insert into t(name, v) values(?, ?);", {okl_bdb_text(text), okl_bdb_int(5)}),
                  1)
            << text;
        EXPECT_EQ(okl_bdb_changes(), 1);
        Rows rows;
        // Each text occurs once in the list, so exactly one row must match.
        ASSERT_EQ(okl_bdb_query_bind("select name from t where name = ?;", {okl_bdb_text(text)}, collect, &rows), 1);
        EXPECT_EQ(rows, (Rows{{text}})) << text;
    }
    // A full count shows that no drop or delete inside the texts was run.
    EXPECT_EQ(okl_bdb_opt_query_record_number("t", nullptr), static_cast<int>(texts.size()));

    ASSERT_EQ(okl_bdb_exec_bind("update t set v = ? where v = ?;", {okl_bdb_int(6), okl_bdb_int(5)}), 1);
    // The update hits every row, since all were inserted with v = 5.
    EXPECT_EQ(okl_bdb_changes(), static_cast<int>(texts.size()));
}

TEST_F(BaseDb, BoundValueKinds)
{
    ASSERT_EQ(okl_bdb_exeSQL("create table k(a, b, c, d);"), 1);
    // The zero byte in front shows that the length comes from the size argument and not from a
    // terminator.
    const unsigned char blob[] = {0x00, 0x41, 0xFF, 0x42};
    // A null text pointer must be stored as SQL NULL, which typeof(c) confirms, and not as an
    // empty text.
    const char *null_text = nullptr;
    // -9000000000 does not fit in 32 bits, so a value cut to int on the way would show up.
    ASSERT_EQ(okl_bdb_exec_bind("insert into k values(?, ?, ?, ?);",
                                {okl_bdb_int(-9000000000LL), okl_bdb_double(2.5), okl_bdb_text(null_text),
                                 okl_bdb_blob(blob, sizeof blob)}),
              1);
    Rows rows;
    // The callback gets C strings, so the blob is read as hex to get past its zero byte.
    ASSERT_EQ(okl_bdb_query_bind("select a, b, c, typeof(c), hex(d) from k;", {}, collect, &rows), 1);
    EXPECT_EQ(rows, (Rows{{"-9000000000", "2.5", "<null>", "null", "0041FF42"}}));
}

TEST_F(BaseDb, BoundCallsRefuseWhatIsNotOneStatement)
{
    insert_rows(2);
    Rows rows;
    int calls = 0;
    struct Case {
        const char *sql;
        std::vector<OKL_BDB_VALUE> params;
    } cases[] = {
        {"delete from t where id = ?; drop table t;", {okl_bdb_int(1)}},
        {"delete from t where id = ? and v = ?;", {okl_bdb_int(1)}},
        {"delete from t where id = ?;", {okl_bdb_int(1), okl_bdb_int(2)}},
        {"delete frm t;", {}},
        {"", {}},
    };
    // The cases are a second statement after the first, too few values, too many values, a syntax
    // error and an empty text.
    for (const auto &c : cases)
        EXPECT_EQ(okl_bdb_exec_bind(c.sql, c.params), 0) << c.sql;
    EXPECT_EQ(okl_bdb_exec_bind(nullptr, nullptr, 0), 0);
    // A count of 1 without a value list is refused, although the statement itself needs no values.
    EXPECT_EQ(okl_bdb_exec_bind("delete from t;", nullptr, 1), 0);
    EXPECT_EQ(okl_bdb_query_bind("select * from t;", {}, nullptr, nullptr), 0);
    // Both rows remain, so a refusal comes before anything runs, even the valid first half of the
    // two-statement text.
    EXPECT_EQ(okl_bdb_opt_query_record_number("t", nullptr), 2);

    // A callback that stops the query ends it after one row and the query counts as failed.
    EXPECT_EQ(okl_bdb_query_bind("select * from t;", {}, stop_at_first, &calls), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(okl_bdb_exec_bind("delete from t where id = ?;", {okl_bdb_int(1)}), 1);
    EXPECT_EQ(okl_bdb_changes(), 1);
}

// A kept statement answers each run with the values bound for it, holds no read lock
// between runs (even after a callback stopped it in the middle of its rows), and is prepared
// again for a connection opened anew.
TEST_F(BaseDb, CachedQueryRebindsAndLetsWritersIn)
{
    insert_rows(3);
    const char *sql = "select name, v from t where v >= ?1 order by v;";
    // The second round uses the same SQL text after the connection was closed and reopened, so a
    // statement left over from the old connection would fail here.
    for (int round = 0; round < 2; ++round) {
        for (int from = 1; from <= 3; ++from) {
            Rows rows;
            ASSERT_EQ(okl_bdb_query_cached(sql, {okl_bdb_int(from)}, collect, &rows), 1);
            // v runs from 1 to 3, so from = 2 leaves rows 2 and 3, which is 4 - 2 = 2.
            ASSERT_EQ(rows.size(), static_cast<size_t>(4 - from)) << from;
            EXPECT_EQ(rows[0], (std::vector<std::string>{"n" + std::to_string(from), std::to_string(from)}));
        }
        int calls = 0;
        EXPECT_EQ(okl_bdb_query_cached(sql, {okl_bdb_int(1)}, stop_at_first, &calls), 0);
        EXPECT_EQ(calls, 1);

        // Another connection writes without waiting: no read transaction was left open.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(root.path(kDbPath).c_str(), &db), SQLITE_OK);
        // This connection has no busy timeout, so a read lock left behind would make the update
        // fail at once with SQLITE_BUSY.
        EXPECT_EQ(sqlite3_exec(db, "update t set name = name;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        okl_bdb_destroy();
        okl_bdb_initial(kDbPath);
        ASSERT_EQ(okl_bdb_IsValid(), 1);
    }
    // The statement has a parameter but gets no value, so it is refused; the next call is refused
    // for holding two statements.
    EXPECT_EQ(okl_bdb_query_cached(sql, {}, collect, nullptr), 0);
    EXPECT_EQ(okl_bdb_query_cached("select 1; select 2;", {}, collect, nullptr), 0);
}

// A program whose session is a static object closes the connection after the kept
// statements' own exit step; its last queries run without them. The child is a fresh run
// of this test alone, so the kept statements come into being after the closing object.
TEST(BaseDbAtExit, ConnectionClosedAfterTheKeptStatements)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static TempRoot root; // made first, so removed last
            okl_bdb_initial(kDbPath);
            if (okl_bdb_exeSQL("create table t(v integer); insert into t values(1), (2);") != 1)
                _exit(5);
            static struct Closer {
                // Static objects are destroyed in reverse order of their making. closer exists
                // before the first cached query, so this runs after the kept statements' cleanup
                // and the query here must still work. std::exit runs these destructors, while
                // _exit would skip them.
                ~Closer()
                {
                    Rows rows;
                    const int ok =
                        okl_bdb_query_cached("select v from t where v >= ?1;", {okl_bdb_int(2)}, collect, &rows);
                    okl_bdb_destroy();
                    if (ok != 1 || rows.size() != 1)
                        _exit(3);
                }
            } closer;
            Rows rows;
            if (okl_bdb_query_cached("select v from t where v >= ?1;", {okl_bdb_int(1)}, collect, &rows) != 1)
                _exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Another process holds the write lock; the busy handler retries for about half a second
// and the statement then fails.
TEST_F(BaseDb, BusyHandlerGivesUpAgainstASecondProcess)
{
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const std::string file = root.path(kDbPath);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child opens its own connection, because an SQLite connection must not be used across
        // a fork.
        sqlite3 *db = nullptr;
        // "begin immediate" takes the write lock at once, and the insert stays uncommitted until
        // the parent gives the word.
        char ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, "begin immediate; insert into t(name) values('child');", nullptr, nullptr,
                               nullptr) == SQLITE_OK;
        if (write(ready[1], &ok, 1) != 1)
            _exit(2);
        pollfd p{release[0], POLLIN, 0};
        // The 10 second limit lets the child commit and end even if the parent never writes.
        poll(&p, 1, 10000);
        sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        _exit(0);
    }
    char ok = 0;
    // Waits for the child's report, so the timed inserts start only once the lock is held.
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);

    using clock = std::chrono::steady_clock;
    // Returns what f returned and stores its running time in seconds; a steady clock is not moved
    // by changes of the system time.
    auto timed = [](const std::function<int()> &f, double &seconds) {
        const auto t0 = clock::now();
        const int r = f();
        seconds = std::chrono::duration<double>(clock::now() - t0).count();
        return r;
    };
    double plain = 0;
    double bound = 0;
    const int plain_result = timed([] { return okl_bdb_exeSQL("insert into t(name) values('parent');"); }, plain);
    const int bound_result = timed(
        [] { return okl_bdb_exec_bind("insert into t(name) values(?);", {okl_bdb_text("parent")}); }, bound);
    // Both results are kept and checked only after the child has been released and reaped.
    char go = 1;
    ASSERT_EQ(write(release[1], &go, 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);

    EXPECT_EQ(plain_result, 0);
    EXPECT_EQ(bound_result, 0);
    for (double s : {plain, bound}) {
        // More than 0.3 s shows that the statement was retried, and less than 3 s that the retries
        // came to an end.
        EXPECT_GT(s, 0.3);
        EXPECT_LT(s, 3.0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // With the lock gone the same statement runs.
    EXPECT_EQ(okl_bdb_exeSQL("insert into t(name) values('parent');"), 1);
    // One row is the child's, committed after its release, and one is the insert just above; the
    // two failed inserts left nothing.
    EXPECT_EQ(okl_bdb_opt_query_record_number("t", nullptr), 2);
}

} // namespace
