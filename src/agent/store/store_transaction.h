// An immediate write transaction on the history database.
#pragma once

namespace vantrel {

class HistoryStore;

// Begins with "BEGIN IMMEDIATE;" (taking the write lock at once, waiting up to the busy
// timeout) and rolls back on destruction unless committed, so an exception that passes
// through leaves the database as it was. Lives on the stack of the thread that owns
// the store, and must not outlive it.
class StoreTransaction {
public:
    explicit StoreTransaction(HistoryStore& store);
    ~StoreTransaction();
    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;

    // Throws std::logic_error "Transaction is already committed" when called twice.
    void commit();

private:
    HistoryStore& store_;
    bool committed_ = false;
};

}  // namespace vantrel
