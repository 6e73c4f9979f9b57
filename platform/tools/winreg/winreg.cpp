/*
 * Carries out one registry command, from argument words to output text and exit status. run_winreg
 * parses the switches into an options object, picks the operation by the first word and hands it
 * that object and the console. The operations open their key through open_named, call the winenv
 * registry functions and return an optional failure, which run_winreg alone prints. Changes that
 * span many values or keys, "/va" and import, open their keys through a transaction's root and
 * count only once it is committed; the other operations work on the plain roots. Questions to the
 * user go through confirm, before anything is overwritten or deleted.
 */
#include "winreg.h"

#include <strings.h>

#include <istream>
#include <optional>
#include <ostream>

#include "key_name.h"
#include "reg_file.h"
#include "value_text.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/registry.h"

namespace winreg {
namespace {

constexpr const char* usage_text =
    "Usage:\n"
    "  winreg query KEY [/v NAME | /ve] [/s]\n"
    "  winreg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
    "  winreg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "  winreg export KEY FILE [/y]\n"
    "  winreg import FILE\n"
    "KEY is HIVE\\SUBKEY with HIVE one of HKLM, HKCU, HKCR, HKU, HKCC (or the long names).\n"
    "TYPE is REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ (items separated by \\0),\n"
    "REG_DWORD, REG_QWORD (decimal or 0x hex), REG_BINARY (hex digits) or REG_NONE.\n";

constexpr const char* success_text = "The operation completed successfully.";

// What the words after the operation said. An unset optional means the switch was absent, which
// differs from an empty string: value_name unset means the key as a whole, "" its default value.
// The operations decide which combinations they accept.
struct options {
  std::vector<std::string> positional;
  std::optional<std::string> value_name;  // "" for /ve
  bool all_values = false;                // /va
  bool recurse = false;                   // /s
  bool force = false;                     // /f
  bool overwrite_file = false;            // /y
  std::optional<std::string> type;
  std::optional<std::string> data;
};

// An error message without the "ERROR: " prefix, which run_winreg adds. Functions return it in an
// optional, where nullopt means success, so a caller can pass a problem on with "if (auto problem
// = ...) return problem".
struct failure {
  std::string text;
};

// Accepts '/' or '-' before the name and ignores case. The whole rest of the word is compared, so
// "/ve" does not match "v" and the order of the tests in parse_options does not matter.
bool is_switch(const std::string& argument, const char* name) {
  return argument.size() >= 2 && (argument[0] == '/' || argument[0] == '-') &&
         ::strcasecmp(argument.c_str() + 1, name) == 0;
}

std::optional<failure> parse_options(const std::vector<std::string>& arguments, options& parsed) {
  // Word 0 is the operation, so the switches and positional words start at 1.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Takes the next word as the value of a switch and moves i past it, so the loop does not look
    // at that word again. It is taken whatever it looks like: "/d /f" stores "/f" as data and does
    // not set force.
    const auto take = [&](std::optional<std::string>& slot, const char* name) -> std::optional<failure> {
      if (i + 1 >= arguments.size()) return failure{std::string("Invalid syntax: '/") + name + "' needs a value."};
      if (slot) return failure{std::string("Invalid syntax: '/") + name + "' given twice."};
      slot = arguments[++i];
      return std::nullopt;
    };
    std::optional<failure> problem;
    if (is_switch(argument, "v")) {
      problem = take(parsed.value_name, "v");
    } else if (is_switch(argument, "ve")) {
      // "/ve" shares its slot with "/v", so an already filled slot is refused here. In the other
      // order, "/ve /v Name", the slot holds "" and take reports '/v' as given twice.
      if (parsed.value_name) return failure{"Invalid syntax: '/v' and '/ve' together."};
      parsed.value_name = "";
    } else if (is_switch(argument, "va")) {
      parsed.all_values = true;
    } else if (is_switch(argument, "s")) {
      parsed.recurse = true;
    } else if (is_switch(argument, "f")) {
      parsed.force = true;
    } else if (is_switch(argument, "y")) {
      parsed.overwrite_file = true;
    } else if (is_switch(argument, "t")) {
      problem = take(parsed.type, "t");
    } else if (is_switch(argument, "d")) {
      problem = take(parsed.data, "d");
    } else if (argument.size() >= 2 && argument[0] == '/' && argument.find('\\') == std::string::npos &&
               argument.find('/', 1) == std::string::npos) {
      // Only a word with a single leading slash and no backslash counts as a mistyped option: "/x"
      // fails, while "/tmp/a.reg" has a second slash and becomes a positional path. Words with an
      // unknown '-' switch also end up positional and are caught by the count checks of the
      // operations.
      return failure{"Invalid syntax: unknown option '" + argument + "'."};
    } else {
      parsed.positional.push_back(argument);
    }
    if (problem) return problem;
  }
  return std::nullopt;
}

// Falls back to "Error <code>." for a code without a message. Trailing line breaks are cut off
// because callers append more text on the same line.
std::string error_text(std::uint32_t code) {
  std::string text = winenv::format_message(code).value_or("Error " + std::to_string(code) + ".");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Words a registry status for the user. The subject is the key or value concerned, except for a
// corrupt database, where the message names the database path instead, since the damage is not
// tied to one key.
failure registry_failure(std::uint32_t code, const std::string& subject) {
  if (code == winenv::error_file_not_found) {
    return {"The system was unable to find the specified registry key or value: '" + subject + "'"};
  }
  if (code == winenv::error_registry_corrupt) {
    return {"The registry database '" + winenv::registry_database_path() +
            "' is damaged and was left as it is (error 1015)."};
  }
  return {error_text(code) + " (error " + std::to_string(code) + "): '" + subject + "'"};
}

// For output only: lookups must keep the empty string, which is the real name of the default
// value.
std::string display_name(const std::string& name) { return name.empty() ? "(Default)" : name; }

void print_value(std::ostream& out, const winenv::registry_value& value) {
  out << "    " << display_name(value.name) << "    " << type_name(value.type) << "    "
      << format_data(value.type, value.data) << '\n';
}

// Asks a yes/no question when there is someone to ask; without a terminal
// the change needs its force switch instead.
std::optional<failure> confirm(console& io, const std::string& question, const char* force_switch) {
  // The question has to end in '?', because the last character is cut off to build the message:
  // "File 'a.reg' exists, overwrite?" becomes "File 'a.reg' exists, overwrite needs /y when ...".
  // An empty question would make size() - 1 wrap around.
  if (!io.interactive) {
    return failure{question.substr(0, question.size() - 1) + " needs " + force_switch +
                   " when standard input is not a terminal."};
  }
  // Flushed because the question has no line end and must be visible before getline waits.
  io.out << question << " (Yes/No)? " << std::flush;
  std::string answer;
  // At the end of input the answer stays empty and counts as a no. Only the first character is
  // looked at, so "yes" and "Y" agree, but " y" with a leading space cancels.
  std::getline(io.in, answer);
  if (!answer.empty() && (answer[0] == 'y' || answer[0] == 'Y')) return std::nullopt;
  return failure{"The operation was cancelled."};
}

// The parsed name is kept beside the handle because deleting a tree and opening a key inside a
// transaction both start again from root and subkey.
struct opened_key {
  key_name name;
  winenv::RegistryKey key;
};

// Parses the key name and opens the key outside any transaction. With create set, a missing key is
// made, so callers should finish checking their other arguments first. On failure the contents of
// opened must not be used.
std::optional<failure> open_named(const std::string& text, std::uint32_t access, bool create, opened_key& opened) {
  if (!parse_key_name(text, opened.name)) return failure{"Invalid key name: '" + text + "'"};
  const auto root = winenv::RegistryKey::root(opened.name.root);
  const std::uint32_t status = create ? winenv::reg_create_key(root, opened.name.subkey, access, opened.key)
                                      : winenv::reg_open_key(root, opened.name.subkey, access, opened.key);
  if (status != winenv::error_success) return registry_failure(status, full_key_name(opened.name));
  return std::nullopt;
}

// Reads by rising index until the first status other than success. The result is a separate list,
// so delete_all_values can remove values while looping without shifting the indexes of a running
// enumeration.
std::vector<winenv::registry_value> all_values(const winenv::RegistryKey& key) {
  std::vector<winenv::registry_value> values;
  winenv::registry_value value;
  for (std::uint32_t i = 0; winenv::reg_enum_value(key, i, value) == winenv::error_success; ++i)
    values.push_back(value);
  return values;
}

// The names are relative to key, so the recursive callers open each one with key itself as the
// parent.
std::vector<std::string> all_subkeys(const winenv::RegistryKey& key) {
  std::vector<std::string> names;
  std::string name;
  for (std::uint32_t i = 0; winenv::reg_enum_key(key, i, name) == winenv::error_success; ++i) names.push_back(name);
  return names;
}

// Prints a key and, with recurse, every key below it; returns the number of
// values printed.
int print_tree(std::ostream& out, const winenv::RegistryKey& key, const std::optional<std::string>& only,
               bool recurse) {
  int printed = 0;
  std::vector<winenv::registry_value> values;
  for (auto& value : all_values(key)) {
    // Value names are compared without regard to case. An unset filter lets everything through; an
    // empty one matches just the default value.
    if (!only || ::strcasecmp(value.name.c_str(), only->c_str()) == 0) values.push_back(std::move(value));
  }
  // With a filter, the key's heading appears only if something matched, so a search does not list
  // keys without a hit. Without one, even a key that has no values is shown.
  if (!values.empty() || !only) {
    out << '\n' << key.path() << '\n';
    for (const auto& value : values) print_value(out, value);
    printed += static_cast<int>(values.size());
  }
  const auto subkeys = all_subkeys(key);
  // Without recursion the direct subkeys are listed by path, but not opened and not counted.
  if (!recurse) {
    if (!subkeys.empty() && !only) out << '\n';
    for (const auto& name : subkeys) {
      if (!only) out << key.path() << '\\' << name << '\n';
    }
    return printed;
  }
  for (const auto& name : subkeys) {
    winenv::RegistryKey child;
    // A subkey that cannot be opened is passed over and the walk goes on with its siblings. Counts
    // add up on the way back: two values here and one in a child give 3.
    if (winenv::reg_open_key(key, name, winenv::key_read, child) == winenv::error_success) {
      printed += print_tree(out, child, only, true);
    }
  }
  return printed;
}

std::optional<failure> query(const options& o, console& io) {
  if (o.positional.size() != 1) return failure{"Invalid syntax: query takes one key."};
  opened_key opened;
  if (auto problem = open_named(o.positional[0], winenv::key_read, false, opened)) return problem;
  // A named value without "/s" is one direct lookup; with "/s" the name becomes the filter of
  // print_tree.
  if (o.value_name && !o.recurse) {
    winenv::registry_value value;
    const std::uint32_t status = winenv::reg_get_value(opened.key, *o.value_name, value);
    // An unset default value is an ordinary state of an existing key, so it is shown as "(value
    // not set)" and the command succeeds. A missing value with a real name is an error.
    if (status == winenv::error_file_not_found && o.value_name->empty()) {
      io.out << '\n' << opened.key.path() << "\n    (Default)    REG_SZ    (value not set)\n";
      return std::nullopt;
    }
    if (status != winenv::error_success) {
      return registry_failure(status, opened.key.path() + "\\" + display_name(*o.value_name));
    }
    io.out << '\n' << opened.key.path() << '\n';
    print_value(io.out, value);
    return std::nullopt;
  }
  const int printed = print_tree(io.out, opened.key, o.value_name, o.recurse);
  // Nothing printed is a failure only when a name was searched for; a plain query of an empty key
  // succeeds.
  if (o.value_name && printed == 0) {
    return registry_failure(winenv::error_file_not_found, opened.key.path() + "\\...\\" + display_name(*o.value_name));
  }
  return std::nullopt;
}

std::optional<failure> add(const options& o, console& io) {
  if (o.positional.size() != 1) return failure{"Invalid syntax: add takes one key."};
  if (o.all_values || o.recurse) return failure{"Invalid syntax: add takes neither /va nor /s."};
  std::uint32_t type = winenv::reg_sz;
  if (o.type) {
    const auto known = type_from_name(*o.type);
    if (!known) return failure{"Invalid type: '" + *o.type + "'"};
    type = *known;
  }
  std::vector<std::uint8_t> data;
  std::string reason;
  // Type and data are checked before open_named, because that call creates the key: bad data must
  // not leave a new, empty key behind. Without "/d" the data is parsed from an empty text.
  if (!parse_data(type, o.data.value_or(""), data, reason)) return failure{"Invalid data: " + reason};
  opened_key opened;
  if (auto problem = open_named(o.positional[0], winenv::key_all_access, true, opened)) return problem;
  // With none of the three switches, add just creates the key. "/t" or "/d" alone writes the
  // default value, since the missing name becomes "" below.
  const bool sets_value = o.value_name || o.data || o.type;
  if (sets_value) {
    const std::string value_name = o.value_name.value_or("");
    winenv::registry_value existing;
    // The question comes up only if the value is already there, which means the key was too, so a
    // cancelled add leaves nothing new.
    if (!o.force && winenv::reg_get_value(opened.key, value_name, existing) == winenv::error_success) {
      if (auto problem = confirm(io, "Value '" + display_name(value_name) + "' exists, overwrite?", "/f"))
        return problem;
    }
    const std::uint32_t status = winenv::reg_set_value(opened.key, value_name, type, data.data(), data.size());
    if (status != winenv::error_success) return registry_failure(status, opened.key.path());
  }
  io.out << success_text << '\n';
  return std::nullopt;
}

// Deletes every value of a key in one transaction: all of them or none.
std::uint32_t delete_all_values(const key_name& name) {
  winenv::RegistryTransaction transaction;
  std::uint32_t status = winenv::reg_begin_transaction(transaction);
  winenv::RegistryKey key;
  if (status == winenv::error_success) {
    // The key must come from the transaction's root; deletions through a key from the plain root
    // would not be part of the transaction.
    status = winenv::reg_open_key(transaction.root(name.root), name.subkey, winenv::key_all_access, key);
  }
  if (status != winenv::error_success) return status;
  for (const auto& value : all_values(key)) {
    status = winenv::reg_delete_value(key, value.name);
    // Leaving before the commit is what gives up the deletions already made.
    if (status != winenv::error_success) return status;
  }
  return winenv::reg_commit_transaction(transaction);
}

std::optional<failure> remove(const options& o, console& io) {
  if (o.positional.size() != 1) return failure{"Invalid syntax: delete takes one key."};
  if (o.all_values && o.value_name) return failure{"Invalid syntax: '/va' with '/v' or '/ve'."};
  opened_key opened;
  if (auto problem = open_named(o.positional[0], winenv::key_all_access, false, opened)) return problem;
  const std::string subject = opened.key.path();
  // Without a value switch the target is the key itself, and an empty subkey means that is the
  // hive. Deleting values directly under a hive remains possible.
  if (!o.value_name && !o.all_values && opened.name.subkey.empty()) {
    return failure{"A hive cannot be deleted: '" + subject + "'"};
  }
  if (!o.force) {
    // The target is chosen in the same order here as in the deletion below: named value, all
    // values, whole key. Keep the two in step, or the user agrees to something else than what
    // happens.
    const std::string question = o.value_name   ? "Delete the registry value '" + display_name(*o.value_name) + "'?"
                                 : o.all_values ? "Delete all values under '" + subject + "'?"
                                                : "Permanently delete the registry key '" + subject + "'?";
    if (auto problem = confirm(io, question, "/f")) return problem;
  }
  std::uint32_t status = winenv::error_success;
  if (o.value_name) {
    status = winenv::reg_delete_value(opened.key, *o.value_name);
  } else if (o.all_values) {
    status = delete_all_values(opened.name);
  } else {
    // The tree is deleted by name from its root, not through the open handle, which served to
    // report a missing key before the question.
    status = winenv::reg_delete_tree(winenv::RegistryKey::root(opened.name.root), opened.name.subkey);
  }
  if (status != winenv::error_success) return registry_failure(status, subject);
  io.out << success_text << '\n';
  return std::nullopt;
}

// Appends the key's own block first and then those of its subkeys, depth first, so a parent stands
// before its children in the file.
void export_tree(const winenv::RegistryKey& key, std::string& text) {
  text += format_reg_key(key.path(), all_values(key));
  for (const auto& name : all_subkeys(key)) {
    winenv::RegistryKey child;
    if (winenv::reg_open_key(key, name, winenv::key_read, child) == winenv::error_success) export_tree(child, text);
  }
}

std::optional<failure> file_failure(const std::string& action, const std::string& file) {
  // Read first, before building the message, as later calls could replace the code. For the same
  // reason callers must come here straight after the failed file call.
  const std::uint32_t code = winenv::last_error();
  return failure{"Cannot " + action + " '" + file + "': " + error_text(code) + " (error " + std::to_string(code) + ")"};
}

std::optional<failure> export_key(const options& o, console& io) {
  if (o.positional.size() != 2) return failure{"Invalid syntax: export takes a key and a file."};
  opened_key opened;
  if (auto problem = open_named(o.positional[0], winenv::key_read, false, opened)) return problem;
  const std::string& file = o.positional[1];
  if (!o.overwrite_file && winenv::path_exists(file)) {
    if (auto problem = confirm(io, "File '" + file + "' exists, overwrite?", "/y")) return problem;
  }
  std::string text = reg_file_header();
  // The whole text is built in memory before the file is opened, since create_always empties an
  // existing file at once.
  export_tree(opened.key, text);
  winenv::File out =
      winenv::open_file(file, winenv::generic_write, winenv::share_none, winenv::disposition::create_always);
  std::size_t written = 0;
  if (!out || !winenv::write_file(out, text.data(), text.size(), written)) return file_failure("write", file);
  io.out << success_text << '\n';
  return std::nullopt;
}

// Appends to content, so the caller passes an empty string. On failure it may hold the part read
// so far.
std::optional<failure> read_whole_file(const std::string& file, std::string& content) {
  winenv::File in =
      winenv::open_file(file, winenv::generic_read, winenv::share_read, winenv::disposition::open_existing);
  if (!in) return file_failure("read", file);
  char chunk[65536];
  std::size_t got = 0;
  while (true) {
    if (!winenv::read_file(in, chunk, sizeof chunk, got)) return file_failure("read", file);
    // A successful read of 0 bytes is the end of the file. With full chunks, 100000 bytes arrive
    // as 65536, 34464 and then 0.
    if (got == 0) return std::nullopt;
    content.append(chunk, got);
  }
}

// Applies one key block of a registration file inside the caller's transaction. It neither commits
// nor undoes anything: after a failure the caller must leave without committing.
std::optional<failure> apply_key(const winenv::RegistryTransaction& transaction, const reg_file_key& entry) {
  key_name name;
  // Removing a hive itself is refused here; the name check in import_file lets it pass, so this
  // can end an import part-way, with the transaction uncommitted.
  if (!parse_key_name(entry.name, name) || (entry.remove && name.subkey.empty())) {
    return failure{"Invalid key name: '" + entry.name + "'"};
  }
  const auto root = transaction.root(name.root);
  if (entry.remove) {
    const std::uint32_t status = winenv::reg_delete_tree(root, name.subkey);
    // A key that is already gone satisfies the removal, so the same file can be imported twice.
    if (status != winenv::error_success && status != winenv::error_file_not_found) {
      return registry_failure(status, full_key_name(name));
    }
    return std::nullopt;
  }
  winenv::RegistryKey key;
  std::uint32_t status = winenv::reg_create_key(root, name.subkey, winenv::key_all_access, key);
  // The status is part of the loop condition, so the first failed value ends the loop and is
  // reported below. The key is created even if the block has no values.
  for (std::size_t i = 0; status == winenv::error_success && i < entry.values.size(); ++i) {
    const auto& value = entry.values[i];
    status = value.remove ? winenv::reg_delete_value(key, value.name)
                          : winenv::reg_set_value(key, value.name, value.type, value.data.data(), value.data.size());
    // As with keys, removing a value that does not exist counts as done.
    if (value.remove && status == winenv::error_file_not_found) status = winenv::error_success;
  }
  if (status != winenv::error_success) return registry_failure(status, full_key_name(name));
  return std::nullopt;
}

std::optional<failure> import_file(const options& o, console& io) {
  if (o.positional.size() != 1) return failure{"Invalid syntax: import takes one file."};
  const std::string& file = o.positional[0];
  std::string content;
  if (auto problem = read_whole_file(file, content)) return problem;
  std::vector<reg_file_key> keys;
  std::string reason;
  // The file is parsed completely before anything is applied, so a syntax error near its end
  // changes nothing.
  if (!parse_reg_file(content, keys, reason)) return failure{"Invalid registration file '" + file + "', " + reason};
  // Every key name is checked before the first change.
  for (const auto& entry : keys) {
    key_name name;
    if (!parse_key_name(entry.name, name)) return failure{"Invalid key name in '" + file + "': '" + entry.name + "'"};
  }
  // One transaction for the whole file: a failure part-way (or the end of
  // this process) leaves the registry as it was, and the changes reach the
  // disk in one go.
  winenv::RegistryTransaction transaction;
  if (const std::uint32_t status = winenv::reg_begin_transaction(transaction); status != winenv::error_success) {
    return registry_failure(status, winenv::registry_database_path());
  }
  for (const auto& entry : keys) {
    // Blocks are applied in file order, so a file can remove a key and then build it up again.
    // Returning here skips the commit.
    if (auto problem = apply_key(transaction, entry)) return problem;
  }
  // Success is reported only after the commit, which can fail even though every single change was
  // accepted.
  if (const std::uint32_t status = winenv::reg_commit_transaction(transaction); status != winenv::error_success) {
    return registry_failure(status, winenv::registry_database_path());
  }
  io.out << success_text << '\n';
  return std::nullopt;
}

}  // namespace

int run_winreg(const std::vector<std::string>& arguments, console& io) {
  // Help that was asked for goes to the normal output with status 0; a call without arguments is
  // an error, so the same text goes to the error stream with status 1.
  if (arguments.empty() || arguments[0] == "/?" || arguments[0] == "-?" || arguments[0] == "--help") {
    (arguments.empty() ? io.err : io.out) << usage_text;
    return arguments.empty() ? 1 : 0;
  }
  options parsed;
  // Switches are parsed before the operation is looked at, so a bad switch is reported first even
  // if the operation is unknown too.
  std::optional<failure> problem = parse_options(arguments, parsed);
  if (!problem) {
    const std::string& operation = arguments[0];
    if (::strcasecmp(operation.c_str(), "query") == 0) {
      problem = query(parsed, io);
    } else if (::strcasecmp(operation.c_str(), "add") == 0) {
      problem = add(parsed, io);
    } else if (::strcasecmp(operation.c_str(), "delete") == 0) {
      problem = remove(parsed, io);
    } else if (::strcasecmp(operation.c_str(), "export") == 0) {
      problem = export_key(parsed, io);
    } else if (::strcasecmp(operation.c_str(), "import") == 0) {
      problem = import_file(parsed, io);
    } else {
      problem = failure{"Invalid operation: '" + operation + "'. Type \"winreg /?\" for usage."};
    }
  }
  if (!problem) return 0;
  io.err << "ERROR: " << problem->text << '\n';
  return 1;
}

}  // namespace winreg
