// An immediate write transaction and a read transaction on a history connection.
#include "agent/store/sqlite/store_transaction.h"

#include <stdexcept>

#include "agent/store/sqlite/history_connection.h"

namespace vantrel {
namespace {

void roll_back(HistoryConnection& store) noexcept {
    try {
        store.exec("ROLLBACK;");
    } catch (...) {
        // Runs while an exception may be passing: the connection ends the transaction
        // at the latest when it closes.
    }
}

}  // namespace

StoreTransaction::StoreTransaction(HistoryConnection& store) : store_(store) {
    store_.exec("BEGIN IMMEDIATE;");
}

StoreTransaction::~StoreTransaction() {
    if (!committed_) {
        roll_back(store_);
    }
}

void StoreTransaction::commit() {
    if (committed_) {
        throw std::logic_error("Transaction is already committed");
    }
    store_.exec("COMMIT;");
    committed_ = true;
}

StoreReadTransaction::StoreReadTransaction(HistoryConnection& store) : store_(store) {
    store_.exec("BEGIN;");
}

StoreReadTransaction::~StoreReadTransaction() {
    roll_back(store_);
}

}  // namespace vantrel
