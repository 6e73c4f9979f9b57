// Reading the definition files. Lines are read the way the C runtime's
// fgets reads them into a 10240-byte buffer (a longer line comes in pieces,
// a NUL ends the line's text), then matched against the key table in order.
#include "conf.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include "catalogue.h"
#include "home.h"
#include "message.h"
#include "settings.h"
#include "winenv/environment.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/process.h"

namespace batch {
namespace {

// fgets keeps one byte of its 10240 for the closing NUL, which leaves 10239 characters a piece.
constexpr std::size_t line_piece = 10239;
// An exclusive bound, tested with <, while max_path_piece is inclusive. Both let 259 characters
// pass and refuse 260.
constexpr std::size_t max_path_value = 260;
constexpr std::size_t max_path_piece = 259;
constexpr std::size_t max_log_directory = 180;
constexpr std::size_t max_log_name = 16;

// Bounds of the placeholder translation: a value still changing after this
// many passes, or longer than this, refers to itself and is kept as it was.
constexpr int max_translation_passes = 32;
constexpr std::size_t max_translated_length = 65536;
constexpr int max_environment_rounds = 64;

using handler = std::function<bool(const char* key, const std::string& value)>;

// The key is handed back to its handler so that messages can name it. A handler that returns false
// stops the reading of the file.
struct key_entry {
  const char* key;
  handler apply;
};

// The cast matters: isspace is undefined for negative values, which bytes above 127 give where
// char is signed. Text made up of blanks gives "".
std::string trim(const std::string& text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && std::isspace(static_cast<unsigned char>(text[start])) != 0) ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0) --end;
  return text.substr(start, end - start);
}

// The search goes on behind the inserted text, so a replacement that contains the placeholder
// itself does not loop here. What it brings in is left to the next pass of translate_value.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A path value limited to 259 characters: ZVBT40004-E and false when longer.
bool check_path_length(const char* key, const std::string& value) {
  if (value.size() < max_path_value) return true;
  rti_print_message(stderr, msg::too_long, "path name", key);
  return false;
}

// Splits a ';' list of paths into `into`; pieces over 259 characters fail.
template <typename Add>
bool add_paths(const char* key, const std::string& value, Add add) {
  // "C:\a;;D:\b\" gives "C:\a" and "D:\b", since empty pieces are skipped. Pieces ahead of one
  // that is too long have already been added when the function returns false.
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    std::string piece = value.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    if (piece.size() > max_path_piece) {
      rti_print_message(stderr, msg::too_long, "path name", key);
      return false;
    }
    // Drops a single trailing backslash. The length was tested before this, so the backslash
    // counts towards the 259.
    if (piece.back() == '\\') piece.pop_back();
    add(piece);
  }
  return true;
}

// -Xss<number>[k|K|m|M]
std::optional<long long> thread_stack_size(const std::string& argument) {
  // Skips the four characters of "-Xss", which the caller has already matched. "-Xss512k" gives
  // 512 x 1024 = 524288; without digits there is no value and the caller keeps the size it had.
  const char* digits = argument.c_str() + 4;
  char* end = nullptr;
  const long long number = std::strtoll(digits, &end, 10);
  if (end == digits) return std::nullopt;
  long long unit = 1;
  if (*end == 'k' || *end == 'K') unit = 1024;
  if (*end == 'm' || *end == 'M') unit = 1024 * 1024;
  // A size beyond what the type holds stays at its limit, as strtoll's does.
  long long bytes = 0;
  if (__builtin_mul_overflow(number, unit, &bytes)) return number < 0 ? LLONG_MIN : LLONG_MAX;
  return bytes;
}

// Builds a handler that replaces a bad value by the fallback and warns, but lets the reading go
// on. For batch.log.message.filesize, 4095 lies below the minimum of 4096 and becomes 1048576;
// "10k" is refused for the text behind the number.
handler integer_key(int batch_settings::*field, long minimum, long maximum, int fallback) {
  return [=](const char* key, const std::string& value) {
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look bad. Where long has 32 bits, errno is also what tells an overflowing
    // number from a valid 2147483647.
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || number < minimum || number > maximum) {
      rti_settings().*field = fallback;
      rti_print_message(stderr, msg::invalid_value_default, "property", fallback, "Property key", key);
    } else {
      rti_settings().*field = static_cast<int>(number);
    }
    return true;
  };
}

