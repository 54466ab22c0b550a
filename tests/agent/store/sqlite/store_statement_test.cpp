#include "agent/store/sqlite/store_statement.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "agent/store/history_store.h"
#include "agent/store/sqlite/store_error.h"
#include "agent/store/sqlite/store_transaction.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

// A store with one scratch table of every stored kind.
class StoreStatementTest : public ::testing::Test {
protected:
    StoreStatementTest() : store_(folder_.path() / L"vantrel.db", StoreOpenMode::writer) {
        store_.exec("CREATE TABLE sample(id INTEGER PRIMARY KEY,value);");
    }

    std::string value_type(std::int64_t id) {
        return store_.query_text("SELECT typeof(value) FROM sample WHERE id=" + std::to_string(id) + ";");
    }

    template <typename Call>
    std::string error_of(Call call) {
        try {
            call();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }

    testing::TemporaryFolder folder_;
    HistoryStore store_;
};

TEST_F(StoreStatementTest, StoresAndReadsBackEveryKind) {
    {
        StoreStatement insert = store_.prepare("INSERT INTO sample(id,value) VALUES(?,?);");
        const auto insert_row = [&](std::int64_t id, auto bind) {
            insert.bind_int64(1, id);
            bind(insert);
            insert.step();
            insert.reset();
        };
        insert_row(1, [](StoreStatement& s) { s.bind_text(2, "caf\xC3\xA9"); });
        insert_row(2, [](StoreStatement& s) { s.bind_text(2, std::string_view()); });
        insert_row(3, [](StoreStatement& s) { s.bind_blob(2, std::vector<std::uint8_t>{0, 1, 255}); });
        insert_row(4, [](StoreStatement& s) { s.bind_blob(2, {}); });
        insert_row(5, [](StoreStatement& s) { s.bind_int64(2, std::numeric_limits<std::int64_t>::min()); });
        insert_row(6, [](StoreStatement& s) { s.bind_null(2); });
        insert_row(7, [](StoreStatement& s) { s.bind_optional_text(2, std::wstring(L"\u00e9")); });
        insert_row(8, [](StoreStatement& s) { s.bind_optional_text(2, std::nullopt); });
    }

    EXPECT_EQ(value_type(2), "text");  // an empty text is not NULL
    EXPECT_EQ(value_type(4), "blob");  // nor is an empty blob
    EXPECT_EQ(value_type(6), "null");
    EXPECT_EQ(value_type(8), "null");

    StoreStatement select = store_.prepare("SELECT value FROM sample ORDER BY id;");
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.column_text(0), "caf\xC3\xA9");
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.column_text(0), "");
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.column_blob(0), (std::vector<std::uint8_t>{0, 1, 255}));
    ASSERT_TRUE(select.step());
    EXPECT_TRUE(select.column_blob(0).empty());
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.column_int64(0), std::numeric_limits<std::int64_t>::min());
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.column_text(0), "");
    EXPECT_TRUE(select.column_blob(0).empty());
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.column_text(0), "\xC3\xA9");
    ASSERT_TRUE(select.step());
    EXPECT_FALSE(select.step());
}

TEST_F(StoreStatementTest, ResetLeavesNoValueForTheNextRow) {
    StoreStatement insert = store_.prepare("INSERT INTO sample(id,value) VALUES(?,?);");
    insert.bind_int64(1, 1);
    insert.bind_text(2, "first");
    insert.step();
    insert.reset();
    insert.bind_int64(1, 2);
    insert.step();

    EXPECT_EQ(value_type(2), "null");
}

TEST_F(StoreStatementTest, FailuresNameTheCallAndSqlitesMessage) {
    EXPECT_EQ(error_of([&] { store_.prepare("SELECT * FROM missing;"); }),
              "sqlite3_prepare_v2 failed: no such table: missing");
    EXPECT_EQ(error_of([&] { store_.prepare("SELECT ?;").bind_int64(2, 0); }),
              "sqlite3_bind_int64 failed: column index out of range");
    EXPECT_EQ(error_of([&] { store_.prepare("SELECT ?;").bind_text(0, "x"); }),
              "sqlite3_bind_text failed: column index out of range");
    EXPECT_EQ(error_of([&] { store_.prepare("INSERT INTO sample(id) VALUES(1),(1);").step(); }),
              "sqlite3_step failed: UNIQUE constraint failed: sample.id");
    EXPECT_EQ(error_of([&] { store_.exec("DELETE FROM missing;"); }),
              "SQLite statement failed: no such table: missing");
}

TEST_F(StoreStatementTest, QueriesWithoutARowFail) {
    EXPECT_EQ(error_of([&] { store_.query_int64("SELECT id FROM sample;"); }), "SQLite query returned no rows");
    EXPECT_EQ(
        error_of([&] { store_.query_text("SELECT value FROM sample;"); }).rfind("sqlite3_step did not return a row", 0),
        0u);
    EXPECT_EQ(store_.query_text("SELECT NULL;"), "");
}

TEST_F(StoreStatementTest, StoreErrorKeepsSqlitesResultCode) {
    try {
        store_.exec("INSERT INTO sample(id) VALUES(1),(1);");
        FAIL() << "expected an error";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.result_code(), SQLITE_CONSTRAINT);
    }
}

TEST_F(StoreStatementTest, TransactionRollsBackUnlessCommitted) {
    try {
        StoreTransaction transaction(store_);
        store_.exec("INSERT INTO sample(id) VALUES(1);");
        throw std::runtime_error("interrupted");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(store_.query_int64("SELECT count(*) FROM sample;"), 0);

    StoreTransaction transaction(store_);
    store_.exec("INSERT INTO sample(id) VALUES(2);");
    transaction.commit();
    EXPECT_EQ(store_.query_int64("SELECT count(*) FROM sample;"), 1);
    EXPECT_EQ(error_of([&] { transaction.commit(); }), "Transaction is already committed");
}

}  // namespace
}  // namespace vantrel
