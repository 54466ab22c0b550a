#include "agent/store/store_transaction.h"

#include <stdexcept>

#include "agent/store/history_store.h"

namespace vantrel {

StoreTransaction::StoreTransaction(HistoryStore& store) : store_(store) {
    store_.exec("BEGIN IMMEDIATE;");
}

StoreTransaction::~StoreTransaction() {
    if (committed_) {
        return;
    }
    try {
        store_.exec("ROLLBACK;");
    } catch (...) {
        // Runs while an exception may be passing: the connection ends the transaction
        // at the latest when it closes.
    }
}

void StoreTransaction::commit() {
    if (committed_) {
        throw std::logic_error("Transaction is already committed");
    }
    store_.exec("COMMIT;");
    committed_ = true;
}

}  // namespace vantrel