// Accepts exactly "true" and "false". Other text leaves the field as it was, without a message.
handler boolean_key(bool batch_settings::*field) {
  return [=](const char*, const std::string& value) {
    if (value == "true") rti_settings().*field = true;
    if (value == "false") rti_settings().*field = false;
    return true;
  };
}

// Stores the value unchecked, and a later line with the same key replaces it.
handler stored_key(std::optional<std::string> batch_settings::*field) {
  return [=](const char*, const std::string& value) {
    rti_settings().*field = value;
    return true;
  };
}

// A name over 16 characters is dropped and the field keeps what it held, which the message shows
// as the default. That may be a value from an earlier line or from the system file.
handler short_name_key(std::optional<std::string> batch_settings::*field) {
  return [=](const char* key, const std::string& value) {
    std::optional<std::string>& slot = rti_settings().*field;
    if (value.size() > max_log_name) {
      rti_print_message(stderr, msg::invalid_property_default, slot ? slot->c_str() : "(null)", key);
    } else {
      slot = value;
    }
    return true;
  };
}

// Stores the absolute form of the directory when it has 1 to 180 characters. Otherwise "logs"
// under the current directory takes its place, and the length picks the message: 0 means the path
// could not be made absolute, more than 180 that it is too long. Reading goes on in either case.
bool client_log_directory(const char* key, const std::string& value) {
  char absolute[path_buffer_size] = {};
  const std::size_t length = rti_make_absolute_path(value.c_str(), absolute);
  if (length != 0 && length <= max_log_directory) {
    rti_settings().ejb_client_log_directory = std::string(absolute);
    return true;
  }
  char current[path_buffer_size] = {};
  rti_get_current_directory(path_buffer_size, current);
  const std::string fallback = std::string(current) + "\\logs";
  rti_settings().ejb_client_log_directory = fallback;
  if (length == 0) {
    rti_print_message(stderr, msg::invalid_property_default, fallback.c_str(), key);
  } else {
    rti_print_message(stderr, msg::client_log_directory_too_long, fallback.c_str());
  }
  return true;
}

