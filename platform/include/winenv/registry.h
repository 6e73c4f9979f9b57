// The registry: hives, keys and typed values, kept in the SQLite database
// $WINENV_ROOT/registry.db.
//
// Key and value names match without regard to case and keep the case they
// were created with. Each change is one transaction, unless it is made
// through a RegistryTransaction; several processes may read and write at once. Writing needs write access to the
// database: a key opened or created for writing by a user who lacks it fails with error_access_denied, which is what
// "run as administrator" means here.
//
// Like the system's registry calls these return the error code directly
// (error_success on success) and also leave it in the last-error value.
// Typical codes: error_file_not_found (no such key or value), error_more_data
// (buffer too small), error_no_more_items (end of an enumeration),
// error_key_deleted (the key went away while open), error_registry_corrupt
// (the database file is damaged; it is never rewritten),
// error_invalid_parameter (a malformed key path).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace winenv {

enum registry_type : std::uint32_t {
  reg_none = 0,
  reg_sz = 1,
  reg_expand_sz = 2,
  reg_binary = 3,
  reg_dword = 4,
  reg_dword_big_endian = 5,
  reg_link = 6,
  reg_multi_sz = 7,
  reg_qword = 11,
};

enum key_access : std::uint32_t {
  key_query_value = 0x0001,
  key_set_value = 0x0002,
  key_create_sub_key = 0x0004,
  key_enumerate_sub_keys = 0x0008,
  key_read = 0x20019,
  key_write = 0x20006,
  key_all_access = 0xF003F,
};

enum class hive { classes_root, current_user, local_machine, users, current_config };

// The long name of a hive ("HKEY_LOCAL_MACHINE").
std::string_view hive_name(hive which);

namespace detail {
class registry_database;
}

// An open key. The hives are always open: RegistryKey::root(hive).
class RegistryKey {
 public:
  RegistryKey() = default;
  static RegistryKey root(hive which);

  bool valid() const { return id_ != 0; }
  explicit operator bool() const { return valid(); }
  // The key's full name with the long hive name: "HKEY_LOCAL_MACHINE\SOFTWARE\x".
  const std::string& path() const { return path_; }
  void close() { *this = RegistryKey(); }

  // Internal state, used by the calls below.
  std::shared_ptr<detail::registry_database> database;
  std::int64_t id_ = 0;
  std::uint32_t access = 0;
  std::string path_;
};

// A registry transaction, like the system's transacted registry calls: the
// changes made through it are seen by every other key and process all at once
// when it is committed, and never when it is not (rolled back, destroyed, or
// the process ends first). Its keys are reached from root(): every key opened
// or created below one of those belongs to the transaction, and reads through
// them see its changes. From begin to end it holds the registry's write lock:
// other writers wait for it (readers see the registry as it was), and its
// changes reach the disk in one go at commit. After commit or roll-back its
// keys fail with error_transaction_not_active.
class RegistryTransaction {
 public:
  RegistryTransaction() = default;
  ~RegistryTransaction();
  RegistryTransaction(RegistryTransaction&& other) noexcept = default;
  RegistryTransaction& operator=(RegistryTransaction&& other) noexcept;
  RegistryTransaction(const RegistryTransaction&) = delete;
  RegistryTransaction& operator=(const RegistryTransaction&) = delete;

  bool active() const { return database != nullptr; }
  // A hive as the transaction sees it; an invalid key when not active.
  RegistryKey root(hive which) const;

  // Internal state, used by the calls below.
  std::shared_ptr<detail::registry_database> database;
};

// Starts a transaction: error_access_denied for a user without write access
// to the registry, error_busy when another writer held it too long.
std::uint32_t reg_begin_transaction(RegistryTransaction& transaction);
// Makes the changes seen; on failure (a full disk) none are.
std::uint32_t reg_commit_transaction(RegistryTransaction& transaction);
// Drops the changes (the destructor does the same for one not committed).
void reg_rollback_transaction(RegistryTransaction& transaction);

struct registry_value {
  std::string name;
  std::uint32_t type = reg_none;
  std::vector<std::uint8_t> data;
};

// Opens an existing subkey ("a\b\c"; empty: the key itself).
std::uint32_t reg_open_key(const RegistryKey& parent, std::string_view subkey, std::uint32_t access, RegistryKey& key);
// Opens a subkey, creating it and the keys on its way when missing.
std::uint32_t reg_create_key(const RegistryKey& parent, std::string_view subkey, std::uint32_t access, RegistryKey& key,
                             bool* created = nullptr);

// The system's buffer protocol: data may be null to ask for the size; a
// buffer that is too small gives error_more_data with *size set to the size
// needed. An empty name is the key's default value.
std::uint32_t reg_query_value(const RegistryKey& key, std::string_view name, std::uint32_t* type, void* data,
                              std::uint32_t* size);
std::uint32_t reg_get_value(const RegistryKey& key, std::string_view name, registry_value& value);
std::uint32_t reg_set_value(const RegistryKey& key, std::string_view name, std::uint32_t type, const void* data,
                            std::size_t size);
std::uint32_t reg_delete_value(const RegistryKey& key, std::string_view name);

// Deletes a subkey that has no subkeys (error_access_denied otherwise).
std::uint32_t reg_delete_key(const RegistryKey& parent, std::string_view subkey);
// Deletes a subkey with everything below it.
std::uint32_t reg_delete_tree(const RegistryKey& parent, std::string_view subkey);

// Subkeys in name order; values in the order they were first set, the
// default value first.
std::uint32_t reg_enum_key(const RegistryKey& key, std::uint32_t index, std::string& name);
std::uint32_t reg_enum_value(const RegistryKey& key, std::uint32_t index, registry_value& value);

// Value data encodings.
std::vector<std::uint8_t> registry_string_data(std::string_view text);  // text and its NUL
std::vector<std::uint8_t> registry_multi_string_data(const std::vector<std::string>& items);
std::vector<std::uint8_t> registry_dword_data(std::uint32_t number);
// The text of REG_SZ-like data, without the final NUL(s).
std::string registry_data_string(const std::vector<std::uint8_t>& data);
std::vector<std::string> registry_data_multi_string(const std::vector<std::uint8_t>& data);
std::uint32_t registry_data_dword(const std::vector<std::uint8_t>& data);

// The database file in use ($WINENV_ROOT/registry.db), for messages.
std::string registry_database_path();

}  // namespace winenv
