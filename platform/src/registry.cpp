// The registry calls over the registry database.
#include "winenv/registry.h"

#include <array>
#include <cstring>
#include <optional>

#include "internal/registry_database.h"
#include "internal/registry_new_key.h"
#include "winenv/error.h"
#include "winenv/path.h"

namespace winenv {
namespace {

using detail::registry_database;
using detail::statement;

// Indexed by the number of the hive. The order must match the rows with ids 1 to 5 that the schema
// inserts, because RegistryKey::root derives the id from the same number.
constexpr std::array<std::string_view, 5> hive_names{"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                                     "HKEY_USERS", "HKEY_CURRENT_CONFIG"};
// Counted in bytes for each name in a path, not for the path as a whole.
constexpr std::size_t max_key_name = 255;
// Either of these bits makes opening a key ask for a writable database, so a lack of rights shows
// at the open and not at the first write.
constexpr std::uint32_t write_access = key_set_value | key_create_sub_key;

// Sets the last error on success as well, so an older error does not outlive a call that worked.
std::uint32_t report(std::uint32_t status) {
  set_last_error(status);
  return status;
}

// Lowers A to Z only and leaves other bytes alone, whatever the locale. The result is stored in
// the folded columns and compared there, so a change to this rule would make existing rows
// unreachable.
std::string fold(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// "a\b\c" -> {"a","b","c"}; a trailing '\' is allowed, empty names are not.
bool split_subkey(std::string_view subkey, std::vector<std::string>& names) {
  // An empty subkey, or a lone '\', gives an empty list and success, which means the starting key
  // itself. "a\b\" gives a and b; "\a" and "a\\b" fail because they hold an empty name. After a
  // failure the list may be partly filled.
  names.clear();
  if (!subkey.empty() && subkey.back() == '\\') subkey.remove_suffix(1);
  if (subkey.empty()) return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = subkey.find('\\', start);
    const std::string_view name =
        subkey.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (name.empty() || name.size() > max_key_name) return false;
    names.emplace_back(name);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// The database behind a key: the key's own, or for a hive the current one.
std::uint32_t database_for(const RegistryKey& key, bool for_write, std::shared_ptr<registry_database>& database) {
  if (!key.valid()) return error_invalid_handle;
  // A key that carries a connection stays on it, which keeps keys opened under a registry
  // transaction inside that transaction. usable() refuses the key once the transaction has ended.
  if (key.database && (!for_write || key.database->writable())) {
    database = key.database;
    return database->usable();
  }
  // A key on a read-only connection is not moved to a writable one; writing through it is denied.
  if (key.database && for_write) return error_access_denied;
  return registry_database::open(for_write, database);
}

// A key object holds just a row id, and the row may be deleted while the object lives. Callers use
// this to tell a deleted key from one that merely lacks the item they looked for.
bool key_exists(registry_database& db, std::int64_t id) {
  statement query(db.handle(), "SELECT 1 FROM keys WHERE id = ?");
  return query.bind(1, id).step() == SQLITE_ROW;
}

// The name is the stored spelling of one key, except in walk(), which gathers the full path in it.
struct child_key {
  std::int64_t id = 0;
  std::string name;
};

// Leaves SQLITE_OK in result when the child is found, SQLITE_DONE when there is none, and an error
// code otherwise. walk() needs that difference to decide between creating a key and giving up.
std::optional<child_key> find_child(registry_database& db, std::int64_t parent, std::string_view name, int& result) {
  statement query(db.handle(), "SELECT id, name FROM keys WHERE parent = ? AND folded = ?");
  result = query.bind(1, parent).bind(2, fold(name)).step();
  if (result != SQLITE_ROW) return std::nullopt;
  result = SQLITE_OK;
  return child_key{query.column_int(0), query.column_text(1)};
}

// The new id is the connection's last inserted row, so the caller must hold the connection's lock
// until it has been read. in_transaction() provides that.
std::optional<child_key> insert_child(registry_database& db, std::int64_t parent, std::string_view name, int& result) {
  statement insert(db.handle(), "INSERT INTO keys(parent, name, folded) VALUES (?, ?, ?)");
  result = insert.bind(1, parent).bind(2, name).bind(3, fold(name)).step();
  if (result != SQLITE_DONE) return std::nullopt;
  result = SQLITE_OK;
  return child_key{sqlite3_last_insert_rowid(db.handle()), std::string(name)};
}

// Walks from a key down a subkey path, creating missing keys when asked.
std::uint32_t walk(registry_database& db, const RegistryKey& from, const std::vector<std::string>& names, bool create,
                   child_key& found, bool* created) {
  // Checked first, since a deleted starting key would otherwise look like a missing child.
  if (!key_exists(db, from.id_)) return error_key_deleted;
  // The path grows from the parent's path with the names as stored, so opening "software" under a
  // hive where it was created as "Software" yields the latter spelling.
  found = child_key{from.id_, from.path()};
  for (const auto& name : names) {
    int result = SQLITE_OK;
    auto child = find_child(db, found.id, name, result);
    // Once one level is missing, the levels below it are missing too, because a new key has no
    // children. A walk that succeeds with created set has therefore made the last key in the path
    // as well.
    if (!child && result == SQLITE_DONE && create) {
      child = insert_child(db, found.id, name, result);
      if (created != nullptr) *created = true;
    }
    if (!child) return result == SQLITE_DONE ? error_file_not_found : detail::status_from_sqlite(result);
    found.id = child->id;
    found.name += "\\" + child->name;
  }
  return error_success;
}

// Runs body inside one transaction under the connection's lock.
template <typename Body>
std::uint32_t in_transaction(registry_database& db, bool write, Body body) {
  // The connection is shared between callers, so the lock covers everything from begin to commit.
  // Otherwise statements of another thread would land in this transaction.
  std::lock_guard lock(db.mutex());
  if (const std::uint32_t status = db.begin(write); status != error_success) return status;
  const std::uint32_t status = body();
  // Any status but success undoes the whole body, including parent keys that were created on the
  // way.
  if (status != error_success) {
    db.rollback();
    return status;
  }
  // A failed commit needs no rollback here, as commit() does that itself.
  return db.commit();
}

std::uint32_t open_or_create(const RegistryKey& parent, std::string_view subkey, std::uint32_t access, RegistryKey& key,
                             bool create, bool* created) {
  // Set before the first return, so the caller gets a defined value on failure too.
  if (created != nullptr) *created = false;
  std::vector<std::string> names;
  if (!split_subkey(subkey, names)) return report(error_invalid_parameter);
  std::shared_ptr<registry_database> db;
  // Creating asks for a writable database even if the key turns out to exist already.
  const bool for_write = create || (access & write_access) != 0;
  std::uint32_t status = database_for(parent, for_write, db);
  if (status == error_file_not_found) return report(error_file_not_found);
  if (status != error_success) return report(status);
  child_key found;
  // Opening an existing key changes no rows, so it runs in a read transaction even when write
  // access was asked for.
  status = in_transaction(*db, create, [&] { return walk(*db, parent, names, create, found, created); });
  if (status != error_success) return report(status);
  // The caller's key is filled in only after the walk has succeeded, so a failure leaves it as it
  // was. It shares ownership of the connection and keeps it open.
  key.database = db;
  key.id_ = found.id;
  key.access = access;
  key.path_ = found.name;
  return report(error_success);
}

// Shared by the plain and the tree delete. The path must exist in both cases, and nothing is
// created on the way.
std::uint32_t delete_subkey(const RegistryKey& parent, std::string_view subkey, bool with_subkeys) {
  std::vector<std::string> names;
  if (!split_subkey(subkey, names)) return report(error_invalid_parameter);
  std::shared_ptr<registry_database> db;
  if (const std::uint32_t status = database_for(parent, true, db); status != error_success) return report(status);
  return report(in_transaction(*db, true, [&]() -> std::uint32_t {
    child_key found;
    if (const std::uint32_t status = walk(*db, parent, names, false, found, nullptr); status != error_success) {
      return status;
    }
    // An empty path names the given key itself, which the plain delete refuses to remove.
    if (names.empty() && !with_subkeys) return error_access_denied;
    if (names.empty()) {
      // The key itself stays; everything in it goes.
      statement values(db->handle(), "DELETE FROM reg_values WHERE key = ?");
      statement children(db->handle(), "DELETE FROM keys WHERE parent = ?");
      // Removing the direct children is enough, as the schema's cascading foreign keys take their
      // subkeys and values along. Both statements run, the first failure is reported, and
      // in_transaction() then undoes both.
      const int a = values.bind(1, found.id).step();
      const int b = children.bind(1, found.id).step();
      return detail::status_from_sqlite(a != SQLITE_DONE ? a : b);
    }
    // This check has to come before the delete, because the cascade would remove the subkeys
    // without complaint.
    if (!with_subkeys) {
      statement children(db->handle(), "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
      if (children.bind(1, found.id).step() == SQLITE_ROW) return error_access_denied;
    }
    statement remove(db->handle(), "DELETE FROM keys WHERE id = ?");
    return detail::status_from_sqlite(remove.bind(1, found.id).step());
  }));
}

// The value in the current row of a "name, type, data" query.
void read_row(const statement& query, registry_value& value) {
  value.name = query.column_text(0);
  value.type = static_cast<std::uint32_t>(query.column_int(1));
  // SQLite owns these bytes until the statement is stepped or finalized, so they are copied at
  // once. An empty blob comes back as a null pointer with length 0, which makes an empty range.
  const auto* bytes = static_cast<const std::uint8_t*>(query.column_blob(2));
  value.data.assign(bytes, bytes + query.column_bytes(2));
}

// Reads a key's value under the lock; file_not_found when absent.
std::uint32_t read_value(const RegistryKey& key, std::string_view name, registry_value& value) {
  std::shared_ptr<registry_database> db;
  if (const std::uint32_t status = database_for(key, false, db); status != error_success) return status;
  std::lock_guard lock(db->mutex());
  statement query(db->handle(), "SELECT name, type, data FROM reg_values WHERE key = ? AND folded = ?");
  const int result = query.bind(1, key.id_).bind(2, fold(name)).step();
  // No row can mean that the value is absent or that its key is gone, so the key is looked up to
  // tell the two apart.
  if (result == SQLITE_DONE) return key_exists(*db, key.id_) ? error_file_not_found : error_key_deleted;
  if (result != SQLITE_ROW) return detail::status_from_sqlite(result);
  read_row(query, value);
  return error_success;
}

}  // namespace

std::string_view hive_name(hive which) { return hive_names[static_cast<std::size_t>(which)]; }

// Touches no database: the key gets a fixed id and no connection, and database_for() finds the
// connection at each call. The id is the hive's number plus one, so number 2 gives id 3, the row
// of HKEY_LOCAL_MACHINE.
RegistryKey RegistryKey::root(hive which) {
  RegistryKey key;
  key.id_ = static_cast<std::int64_t>(which) + 1;
  key.access = key_all_access;
  key.path_ = std::string(hive_name(which));
  return key;
}

// A transaction that goes out of scope without a commit is undone.
RegistryTransaction::~RegistryTransaction() { reg_rollback_transaction(*this); }

// The transaction held so far is rolled back before it is replaced. Keys opened under it may still
// share the connection, so dropping the pointer alone would not end it.
RegistryTransaction& RegistryTransaction::operator=(RegistryTransaction&& other) noexcept {
  if (this != &other) {
    reg_rollback_transaction(*this);
    database = std::move(other.database);
  }
  return *this;
}

// Keys reached from this root inherit the private connection and so see and make changes inside
// the transaction. Without an active transaction the result is a default-constructed key.
RegistryKey RegistryTransaction::root(hive which) const {
  if (!active()) return {};
  RegistryKey key = RegistryKey::root(which);
  key.database = database;
  return key;
}

// A transaction that is still active in the object is rolled back first. The new one gets a
// private connection, so calls through ordinary keys do not become part of it.
std::uint32_t reg_begin_transaction(RegistryTransaction& transaction) {
  reg_rollback_transaction(transaction);
  std::shared_ptr<registry_database> db;
  if (const std::uint32_t status = registry_database::open_private(db); status != error_success) return report(status);
  std::lock_guard lock(db->mutex());
  if (const std::uint32_t status = db->begin_outer(); status != error_success) return report(status);
  // Handed over only after the transaction has begun, so a failure leaves the object without a
  // connection.
  transaction.database = std::move(db);
  return report(error_success);
}

std::uint32_t reg_commit_transaction(RegistryTransaction& transaction) {
  if (!transaction.active()) return report(error_transaction_not_active);
  // Takes the connection out of the object first, so the transaction is finished whether or not
  // the commit works. It is declared before the lock so that the lock is released before the last
  // reference can go.
  const auto db = std::move(transaction.database);
  std::lock_guard lock(db->mutex());
  return report(db->commit_outer());
}

// Returns nothing and does not call report(), so a destructor running this on the way out leaves
// the last error of an earlier call in place.
void reg_rollback_transaction(RegistryTransaction& transaction) {
  if (!transaction.active()) return;
  const auto db = std::move(transaction.database);
  std::lock_guard lock(db->mutex());
  db->rollback_outer();
}

std::uint32_t reg_open_key(const RegistryKey& parent, std::string_view subkey, std::uint32_t access, RegistryKey& key) {
  return open_or_create(parent, subkey, access, key, false, nullptr);
}

// Opens the key if it exists and makes all missing levels if not; created tells which of the two
// happened.
std::uint32_t reg_create_key(const RegistryKey& parent, std::string_view subkey, std::uint32_t access, RegistryKey& key,
                             bool* created) {
  return open_or_create(parent, subkey, access, key, true, created);
}

// With null data and a size pointer it just tells the size needed. If a value has 6 bytes and the
// buffer 4, size becomes 6, no data is copied and the status is error_more_data; the type is set
// even then.
std::uint32_t reg_query_value(const RegistryKey& key, std::string_view name, std::uint32_t* type, void* data,
                              std::uint32_t* size) {
  registry_value value;
  if (const std::uint32_t status = read_value(key, name, value); status != error_success) return report(status);
  if (type != nullptr) *type = value.type;
  // Data without a size is refused, since the room in the buffer would be unknown.
  if (size == nullptr) return report(data == nullptr ? error_success : error_invalid_parameter);
  const auto needed = static_cast<std::uint32_t>(value.data.size());
  if (data != nullptr && *size < needed) {
    *size = needed;
    return report(error_more_data);
  }
  if (data != nullptr && needed > 0) std::memcpy(data, value.data.data(), needed);
  *size = needed;
  return report(error_success);
}

std::uint32_t reg_get_value(const RegistryKey& key, std::string_view name, registry_value& value) {
  return report(read_value(key, name, value));
}

std::uint32_t reg_set_value(const RegistryKey& key, std::string_view name, std::uint32_t type, const void* data,
                            std::size_t size) {
  // The rights are those the key was opened with. An invalid key passes this test on purpose of
  // order: database_for() then reports it as an invalid handle and not as denied access.
  if (key.valid() && (key.access & key_set_value) == 0) return report(error_access_denied);
  std::shared_ptr<registry_database> db;
  if (const std::uint32_t status = database_for(key, true, db); status != error_success) return report(status);
  return report(in_transaction(*db, true, [&]() -> std::uint32_t {
    // Without this check the foreign key would reject the row, and the caller would get a general
    // I/O failure in place of error_key_deleted.
    if (!key_exists(*db, key.id_)) return error_key_deleted;
    // Overwriting replaces type and data but keeps the row, so the name keeps its first spelling
    // and the value keeps its place in the enumeration.
    statement upsert(db->handle(),
                     "INSERT INTO reg_values(key, name, folded, type, data) VALUES (?, ?, ?, ?, ?) "
                     "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
    upsert.bind(1, key.id_).bind(2, name).bind(3, fold(name)).bind(4, static_cast<std::int64_t>(type));
    upsert.bind_blob(5, data, size);
    return detail::status_from_sqlite(upsert.step());
  }));
}

std::uint32_t reg_delete_value(const RegistryKey& key, std::string_view name) {
  if (key.valid() && (key.access & key_set_value) == 0) return report(error_access_denied);
  std::shared_ptr<registry_database> db;
  if (const std::uint32_t status = database_for(key, true, db); status != error_success) return report(status);
  return report(in_transaction(*db, true, [&]() -> std::uint32_t {
    if (!key_exists(*db, key.id_)) return error_key_deleted;
    statement remove(db->handle(), "DELETE FROM reg_values WHERE key = ? AND folded = ?");
    const int result = remove.bind(1, key.id_).bind(2, fold(name)).step();
    if (result != SQLITE_DONE) return detail::status_from_sqlite(result);
    // Deleting no row is not an error to SQLite, so the count of changed rows tells whether the
    // value was there. It must be read under the same lock as the delete.
    return sqlite3_changes(db->handle()) == 0 ? error_file_not_found : error_success;
  }));
}

std::uint32_t reg_delete_key(const RegistryKey& parent, std::string_view subkey) {
  return delete_subkey(parent, subkey, false);
}

// With an empty subkey the given key stays and loses its values and subkeys.
std::uint32_t reg_delete_tree(const RegistryKey& parent, std::string_view subkey) {
  return delete_subkey(parent, subkey, true);
}

// The index is a position in the current list sorted by folded name, not a lasting handle. After
// key 0 is deleted the former key 1 has index 0, so a loop that deletes as it goes should not
// advance the index.
std::uint32_t reg_enum_key(const RegistryKey& key, std::uint32_t index, std::string& name) {
  std::shared_ptr<registry_database> db;
  const std::uint32_t status = database_for(key, false, db);
  // No database file yet means an empty registry, so the enumeration simply ends.
  if (status == error_file_not_found) return report(error_no_more_items);
  if (status != error_success) return report(status);
  std::lock_guard lock(db->mutex());
  statement query(db->handle(), "SELECT name FROM keys WHERE parent = ? ORDER BY folded LIMIT 1 OFFSET ?");
  const int result = query.bind(1, key.id_).bind(2, static_cast<std::int64_t>(index)).step();
  if (result == SQLITE_ROW) {
    name = query.column_text(0);
    return report(error_success);
  }
  if (result != SQLITE_DONE) return report(detail::status_from_sqlite(result));
  return report(key_exists(*db, key.id_) ? error_no_more_items : error_key_deleted);
}

std::uint32_t reg_enum_value(const RegistryKey& key, std::uint32_t index, registry_value& value) {
  std::shared_ptr<registry_database> db;
  const std::uint32_t status = database_for(key, false, db);
  if (status == error_file_not_found) return report(error_no_more_items);
  if (status != error_success) return report(status);
  std::lock_guard lock(db->mutex());
  // The comparison with '' is 0 for the unnamed value and 1 for the others, which puts the unnamed
  // one first. The rest follow by row id.
  statement query(
      db->handle(),
      "SELECT name, type, data FROM reg_values WHERE key = ? ORDER BY folded != '', rowid LIMIT 1 OFFSET ?");
  const int result = query.bind(1, key.id_).bind(2, static_cast<std::int64_t>(index)).step();
  if (result == SQLITE_ROW) {
    read_row(query, value);
    return report(error_success);
  }
  if (result != SQLITE_DONE) return report(detail::status_from_sqlite(result));
  return report(key_exists(*db, key.id_) ? error_no_more_items : error_key_deleted);
}

// The terminating NUL is part of the stored data and counts in its size: "ab" takes 3 bytes.
std::vector<std::uint8_t> registry_string_data(std::string_view text) {
  std::vector<std::uint8_t> data(text.begin(), text.end());
  data.push_back(0);
  return data;
}

// Each item ends with a NUL and one more closes the list, so {"a","bc"} becomes a 0 b c 0 0 and an
// empty list is a single 0. An empty item would read back as the end of the list.
std::vector<std::uint8_t> registry_multi_string_data(const std::vector<std::string>& items) {
  std::vector<std::uint8_t> data;
  for (const auto& item : items) {
    data.insert(data.end(), item.begin(), item.end());
    data.push_back(0);
  }
  data.push_back(0);
  return data;
}

// Low byte first, whatever the byte order of the host: 0x12345678 is stored as 78 56 34 12.
std::vector<std::uint8_t> registry_dword_data(std::uint32_t number) {
  return {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
          static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
}

// Stops at the first NUL, and takes all the bytes when there is none.
std::string registry_data_string(const std::vector<std::uint8_t>& data) {
  std::string text(data.begin(), data.end());
  const auto end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  return text;
}

std::vector<std::string> registry_data_multi_string(const std::vector<std::uint8_t>& data) {
  std::vector<std::string> items;
  std::string current;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] != 0) {
      current.push_back(static_cast<char>(data[i]));
      continue;
    }
    if (current.empty()) break;  // the empty string that ends the list
    items.push_back(std::move(current));
    // A moved-from string has no guaranteed content, so it is cleared before the next item is
    // gathered.
    current.clear();
  }
  // Data that ends without a NUL still yields its last item.
  if (!current.empty()) items.push_back(std::move(current));
  return items;
}

// Missing high bytes count as zero and bytes after the fourth are ignored, so the data 01 02 gives
// 0x0201, which is 513.
std::uint32_t registry_data_dword(const std::vector<std::uint8_t>& data) {
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < 4 && i < data.size(); ++i) number |= static_cast<std::uint32_t>(data[i]) << (8 * i);
  return number;
}

// Must stay equal to the path that registry_database::open() and open_private() build for
// themselves.
std::string registry_database_path() { return machine_root() + "/registry.db"; }

// Makes a key together with its values in one transaction, so other connections see either the
// complete key or none. An empty path is refused, as there would be nothing to create.
std::uint32_t detail::create_key_with_values(const RegistryKey& parent, std::string_view subkey,
                                             const std::vector<registry_value>& values) {
  std::vector<std::string> names;
  if (!split_subkey(subkey, names) || names.empty()) return report(error_invalid_parameter);
  std::shared_ptr<registry_database> db;
  if (const std::uint32_t status = database_for(parent, true, db); status != error_success) return report(status);
  return report(in_transaction(*db, true, [&]() -> std::uint32_t {
    child_key found;
    bool created = false;
    if (const std::uint32_t status = walk(*db, parent, names, true, found, &created); status != error_success) {
      return status;
    }
    // An existing key is left as it is; no value is written into it.
    if (!created) return error_already_exists;
    for (const auto& value : values) {
      // A plain insert, with no handling of conflicts: two values whose names differ only in case
      // break the unique rule, and the key is undone with them.
      statement insert(db->handle(), "INSERT INTO reg_values(key, name, folded, type, data) VALUES (?, ?, ?, ?, ?)");
      insert.bind(1, found.id).bind(2, value.name).bind(3, fold(value.name));
      insert.bind(4, static_cast<std::int64_t>(value.type)).bind_blob(5, value.data.data(), value.data.size());
      if (const int result = insert.step(); result != SQLITE_DONE) return detail::status_from_sqlite(result);
    }
    return error_success;
  }));
}

}  // namespace winenv