// Built once, on first use. The handlers call rti_settings() when they run and hold no settings of
// their own. Keys that push into a list add up over the system and user files, while those that
// assign let the later line win.
const std::vector<key_entry>& key_table() {
  using s = batch_settings;
  static const std::vector<key_entry> table = {
      {"command.debug", [](const char*, const std::string&) { return rti_settings().debug = true; }},
      {"jdk.home",
       [](const char* key, const std::string& value) {
         if (!check_path_length(key, value)) return false;
         rti_settings().jdk_home = value;
         return true;
       }},
      {"jvm.type", stored_key(&s::jvm_type)},
      {"quillorb.java.home",
       [](const char* key, const std::string& value) {
         if (!check_path_length(key, value)) return false;
         rti_settings().quillorb_java_home = value;
         return true;
       }},
      {"add.environment",
       [](const char*, const std::string& value) {
         rti_settings().environment.push_back(value);
         return true;
       }},
      {"add.path",
       [](const char* key, const std::string& value) {
         return add_paths(key, value, [](std::string p) { rti_settings().path.push_back(std::move(p)); });
       }},
      {"add.library.path",
       [](const char* key, const std::string& value) {
         // The lambda receives the pieces one by one, so a single line may add several
         // directories, in the order written.
         return add_paths(key, value, [](std::string p) { rti_settings().library_path.push_back(std::move(p)); });
       }},
      {"add.jvm.arg",
       [](const char*, const std::string& value) {
         rti_settings().jvm_args.push_back(value);
         // The argument stays in jvm_args whatever happens here; the size is noted in addition.
         // With several -Xss arguments the last one that has a number counts.
         if (value.rfind("-Xss", 0) == 0) {
           if (const auto size = thread_stack_size(value)) rti_settings().thread_stack_size = size;
         }
         return true;
       }},
      {"add.class.path",
       [](const char* key, const std::string& value) {
         return add_paths(key, value, [](std::string p) {
           rti_settings().class_path.push_back({std::move(p), false});
         });
       }},
      {"add.class.jar.directory",
       [](const char* key, const std::string& value) {
         // Shares one list with add.class.path, which keeps the entries of both keys in file
         // order; the flag tells a jar directory (true) from a plain path (false).
         return add_paths(key, value, [](std::string p) { rti_settings().class_path.push_back({std::move(p), true}); });
       }},
      {"ejb.public.directory",
       [](const char* key, const std::string& value) {
         if (!check_path_length(key, value)) return false;
         rti_settings().ejb_public_directory = value;
         return true;
       }},
      {"ejb.adm.service", stored_key(&s::ejb_adm_service)},
      {"ejb.server.log.directory", stored_key(&s::ejb_server_log_directory)},
      {"ejb.client.log.directory", client_log_directory},
      {"ejb.server.log.mode",
       [](const char*, const std::string& value) {
         rti_settings().ejb_server_log_mode = value;
         return true;
       }},
      {"ejb.server.log.stdout.filesize", stored_key(&s::ejb_server_log_stdout_filesize)},
      {"ejb.server.log.stderr.filesize", stored_key(&s::ejb_server_log_stderr_filesize)},
      {"ejb.client.ejb.log", short_name_key(&s::ejb_client_ejb_log)},
      {"ejb.client.log.appid", short_name_key(&s::ejb_client_log_appid)},
      {"ejb.client.log.stdout.enabled", boolean_key(&s::ejb_client_log_stdout_enabled)},
      {"cpp.library.version", stored_key(&s::cpp_library_version)},
      {"ejb.client.directory.shareable",
       [](const char*, const std::string& value) {
         // Anything but "false" turns this on, unlike the boolean keys, which ignore other text.
         rti_settings().ejb_client_directory_shareable = value != "false";
         return true;
       }},
      {"ejb.client.log.lockRetryCount",
       [](const char*, const std::string& value) {
         // atoi gives 0 for text without a leading number, so such a value ends at 100 just as 0
         // or a negative one does. No warning is printed, in contrast to the batch.log keys.
         const int number = std::atoi(value.c_str());
         rti_settings().ejb_client_log_lock_retry_count = number < 1 ? 100 : number;
         return true;
       }},
      {"ejb.client.log.lockInterval",
       [](const char*, const std::string& value) {
         const int number = std::atoi(value.c_str());
         rti_settings().ejb_client_log_lock_interval = number < 1 ? 30 : number;
         return true;
       }},
      {"batch.service.enabled",
       [](const char*, const std::string& value) {
         // Kept as a JVM argument rather than a field, at its place among the add.jvm.arg values.
         // Text other than the two words adds nothing.
         if (value == "false" || value == "true") {
           rti_settings().jvm_args.push_back("-Dejbserver.batch.service.enabled=" + value);
         }
         return true;
       }},
      {"batch.log.directory", stored_key(&s::batch_log_directory)},
      {"batch.log.stdout.enabled", boolean_key(&s::batch_log_stdout_enabled)},
      {"batch.log.message.filesize", integer_key(&s::batch_log_message_filesize, 4096, 16777216, 1048576)},
      {"batch.log.message.filenum", integer_key(&s::batch_log_message_filenum, 1, 64, 2)},
      {"batch.log.maintenance.filesize", integer_key(&s::batch_log_maintenance_filesize, 4096, 16777216, 1048576)},
      {"batch.log.maintenance.filenum", integer_key(&s::batch_log_maintenance_filenum, 1, 64, 2)},
      {"batch.log.lockRetryCount", integer_key(&s::batch_log_lock_retry_count, 1, 2147483647, 100)},
      {"batch.log.lockInterval", integer_key(&s::batch_log_lock_interval, 0, 2147483647, 30)},
      {"batch.wait.server", integer_key(&s::batch_wait_server, 0, 2147483647, 0)},
  };
  return table;
}

