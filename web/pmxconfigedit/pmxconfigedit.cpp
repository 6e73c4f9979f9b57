// pmxconfigedit. The configuration file is rewritten through a temporary
// file in its folder that is flushed, synced and renamed over it, so a
// failure leaves rovedo.conf as it was and the backup complete.
#include "pmxconfigedit.h"

#include <apr_general.h>
#include <apr_strings.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conf_ops.h"
#include "conf_tree.h"
#include "web_support.h"
#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/path.h"
#include "winenv/temp_file.h"

namespace web {
namespace {

constexpr const char* tool = "pmxconfigedit";

enum status { ok = 0, usage = 1, file_failed = 2, out_of_memory = 3, format_error = 4, binding_failed = 6 };

enum section { none = -1, defaultadd = 0, remove = 1, edit = 2, view = 3 };

void cannot(const char* action, const std::string& path, const char* call, const std::string& reason) {
  std::fprintf(stderr, "%s: cannot %s %s\n%s: %s\n", tool, action, path.c_str(), call, reason.c_str());
  std::fflush(stderr);
}

void cannot(const char* action, const std::string& path, const char* call, int error) {
  cannot(action, path, call, std::string(std::strerror(error)));
}

std::string host_of(const std::string& path) {
  std::string host;
  return winenv::to_host_path(path, host) ? host : path;
}

std::FILE* open_file(const std::string& path, const char* mode) {
  std::FILE* file = std::fopen(host_of(path).c_str(), mode);
  if (file == nullptr) cannot("open", path, "fopen", errno);
  return file;
}

// A keyword line switches to its section when that section is later.
section keyword(const std::string& line) {
  static const char* names[] = {"-defaultadd", "-delete", "-edit", "-view"};
  for (int i = 0; i < 4; ++i) {
    if (line == names[i]) return static_cast<section>(i);
  }
  return none;
}

struct audit_texts {
  const char* operation = nullptr;  // "Update" or "Refer", fixed by the first line
  std::string verb;
  std::string server;
};

void write_record(const audit_texts& audit, const char* id, const char* result, const std::string& description,
                  bool pending) {
  if (!audit_enabled()) return;
  audit_record record;
  audit_record_init(&record);
  record.message_id = id;
  record.category = "ConfigurationAccess";
  record.result = result;
  record.object = "rovedo.conf";
  record.operation = audit.operation;
  record.description = apr_pstrdup(audit_text_pool(), description.c_str());
  if (pending) {
    audit_set_pending(&record);
    audit_flush_pending();
  } else {
    audit_put(&record);
  }
}

std::string user_text() {
  const char* user = audit_user_name();
  return user != nullptr ? user : "(null)";
}

bool update(const audit_texts& audit) { return std::strcmp(audit.operation, "Update") == 0; }

void record_begin(const audit_texts& audit) {
  write_record(
      audit, update(audit) ? "ZVHS10501-I" : "ZVHS10504-I", "Occurrence",
      user_text() + " will now " + audit.verb + " the rovedo.conf file of the Web server '" + audit.server + "'.",
      false);
}

void record_end(const audit_texts& audit, bool success) {
  if (success) {
    write_record(audit, update(audit) ? "ZVHS10502-I" : "ZVHS10505-I", "Success",
                 user_text() + " " + audit.verb + "d the rovedo.conf file of the Web server '" + audit.server +
                     "' successfully.",
                 false);
  } else {
    write_record(audit, update(audit) ? "ZVHS10503-E" : "ZVHS10506-E", "Failure",
                 "An attempt by " + user_text() + " to " + audit.verb + " the rovedo.conf file of the Web server '" +
                     audit.server + "' has failed.",
                 true);
  }
}

// Splits "<directive>=<value>"; false for a line without '=' or starting with it.
bool split_pair(const std::string& line, std::string& directive, std::string& value) {
  const auto equals = line.find('=');
  if (equals == std::string::npos || equals == 0) return false;
  directive = line.substr(0, equals);
  value = line.substr(equals + 1);
  return true;
}

// Reads one instruction line: its text without the line end.
bool read_line(std::FILE* file, std::string& line) {
  char buffer[8192];
  if (std::fgets(buffer, sizeof buffer, file) == nullptr) return false;
  line = buffer;
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a text-mode read drops it
  }
  return true;
}

struct edit_run {
  arena memory;
  conf_node* root = nullptr;
  bool modified = false;
  std::vector<std::string> viewed;
  audit_texts audit;
};

// Applies the instruction file: ok, format_error or out_of_memory.
status apply_instructions(std::FILE* instructions, edit_run& run) {
  section current = none;
  std::string line;
  std::string directive;
  std::string value;
  bool pending_edit = false;
  while (read_line(instructions, line)) {
    if (pending_edit) {
      pending_edit = false;
      if (conf_edit(run.memory, &run.root, conf_is_multi(directive.c_str()), directive.c_str(), value.c_str(),
                    line.c_str()) != 0) {
        return out_of_memory;
      }
      run.modified = true;
      continue;
    }
    const section switched = current == view ? none : keyword(line);
    if (switched != none && switched > current) {
      if (current == none) {
        run.audit.operation = switched == view ? "Refer" : "Update";
        run.audit.verb = switched == view ? "reference" : "update";
        record_begin(run.audit);
      }
      current = switched;
      continue;
    }
    switch (current) {
      case none:
        return format_error;
      case defaultadd: {
        if (!split_pair(line, directive, value)) return format_error;
        int added = 0;
        const int result = conf_add_default(run.memory, &run.root, directive.c_str(), value.c_str(), &added);
        if (result == 4) return format_error;
        if (result != 0) return out_of_memory;
        run.modified = run.modified || added != 0;
        break;
      }
      case remove:
        if (!split_pair(line, directive, value)) return format_error;
        if (conf_delete(run.memory, &run.root, conf_is_multi(directive.c_str()), directive.c_str(), value.c_str()) !=
            0) {
          return out_of_memory;
        }
        run.modified = true;
        break;
      case edit:
        if (!split_pair(line, directive, value)) return format_error;
        pending_edit = true;
        break;
      case view:
        if (line.empty()) return format_error;
        if (conf_view(run.memory, run.root, conf_is_multi(line.c_str()), line.c_str(), run.viewed) != 0) {
          return out_of_memory;
        }
        break;
    }
  }
  return pending_edit ? format_error : ok;
}

status close_file(std::FILE* file, const std::string& path, status current) {
  if (file == nullptr) return current;
  if (std::fclose(file) != 0) {
    cannot("close", path, "fclose", errno);
    return current == ok ? file_failed : current;
  }
  return current;
}

status write_output(const std::vector<std::string>& lines, const std::string& path) {
  std::FILE* out = open_file(path, "w");
  if (out == nullptr) return file_failed;
  for (const auto& line : lines) {
    if (std::fputs(line.c_str(), out) < 0 || std::fflush(out) != 0) {
      cannot("write", path, std::ferror(out) != 0 ? "fputs" : "fflush", errno);
      std::fclose(out);
      return file_failed;
    }
  }
  return close_file(out, path, ok);
}

status copy_backup(std::FILE* configuration, const std::string& path, const std::string& backup_path) {
  if (std::fseek(configuration, 0, SEEK_SET) != 0) {
    cannot("seek", path, "fseek", errno);
    return file_failed;
  }
  std::FILE* backup = open_file(backup_path, "w");
  if (backup == nullptr) return file_failed;
  char buffer[8192];
  while (std::fgets(buffer, sizeof buffer, configuration) != nullptr) {
    if (std::fputs(buffer, backup) < 0) {
      cannot("write", backup_path, "fputs", errno);
      std::fclose(backup);
      return file_failed;
    }
    if (std::fflush(backup) != 0) {
      cannot("write", backup_path, "fflush", errno);
      std::fclose(backup);
      return file_failed;
    }
  }
  return close_file(backup, backup_path, ok);
}

// Writes the tree to a temporary file beside the configuration file and
// moves it over the file once it is complete and on disk.
status rewrite(const conf_node* root, const std::string& path) {
  const std::string folder = path.substr(0, path.find_last_of('/'));
  std::string temp;
  if (winenv::get_temp_file_name(folder, "rov", 0, temp) == 0) {
    cannot("open", path, "fopen", system_message_text());
    return file_failed;
  }
  std::FILE* out = std::fopen(host_of(temp).c_str(), "w");
  if (out == nullptr) {
    cannot("open", path, "fopen", errno);
    winenv::delete_file(temp);
    return file_failed;
  }
  const int written = conf_write(out, -1, root, path.c_str());
  const int error = errno;
  status result = ok;
  if (written == -3) {
    result = out_of_memory;
  } else if (written != 0) {
    cannot("write", path, written == -1 ? "fputs" : "fflush", error);
    result = file_failed;
  }
  if (std::fclose(out) != 0 && result == ok) {
    cannot("close", path, "fclose", errno);
    result = file_failed;
  }
  if (result == ok) {
    winenv::File synced =
        winenv::open_file(temp, winenv::generic_write, winenv::share_read, winenv::disposition::open_existing);
    if (!synced || !winenv::flush_file_buffers(synced)) {
      cannot("write", path, "fflush", system_message_text());
      result = file_failed;
    }
  }
  if (result == ok && !winenv::move_file(temp, path, winenv::move_replace_existing)) {
    cannot("write", path, "rename", system_message_text());
    result = file_failed;
  }
  if (result != ok) winenv::delete_file(temp);
  return result;
}

struct arguments {
  std::string server;
  std::string infile;
  std::string outfile = "out.txt";
};

bool check_arguments(int argc, const char* const* argv, arguments& parsed) {
  if (argc != 3 && argc != 4) return false;
  parsed.server = conf_trim(argv[1]);
  if (parsed.server.empty() || parsed.server.size() > 128 || conf_name_ok(parsed.server) == 0) return false;
  parsed.infile = conf_trim(argv[2]);
  if (argc == 4) parsed.outfile = conf_trim(argv[3]);
  return conf_path_ok(parsed.infile) != 0 && conf_path_ok(parsed.outfile) != 0;
}

status edit_configuration(const arguments& args, const install_paths& paths, edit_run& run) {
  const bool main_server = strcasecmp(conf_strip_space(args.server).c_str(), "VelmoraWebServer") == 0;
  const std::string directory = main_server ? paths.server_root : paths.server_root + "/servers/" + args.server;
  const std::string configuration_path = directory + "/conf/rovedo.conf";
  const std::string backup_path = directory + "/conf/rovedo.conf.bak";
  run.audit.server = args.server;
  std::FILE* instructions = open_file(args.infile, "r");
  if (instructions == nullptr) return file_failed;
  std::FILE* configuration = open_file(configuration_path, "r");
  if (configuration == nullptr) {
    std::fclose(instructions);
    return file_failed;
  }
  status result = conf_read(configuration, run.memory, &run.root) == 0 ? ok : out_of_memory;
  if (result == ok) result = apply_instructions(instructions, run);
  if (result == ok && !run.viewed.empty()) result = write_output(run.viewed, args.outfile);
  if (result == ok && run.modified) result = copy_backup(configuration, configuration_path, backup_path);
  result = close_file(instructions, args.infile, result);
  result = close_file(configuration, configuration_path, result);
  if (result == ok && run.modified) result = rewrite(run.root, configuration_path);
  if (result == out_of_memory) std::fprintf(stderr, "%s: malloc failed\n", tool);
  if (result == format_error) std::fprintf(stderr, "%s: infile format error\n", tool);
  return result;
}

}  // namespace

int run_pmxconfigedit(int argc, const char* const* argv) {
  arguments args;
  if (!check_arguments(argc, argv, args)) {
    std::fputs("Usage: pmxconfigedit servername infile [outfile]\n", stderr);
    return usage;
  }
  const auto paths = web_install_paths();
  if (!paths) {
    std::fprintf(stderr, "%s: GetModuleFileName failed\n", system_message_text().c_str());
    return binding_failed;
  }
  apr_app_initialize(&argc, &argv, nullptr);
  std::atexit(apr_terminate);
  apr_pool_t* pool = nullptr;
  apr_pool_create(&pool, nullptr);
  if (audit_bind(pool, *paths) != 0) return binding_failed;
  edit_run run;
  const status result = edit_configuration(args, *paths, run);
  if (result == ok) {
    std::fprintf(stderr, "%s: completed\n", tool);
    if (run.audit.operation != nullptr) record_end(run.audit, true);
  } else if (run.audit.operation != nullptr) {
    record_end(run.audit, false);
  }
  return result;
}

}  // namespace web
