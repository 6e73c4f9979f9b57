// Opening the registry database and the schema it keeps.
//
// The database runs in WAL mode with its -wal and -shm files kept between
// connections: readers without write access to the folder can then still
// open it (SQLite reads a read-only -shm), so "reads work, writes are denied"
// holds for unprivileged users.
#include "internal/registry_database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "winenv/error.h"
#include "winenv/path.h"

namespace winenv::detail {
namespace {

// How long SQLite keeps retrying while another connection holds a lock; after that the call fails
// and is reported as error_busy.
constexpr int busy_timeout_ms = 30000;

// May run twice without harm: if two processes find no schema, the second waits for the first and
// then changes nothing. The hive rows rely on their fixed ids for this, because SQLite treats null
// parents as distinct in the UNIQUE rule. The cascades are what lets a single DELETE remove a
// whole subtree with its values.
constexpr const char* schema_sql = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY,
  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  UNIQUE(parent, folded));
CREATE TABLE IF NOT EXISTS reg_values(
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, folded));
INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES
  (1, NULL, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'),
  (2, NULL, 'HKEY_CURRENT_USER', 'hkey_current_user'),
  (3, NULL, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine'),
  (4, NULL, 'HKEY_USERS', 'hkey_users'),
  (5, NULL, 'HKEY_CURRENT_CONFIG', 'hkey_current_config');
)sql";

// Held by open() while it connects too, so two threads asking for the same path do not each make a
// connection.
std::mutex cache_mutex;
// Weak pointers, so the cache does not keep a connection open by itself: it closes when the last
// key or call using it lets go.
std::map<std::string, std::weak_ptr<registry_database>> cache;

// Creates the missing parents first by calling itself on the shorter path. For "/a/b" it makes
// "/a" and then "/a/b"; a slash at position 0 ends the recursion.
bool make_folders(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const auto slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !make_folders(folder.substr(0, slash))) return false;
  // EEXIST counts as success because another process may have made the folder since the stat.
  return ::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace

// A failed prepare is remembered and comes back from step(), so callers can chain the binds and
// check one result. Binds on the null statement that such a failure leaves just return an error.
statement::statement(sqlite3* db, const char* sql) {
  prepare_status_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
}

statement::~statement() { sqlite3_finalize(stmt_); }

statement& statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the text during the call, which is what allows callers to
// pass a temporary such as the result of fold().
statement& statement::bind(int index, std::string_view text) {
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

statement& statement::bind_blob(int index, const void* data, std::size_t size) {
  // A null pointer would bind NULL, which the NOT NULL data column rejects. The empty literal
  // gives a blob of length 0.
  sqlite3_bind_blob(stmt_, index, size == 0 ? "" : data, static_cast<int>(size), SQLITE_TRANSIENT);
  return *this;
}

int statement::step() { return prepare_status_ != SQLITE_OK ? prepare_status_ : sqlite3_step(stmt_); }

std::int64_t statement::column_int(int index) const { return sqlite3_column_int64(stmt_, index); }

std::string statement::column_text(int index) const {
  const auto* text = sqlite3_column_text(stmt_, index);
  // The length comes from SQLite and not from a search for NUL. It is asked for after the text, as
  // fetching the text may convert the value and change its size.
  return text == nullptr ? std::string()
                         : std::string(reinterpret_cast<const char*>(text),
                                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

const void* statement::column_blob(int index) const { return sqlite3_column_blob(stmt_, index); }

std::size_t statement::column_bytes(int index) const {
  return static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
}

std::uint32_t status_from_sqlite(int result) {
  // The low byte is the primary result code; extended codes carry their detail above it. ROW and
  // DONE count as success, so the result of a step() can be passed straight in.
  switch (result & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return error_success;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return error_access_denied;
    case SQLITE_CANTOPEN:
      return errno == ENOENT ? error_file_not_found : error_access_denied;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return error_registry_corrupt;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return error_busy;
    case SQLITE_FULL:
      return error_disk_full;
    case SQLITE_NOMEM:
      return error_not_enough_memory;
    default:
      return error_registry_io_failed;
  }
}

// Hands out one shared connection for each database path. A cached read-only connection does not
// serve a writer; a new writable one then takes its place in the cache, while keys that hold the
// old one keep using it.
std::uint32_t registry_database::open(bool for_write, std::shared_ptr<registry_database>& database) {
  const std::string root = machine_root();
  const std::string path = root + "/registry.db";
  std::lock_guard lock(cache_mutex);
  if (auto cached = cache[path].lock(); cached && (!for_write || cached->writable())) {
    database = std::move(cached);
    return error_success;
  }
  std::shared_ptr<registry_database> fresh;
  if (const std::uint32_t status = connect(root, path, for_write, fresh); status != error_success) return status;
  cache[path] = fresh;
  database = std::move(fresh);
  return error_success;
}

// Bypasses the cache in both directions, so the transaction begun on this connection is not shared
// with callers of open().
std::uint32_t registry_database::open_private(std::shared_ptr<registry_database>& database) {
  const std::string root = machine_root();
  return connect(root, root + "/registry.db", true, database);
}

std::uint32_t registry_database::connect(const std::string& root, const std::string& path, bool for_write,
                                         std::shared_ptr<registry_database>& database) {
  const bool exists = ::access(path.c_str(), F_OK) == 0;
  // Reading does not create the file; callers see this status as an empty registry or a missing
  // key.
  if (!exists && !for_write) return error_file_not_found;
  if (!exists && !make_folders(root)) return errno == EACCES ? error_access_denied : error_from_errno(errno);
  // For a file that does not exist yet, the right to write is that of its folder.
  const bool writable = exists ? ::access(path.c_str(), W_OK) == 0 : ::access(root.c_str(), W_OK) == 0;
  if (for_write && !writable) return error_access_denied;

  sqlite3* db = nullptr;
  // Depends on what the file allows and not on what was asked: a reader of a writable file gets a
  // writable connection, which later writers can share from the cache.
  const int flags =
      (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_FULLMUTEX;
  const int opened = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  // Wrapped before the result is checked, because SQLite usually returns a handle even when
  // opening fails, and the destructor then closes it.
  std::shared_ptr<registry_database> fresh(new registry_database(db, path, writable));
  if (opened != SQLITE_OK) return status_from_sqlite(opened);
  sqlite3_busy_timeout(db, busy_timeout_ms);
  int persist = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  if (const std::uint32_t status = fresh->prepare_schema(); status != error_success) return status;
  database = std::move(fresh);
  return error_success;
}

std::uint32_t registry_database::prepare_schema() {
  // Reading the schema first tells a damaged file from a good one before
  // anything is written to it.
  bool has_schema = false;
  {
    // Kept in its own block so that the statement is finalized before the journal mode is changed
    // below.
    statement probe(db_, "SELECT count(*) FROM sqlite_master WHERE name = 'reg_values'");
    const int probed = probe.step();
    if (probed != SQLITE_ROW) return status_from_sqlite(probed);
    has_schema = probe.column_int(0) == 1;
  }
  // SQLite keeps this setting per connection, so it is needed even when the schema is already
  // there. It has no effect inside a transaction, hence its place before begin().
  if (sqlite3_exec(db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return status_from_sqlite(sqlite3_errcode(db_));
  }
  if (has_schema) return error_success;
  // A read-only connection cannot add the tables, so a file without them is reported like a
  // missing one.
  if (!writable_) return error_file_not_found;
  // Has to run outside a transaction. The mode is stored in the file, so later connections need
  // not set it again.
  int result = sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) return status_from_sqlite(result);
  if (const std::uint32_t status = begin(true); status != error_success) return status;
  result = sqlite3_exec(db_, schema_sql, nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) {
    rollback();
    return status_from_sqlite(result);
  }
  return commit();
}

registry_database::~registry_database() { sqlite3_close_v2(db_); }

// Inside a registry transaction each call becomes a savepoint, so it can fail and be undone alone.
// Otherwise a writer takes the write lock at once with IMMEDIATE, so that waiting for other
// writers happens here and not halfway through the body.
std::uint32_t registry_database::begin(bool write) {
  if (const std::uint32_t status = usable(); status != error_success) return status;
  const char* sql = nested() ? "SAVEPOINT call" : write ? "BEGIN IMMEDIATE" : "BEGIN";
  return status_from_sqlite(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

// For a nested call this only merges the savepoint into the registry transaction; nothing is
// lasting until commit_outer().
std::uint32_t registry_database::commit() {
  const int result = sqlite3_exec(db_, nested() ? "RELEASE call" : "COMMIT", nullptr, nullptr, nullptr);
  // A failed commit can leave the transaction open, which would make the next BEGIN on this
  // connection fail.
  if (result != SQLITE_OK) rollback();
  return status_from_sqlite(result);
}

void registry_database::rollback() {
  if (!nested()) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return;
  }
  // The savepoint goes on its own; the registry transaction stays open
  // (unless the database has ended it already, which usable() tells).
  if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK TO call; RELEASE call", nullptr, nullptr, nullptr);
}

// Works once per connection, as outer_ does not return to none. The state is set after begin(),
// which must still start a real transaction and not a savepoint.
std::uint32_t registry_database::begin_outer() {
  if (outer_ != outer_state::none) return error_transaction_not_active;
  const std::uint32_t status = begin(true);
  if (status == error_success) outer_ = outer_state::open;
  return status;
}

std::uint32_t registry_database::commit_outer() {
  if (const std::uint32_t status = usable(); status != error_success) return status;
  // Set before the commit, so the connection is finished whatever the result, and keys still
  // holding it get error_transaction_not_active.
  outer_ = outer_state::over;
  const int result = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return status_from_sqlite(result);
}

void registry_database::rollback_outer() {
  // Autocommit is 0 while a transaction is open, so nothing is sent if SQLite has already ended
  // it.
  if (outer_ == outer_state::open && sqlite3_get_autocommit(db_) == 0) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  outer_ = outer_state::over;
}

// A connection without a registry transaction passes both tests. begin() and database_for() ask
// here before using a connection.
std::uint32_t registry_database::usable() const {
  if (outer_ == outer_state::over) return error_transaction_not_active;
  // SQLite rolls a transaction back by itself on some failures (a full disk,
  // an I/O error); what follows must not go on outside it.
  if (outer_ == outer_state::open && sqlite3_get_autocommit(db_) != 0) return error_transaction_not_active;
  return error_success;
}

}  // namespace winenv::detail
