// The SQLite database behind the registry: one connection per database file
// and process, shared by every open key, with the statements the registry
// calls need; and connections of their own for registry transactions, so
// that what one changes stays out of every other key's sight until it is
// committed.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace winenv::detail {

// A prepared statement; finalized by its destructor.
class statement {
 public:
  statement(sqlite3* db, const char* sql);
  ~statement();
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;

  int prepare_status() const { return prepare_status_; }
  statement& bind(int index, std::int64_t value);
  statement& bind(int index, std::string_view text);
  statement& bind_blob(int index, const void* data, std::size_t size);
  int step();  // SQLITE_ROW, SQLITE_DONE or an error
  std::int64_t column_int(int index) const;
  std::string column_text(int index) const;
  const void* column_blob(int index) const;
  std::size_t column_bytes(int index) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int prepare_status_ = SQLITE_OK;
};

class registry_database {
 public:
  // The database of the current machine root, shared within the process.
  // Without for_write a missing database gives error_file_not_found; with it
  // the database is created, and a user who may not write it gets
  // error_access_denied. A damaged file gives error_registry_corrupt.
  static std::uint32_t open(bool for_write, std::shared_ptr<registry_database>& database);
  // A writable connection of its own, for one registry transaction.
  static std::uint32_t open_private(std::shared_ptr<registry_database>& database);

  ~registry_database();
  registry_database(const registry_database&) = delete;
  registry_database& operator=(const registry_database&) = delete;

  sqlite3* handle() const { return db_; }
  bool writable() const { return writable_; }
  const std::string& path() const { return path_; }
  std::mutex& mutex() { return mutex_; }

  // Transactions: begin(true) takes the write lock at once. Inside a
  // registry transaction they nest as savepoints, so one call that fails
  // undoes its own changes only.
  std::uint32_t begin(bool write);
  std::uint32_t commit();
  void rollback();

  // The registry transaction this connection was opened for: begun, and
  // once committed or rolled back, over for good (every later call through
  // its keys fails with error_transaction_not_active).
  std::uint32_t begin_outer();
  std::uint32_t commit_outer();
  void rollback_outer();
  // error_transaction_not_active when the connection's transaction is over,
  // also when the database ended it on a failure of its own.
  std::uint32_t usable() const;

 private:
  enum class outer_state { none, open, over };

  registry_database(sqlite3* db, std::string path, bool writable)
      : db_(db), path_(std::move(path)), writable_(writable) {}
  static std::uint32_t connect(const std::string& root, const std::string& path, bool for_write,
                               std::shared_ptr<registry_database>& database);
  std::uint32_t prepare_schema();
  bool nested() const { return outer_ == outer_state::open; }

  sqlite3* db_ = nullptr;
  std::string path_;
  bool writable_ = false;
  outer_state outer_ = outer_state::none;
  std::mutex mutex_;
};

// The Windows code for an SQLite result.
std::uint32_t status_from_sqlite(int result);

}  // namespace winenv::detail
