// Transactions on the history database: an immediate write transaction, and a read one.
#pragma once

namespace vantrel {

class HistoryConnection;

// Begins with "BEGIN IMMEDIATE;" (taking the write lock at once, waiting up to the busy
// timeout) and rolls back on destruction unless committed, so an exception that passes
// through leaves the database as it was. Lives on the stack of the thread that owns
// the store, and must not outlive it.
class StoreTransaction {
public:
    explicit StoreTransaction(HistoryConnection& store);
    ~StoreTransaction();
    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;

    // Throws std::logic_error "Transaction is already committed" when called twice.
    void commit();

private:
    HistoryConnection& store_;
    bool committed_ = false;
};

// A read transaction: every statement run while it lives sees the database as it was at
// the first of them, whatever other connections commit meanwhile, so that answers read
// from several statements agree. Takes no lock that keeps a writer waiting. Lives on the
// stack of the thread that owns the store, and must not outlive it.
class StoreReadTransaction {
public:
    explicit StoreReadTransaction(HistoryConnection& store);
    ~StoreReadTransaction();
    StoreReadTransaction(const StoreReadTransaction&) = delete;
    StoreReadTransaction& operator=(const StoreReadTransaction&) = delete;

private:
    HistoryConnection& store_;
};

}  // namespace vantrel