// One line: false when a value was rejected (reading stops).
bool apply_line(const std::string& line) {
  // The '=' must follow the key directly, so a key that is the start of a longer one does not
  // match it, and "jdk.home = x" with a blank before the sign is skipped. Lines that match no key
  // are passed over without a message.
  for (const auto& entry : key_table()) {
    const std::size_t length = std::strlen(entry.key);
    if (line.compare(0, length, entry.key) != 0 || line.size() <= length || line[length] != '=') continue;
    const std::string value = trim(line.substr(length + 1));
    // An empty value leaves the setting untouched. command.debug is the exception, because its
    // mere presence turns it on.
    if (value.empty() && std::strcmp(entry.key, "command.debug") != 0) return true;
    return entry.apply(entry.key, value);
  }
  return true;
}

// The file's lines as fgets with a 10240-byte buffer gives them.
std::vector<std::string> read_pieces(winenv::File& file) {
  // A read error ends the loop just as the end of the file does, and what was read up to then is
  // used.
  std::string content;
  char chunk[65536];
  std::size_t got = 0;
  while (winenv::read_file(file, chunk, sizeof chunk, got) && got > 0) content.append(chunk, got);
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < content.size()) {
    const std::size_t newline = content.find('\n', at);
    std::size_t end = newline == std::string::npos ? content.size() : newline + 1;
    // A line of 20000 characters and its newline becomes pieces of 10239 and 9762. load_config
    // treats the second as a line of its own.
    end = std::min(end, at + line_piece);
    std::string piece = content.substr(at, end - at);
    piece.resize(std::strlen(piece.c_str()));  // the text ends at a NUL
    pieces.push_back(std::move(piece));
    // Moves on by the piece's full length, not by its text after the cut, so what follows a NUL in
    // the piece is skipped and not read as a new line.
    at = end;
  }
  return pieces;
}

// An unset variable counts as empty, so a reference to it vanishes from the value.
std::string environment_value(const std::string& name) { return winenv::get_environment_variable(name).value_or(""); }

// One pass over a value; no value when its <env:...> references do not settle.
std::optional<std::string> translate_pass(std::string text) {
  const batch_settings& s = rti_settings();
  replace_all(text, "<ejb.home>", s.ejb_home);
  replace_all(text, "<quorventis.home>", s.quorventis_home);
  replace_all(text, "<jdk.home>", s.jdk_home);
  replace_all(text, "<quillorb.java.home>", s.quillorb_java_home);
  replace_all(text, "<program files>", s.program_files);
  replace_all(text, "<process.id>", s.process_id);
  // These four settings may be absent; their placeholder then stays in the text as written.
  if (s.ejb_server_log_directory) replace_all(text, "<ejb.server.log.directory>", *s.ejb_server_log_directory);
  if (s.ejb_client_log_directory) replace_all(text, "<ejb.client.log.directory>", *s.ejb_client_log_directory);
  if (s.ejb_client_ejb_log) replace_all(text, "<ejb.client.ejb.log>", *s.ejb_client_ejb_log);
  if (s.ejb_client_log_appid) replace_all(text, "<ejb.client.log.appid>", *s.ejb_client_log_appid);
  replace_all(text, "<velmora.common.dll>", s.common_dll);
  for (int round = 0;; ++round) {
    const std::size_t open = text.find("<env:");
    if (open == std::string::npos) return text;
    const std::size_t close = text.find('>', open);
    if (close == std::string::npos) return text;  // left as written
    // Stops a variable whose value refers to itself, which would bring a new reference in each
    // round, and one that makes the text grow without end.
    if (round == max_environment_rounds || text.size() > max_translated_length) return std::nullopt;
    const std::string reference = text.substr(open, close - open + 1);
    // For "<env:TEMP>", 10 characters long, substr(5, 4) cuts out TEMP. Replacing the whole
    // reference handles its repeats in the same round.
    replace_all(text, reference, environment_value(reference.substr(5, reference.size() - 6)));
  }
}

