// auditlog.dll: writes each audit record as one JSON line to the file that
// auditlog.conf (beside the library file) names.
//
// auditlog.conf:   output=on|off         (off when the file is missing)
//                  targets=ZVBT54*,ZVHS* (message ids; '*' matches any run, '?' one character)
//                  file=audit.log        (host or Windows path; relative to the conf's folder)
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "auditlog.h"
#include "winenv/path.h"

namespace {

struct settings {
  bool output = false;
  std::vector<std::string> targets;
  std::string file;  // host path
};

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Looks up which file the exported factory was loaded from, so the conf is found beside the
// library whatever the working folder is. The current folder serves when the lookup fails or the
// name has no slash.
std::string library_folder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&rti_get_auditlog_manager_ex), &info) == 0 || info.dli_fname == nullptr) {
    return ".";
  }
  const std::string path = info.dli_fname;
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// When output or file is repeated the last usable line wins, while targets lines add up. With no
// conf the loop does not run, leaving output off, no targets and audit.log as the file.
settings read_settings(const std::string& folder) {
  settings read;
  read.file = folder + "/audit.log";
  std::ifstream in(folder + "/auditlog.conf");
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = trim(line.substr(0, equals));
    const std::string value = trim(line.substr(equals + 1));
    // Only the exact value "on" enables output; "ON" or "yes" turns it off.
    if (key == "output") read.output = value == "on";
    if (key == "targets") {
      std::size_t start = 0;
      // Running while start is at most the size takes in the last piece, which has no comma after
      // it. For "A,B" the pieces start at 0 and 2, then start becomes 4, past the size of 3, and
      // the loop ends.
      while (start <= value.size()) {
        std::size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        const std::string pattern = trim(value.substr(start, end - start));
        if (!pattern.empty()) read.targets.push_back(pattern);
        start = end + 1;
      }
    }
    if (key == "file" && !value.empty()) {
      std::string host;
      const bool has_drive = value.size() >= 2 && value[1] == ':';
      // A drive path that cannot be converted falls through to the host path rule and is then
      // taken as relative to the conf's folder.
      if (has_drive && winenv::to_host_path(value, host)) {
        read.file = host;
      } else {
        read.file = value.front() == '/' ? value : folder + "/" + value;
      }
    }
  }
  return read;
}

// The whole text must match, not just a part. A '*' first tries to match nothing, then takes one
// more character and tries again: for "A*C" on "ABC" it fails on B, takes it, and C then matches.
// The null checks keep the recursion from stepping past the end of the text.
bool matches(const char* pattern, const char* text) {
  if (*pattern == '\0') return *text == '\0';
  if (*pattern == '*') return matches(pattern + 1, text) || (*text != '\0' && matches(pattern, text + 1));
  return *text != '\0' && (*pattern == '?' || *text == *pattern) && matches(pattern + 1, text + 1);
}

// Falls back to the numeric user id when the account has no entry. The name points into the local
// buffer, so it is copied into the returned string.
std::string user_name() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(::geteuid());
}