void translate_in_place(std::string& value) { value = translate_value(value); }

// Runs once both files are read. The settings that placeholders point to are themselves rewritten
// on the way, the two Java homes first, so the lists further down see their final form.
void translate_all() {
  batch_settings& s = rti_settings();
  translate_in_place(s.jdk_home);
  translate_in_place(s.quillorb_java_home);
  // The default is set as a placeholder before the translation, so it takes the same path as a
  // configured value.
  if (!s.ejb_public_directory) s.ejb_public_directory = "<ejb.home>\\server\\public";
  translate_in_place(*s.ejb_public_directory);
  if (!s.ejb_server_log_directory) s.ejb_server_log_directory = s.ejb_home + "\\logs";
  translate_in_place(*s.ejb_server_log_directory);
  // Left unset when it was not configured; rti_get_batch_log_directory then supplies the default
  // and the warning.
  if (s.batch_log_directory) translate_in_place(*s.batch_log_directory);
  for (auto* list : {&s.environment, &s.path, &s.library_path, &s.jvm_args}) {
    for (auto& item : *list) translate_in_place(item);
  }
  for (auto& entry : s.class_path) translate_in_place(entry.path);
}

// Asks for the attributes without opening anything, so a directory of that name counts as existing
// too.
bool exists(const std::string& path) { return winenv::get_file_attributes(path) != winenv::invalid_file_attributes; }

}  // namespace

// Starts from blank settings, so a second load does not add to the lists of the first. The homes
// found here are defaults that jdk.home and quillorb.java.home in the files can replace, and the
// rest feeds the placeholders.
void setup_common() {
  batch_settings& s = rti_settings();
  s = batch_settings{};
  s.process_id = std::to_string(winenv::current_process_id());
  s.ejb_home = get_ejb_home();
  s.quorventis_home = get_quorventis_home();
  s.jdk_home = get_quorventis_jdk_home();
  s.quillorb_java_home = get_quorventis_quillorb_java_home();
  // Zeroed, so the setting becomes "" if the call writes nothing.
  char program_files[path_buffer_size] = {};
  rti_read_program_files_dir(program_files);
  s.program_files = program_files;
  char common_dll[path_buffer_size] = {};
  rti_read_common_dll_dir(common_dll);
  s.common_dll = common_dll;
}

// Returns -1 both when the file cannot be opened and when a handler rejects a value. In the second
// case the lines before the rejected one have already taken effect.
int load_config(const std::string& path) {
  winenv::File file =
      winenv::open_file(path, winenv::generic_read, winenv::share_read, winenv::disposition::open_existing);
  if (!file) return -1;
  for (const std::string& piece : read_pieces(file)) {
    std::string line = piece;
    for (int i = 0; i < 2 && !line.empty() && (line.back() == '\r' || line.back() == '\n'); ++i) line.pop_back();
    line = trim(line);
    // Tested after trimming, so an indented '#' starts a comment as well.
    if (line.empty() || line.front() == '#') continue;
    if (!apply_line(line)) return -1;
  }
  return 0;
}

// Repeats the pass until nothing changes, since a replacement can bring in new placeholders. With
// the home C:\E, "<ejb.home>\jdk" becomes "C:\E\jdk" in the first pass and the second confirms it.
// A jdk.home of "<jdk.home>\x" grows by "\x" a pass, does not settle within 32 and is returned as
// it was written.
std::string translate_value(const std::string& value) {
  std::string current = value;
  for (int pass = 0; pass < max_translation_passes; ++pass) {
    const std::optional<std::string> next = translate_pass(current);
    if (!next || next->size() > max_translated_length) return value;
    if (*next == current) return current;
    current = *next;
  }
  return value;
}

// Both system files must exist; the user files are optional. A user file that is not found leaves
// its request field as it was, and load_config_files reads a first character of NUL as "no file",
// so the request has to come in zeroed.
int locate_config_files(execjob_request& request) {
  const std::string home = get_ejb_home();
  if (home.empty()) return -1;
  for (const char* name : {"sysconf.properties", "sysconf.cfg"}) {
    const std::string path = home + "\\batch\\sysconf\\" + name;
    if (!exists(path)) {
      rti_print_message(stderr, msg::setting_files_not_found, path.c_str(), rti_format_system_error().c_str());
      return -1;
    }
  }
  // The current directory is kept in the request because it is the user definition directory when
  // BTBATCHUSRCONFDIR is not set.
  if (rti_get_current_directory(path_buffer_size, request.current_directory) == 0) return -1;
  const std::string current = request.current_directory;
  const std::optional<std::string> chosen = winenv::get_environment_variable("BTBATCHUSRCONFDIR");
  const std::string directory = chosen.value_or(current);
  struct user_file {
    const char* name;
    char* field;
  };
  for (const user_file file :
       {user_file{"usrconf.properties", request.usrconf_properties}, user_file{"usrconf.cfg", request.usrconf_cfg}}) {
    if (!chosen && !exists(current + "\\" + file.name)) continue;
    // Counts the backslash and the closing NUL, which bounds the memcpy below to path_buffer_size
    // bytes. With BTBATCHUSRCONFDIR set this comes before the test for existence, so a directory
    // name that is too long is an error even when it holds no such file.
    if (directory.size() + 1 + std::strlen(file.name) + 1 > path_buffer_size) {
      rti_print_message(stderr, msg::definition_file_inaccessible, file.name);
      return -1;
    }
    const std::string path = directory + "\\" + file.name;
    if (chosen && !exists(path)) continue;
    std::memcpy(file.field, path.c_str(), path.size() + 1);
  }
  return 0;
}

// The order carries the meaning: defaults first, then the system file, then the user file, so that
// later values win. A failure in the system file gives -1 and one in the user file -2.
int load_config_files(const execjob_request& request) {
  setup_common();
  batch_settings& s = rti_settings();
  const std::string system_file = s.ejb_home + "\\batch\\sysconf\\sysconf.cfg";
  if (load_config(system_file) != 0) {
    rti_print_message(stderr, msg::setting_files_not_found, system_file.c_str(), rti_format_system_error().c_str());
    return -1;
  }
  s.class_path.clear();
  if (request.usrconf_cfg[0] != '\0') {
    const std::string user_file(request.usrconf_cfg);
    if (load_config(user_file) != 0) {
      rti_print_message(stderr, msg::setting_files_not_found, user_file.c_str(), rti_format_system_error().c_str());
      s.class_path.clear();
      return -2;
    }
  }
  // Waits for both files, so a <jdk.home> written in the system file takes the jdk.home of the
  // user file.
  translate_all();
  s.class_path.clear();
  return 0;
}

// Settles the directory and writes the result back into the settings, so a later call starts from
// the settled value and does not repeat the warning about a missing one. The reference points into
// the settings and changes with them; callers that need the name for longer take a copy.
const std::string& rti_get_batch_log_directory() {
  batch_settings& s = rti_settings();
  const std::string fallback = s.ejb_home + "\\batch\\logs";
  if (!s.batch_log_directory || s.batch_log_directory->empty()) {
    s.batch_log_directory = fallback;
    rti_print_message(stderr, msg::invalid_property_default, fallback.c_str(), "batch.log.directory");
  }
  char absolute[path_buffer_size] = {};
  const std::size_t length = rti_make_absolute_path(s.batch_log_directory->c_str(), absolute);
  // The path could not be made absolute, so it is returned as configured and it is left to the
  // caller to find out whether it exists.
  if (length == 0) return *s.batch_log_directory;
  // Measures the absolute form, so a short relative name can still be too long. 180 characters
  // pass; 181 bring the default under the EJB home and a warning.
  if (length > max_log_directory) {
    s.batch_log_directory = fallback;
    rti_print_message(stderr, msg::directory_name_too_long, "batch.log.directory", static_cast<int>(max_log_directory),
                      fallback.c_str());
  } else {
    s.batch_log_directory = std::string(absolute);
  }
  return *s.batch_log_directory;
}

}  // namespace batch