// A null pointer becomes a bare null, which keeps it distinct from an empty string, written as "".
void append_json_string(std::string& out, const char* text) {
  if (text == nullptr) {
    out += "null";
    return;
  }
  out += '"';
  for (const char* c = text; *c != '\0'; ++c) {
    // Without the unsigned cast, bytes from 0x80 up could be negative and be escaped as control
    // characters; this way UTF-8 text passes through unchanged.
    const auto byte = static_cast<unsigned char>(*c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '"';
}

std::string timestamp() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  ::localtime_r(&now.tv_sec, &local);
  char date[32];
  char zone[8];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(zone, sizeof zone, "%z", &local);
  char text[64];
  // Whole milliseconds, cut off rather than rounded and padded to three digits: 45678901
  // nanoseconds give ".045".
  std::snprintf(text, sizeof text, "%s.%03ld%s", date, now.tv_nsec / 1000000, zone);
  return text;
}

struct manager_state;

struct logger_state {
  // Must stay the first member: callers hold a pointer to base, and the operations cast it back to
  // the whole state. The same goes for base in manager_state.
  auditlog_logger base;
  manager_state* owner;
  std::string component;
};

struct manager_state {
  auditlog_manager base;
  settings config;
  std::string user;
  // Guards only the loggers map; config and user are set before the manager is handed out and are
  // only read afterwards.
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<logger_state>> loggers;
};

int is_output_enabled(auditlog_manager* manager) {
  return reinterpret_cast<manager_state*>(manager)->config.output ? 1 : 0;
}

const char* get_user_name(auditlog_manager* manager) { return reinterpret_cast<manager_state*>(manager)->user.c_str(); }

int is_output_target(auditlog_logger* logger, const char* message_id) {
  if (message_id == nullptr) return 0;
  const manager_state* owner = reinterpret_cast<logger_state*>(logger)->owner;
  for (const auto& pattern : owner->config.targets) {
    if (matches(pattern.c_str(), message_id)) return 1;
  }
  return 0;
}

// Does not look at the output switch or the targets; a caller asks is_output_enabled and
// is_output_target for those. Returns 0 on success, 87 for a null record, 5, 3 or 31 when the file
// cannot be opened, and 112 when the line was not written whole. Opening the file for each record
// means a log that was moved away is created anew.
int put_record(auditlog_logger* logger, const audit_record* record) {
  if (record == nullptr) return 87;
  const auto* state = reinterpret_cast<logger_state*>(logger);
  const manager_state* owner = state->owner;
  std::string line = "{\"time\":\"" + timestamp() + "\",\"user\":";
  append_json_string(line, owner->user.c_str());
  line += ",\"pid\":" + std::to_string(::getpid()) + ",\"component\":";
  append_json_string(line, state->component.c_str());
  const std::pair<const char*, const char*> fields[] = {
      {"message_id", record->message_id}, {"category", record->category},   {"result", record->result},
      {"object", record->object},         {"operation", record->operation}, {"description", record->description},
  };
  for (const auto& [name, value] : fields) {
    line += ",\"" + std::string(name) + "\":";
    append_json_string(line, value);
  }
  line += "}\n";
  // Records other accounts must not change: never writable by others,
  // whatever the umask.
  const int fd = ::open(owner->config.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0664);
  if (fd < 0) return errno == EACCES || errno == EPERM ? 5 : errno == ENOENT ? 3 : 31;
  // Appends of several processes stay whole lines: one write under a lock.
  ::flock(fd, LOCK_EX);
  const ssize_t written = ::write(fd, line.data(), line.size());
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return written == static_cast<ssize_t>(line.size()) ? 0 : 112;
}

constexpr auditlog_logger_ops logger_ops{is_output_target, put_record};

auditlog_logger* get_logger(auditlog_manager* manager, const char* component) {
  if (component == nullptr) return nullptr;
  auto* state = reinterpret_cast<manager_state*>(manager);
  std::lock_guard guard(state->mutex);
  // The lookup inserts an empty slot for a new component, filled below under the same lock, so
  // equal names share one logger. The manager owns it and callers must not free it.
  auto& slot = state->loggers[component];
  if (!slot) {
    slot = std::make_unique<logger_state>();
    slot->base.ops = &logger_ops;
    slot->owner = state;
    slot->component = component;
  }
  return &slot->base;
}

constexpr auditlog_manager_ops manager_ops{is_output_enabled, get_logger, get_user_name};

}  // namespace

extern "C" auditlog_manager* rti_get_auditlog_manager_ex(const char* /*dir*/) {
  // The folder comes from the library's own file: the caller's argument is a
  // Windows path and may name the folder only loosely.
  static manager_state* manager = [] {
    // Made once, even when several threads make the first call together, and not deleted, so the
    // manager and logger pointers handed out stay usable. Later edits of the conf have no effect
    // on a running process.
    auto* made = new manager_state;
    made->base.ops = &manager_ops;
    made->config = read_settings(library_folder());
    made->user = user_name();
    return made;
  }();
  return &manager->base;
}
