// pmxconfigedit. Files are read whole and written through winenv; the
// backup and the configuration file are each built beside their target and
// moved over it (file_io.h), so a failure leaves rovedo.conf as it was and
// the backup complete, and both keep the configuration file's access. A run
// that may change the file holds the configuration's lock (conf_lock.h) from
// reading it until the new file is in place.
#include "pmxconfigedit.h"

#include <apr_general.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "audit_record.h"
#include "conf_lock.h"
#include "conftree/conf_ops.h"
#include "conftree/conf_tree.h"
#include "conftree/line_reader.h"
#include "file_io.h"
#include "server_names.h"
#include "web_support.h"
#include "winenv/file_system.h"
#include "winenv/help_request.h"

namespace web {
namespace {

constexpr const char* tool = "pmxconfigedit";

// These values are the process's exit status, so they must not be renumbered.
enum status { ok = 0, usage = 1, file_failed = 2, out_of_memory = 3, format_error = 4, binding_failed = 6 };

// The order carries meaning: keyword() turns an index into its name list into one of these, and a
// run moves only to a higher value. none lies below them all, so any keyword can come first.
enum section { none = -1, defaultadd = 0, remove = 1, edit = 2, view = 3 };

// Writes two lines to standard error: what could not be done to which path, then the failing call
// with its reason.
void cannot(const char* action, const std::string& path, const char* call, const std::string& reason) {
  std::fprintf(stderr, "%s: cannot %s %s\n%s: %s\n", tool, action, path.c_str(), call, reason.c_str());
  std::fflush(stderr);
}

void cannot(const std::string& path, const file_failure& failure) {
  cannot(failure.action, path, failure.call, failure.reason);
}

// A keyword line switches to its section when that section is later.
section keyword(std::string_view line) {
  static constexpr std::string_view names[] = {"-defaultadd", "-delete", "-edit", "-view"};
  for (int i = 0; i < 4; ++i) {
    if (line == names[i]) return static_cast<section>(i);
  }
  return none;
}

// The operation stays null until the first section keyword is read, which is how the end of the
// run knows whether a begin record was written. The verb must end in "e", because the success text
// adds only a "d": "update" becomes "updated", "reference" becomes "referenced".
struct audit_texts {
  const char* operation = nullptr;  // "Update" or "Refer", fixed by the first line
  std::string verb;
  std::string server;
};

void write_record(const audit_texts& audit, const char* id, audit_result result, const std::string& description) {
  write_audit_record({id, result, "rovedo.conf", audit.operation, description});
}

// Needs the operation to be set, since strcmp cannot take null.
bool update(const audit_texts& audit) { return std::strcmp(audit.operation, "Update") == 0; }

void record_begin(const audit_texts& audit) {
  write_record(audit, update(audit) ? "ZVHS10501-I" : "ZVHS10504-I", audit_result::occurrence,
               audit_user_text() + " will now " + audit.verb + " the rovedo.conf file of the Web server '" +
                   audit.server + "'.");
}

void record_end(const audit_texts& audit, bool success) {
  if (success) {
    write_record(audit, update(audit) ? "ZVHS10502-I" : "ZVHS10505-I", audit_result::success,
                 audit_user_text() + " " + audit.verb + "d the rovedo.conf file of the Web server '" + audit.server +
                     "' successfully.");
  } else {
    write_record(audit, update(audit) ? "ZVHS10503-E" : "ZVHS10506-E", audit_result::failure,
                 "An attempt by " + audit_user_text() + " to " + audit.verb +
                     " the rovedo.conf file of the Web server '" + audit.server + "' has failed.");
  }
}

// Splits "<directive>=<value>"; false for a line without '=' or starting with it.
bool split_pair(std::string_view line, std::string_view& directive, std::string_view& value) {
  const auto equals = line.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  directive = line.substr(0, equals);
  value = line.substr(equals + 1);
  return true;
}

// Members are destroyed in reverse order, so the lock, declared first, is released last, after the
// tree and the text it refers to. The text must not change once the tree has been read from it.
struct edit_run {
  configuration_lock lock;  // held from reading the configuration to the end of the run
  conftree::arena memory;
  std::string configuration_text;  // the tree refers into it
  std::string instructions;
  conftree::conf_node* root = nullptr;
  std::optional<conftree::conf_index> index;  // of root's top level, once read
  bool modified = false;
  spill_text viewed;
  file_failure view_failure;  // set when the viewed values could not be kept
};

// Applies the instruction file: ok, format_error or out_of_memory.
status apply_instructions(edit_run& run, audit_texts& audit) {
  section current = none;
  conftree::line_reader in(run.instructions);
  conftree::physical_line read;
  std::string_view directive;
  std::string_view value;
  bool pending_edit = false;
  while (in.next(read)) {
    const std::string_view line = read.text;
    // An edit takes two lines: "<directive>=<old value>", then the new value. The second line is
    // used whole and before the keyword test, so even "-view" or an empty line counts as a value
    // here. The directive and old value are views kept from the line before, so their text must
    // survive the next read.
    if (pending_edit) {
      pending_edit = false;
      if (conftree::conf_edit(run.memory, *run.index, conftree::conf_is_multi(directive), directive, value, line) !=
          0) {
        return out_of_memory;
      }
      run.modified = true;
      continue;
    }
    // Nothing ends the view section: there a line such as "-edit" is taken as a directive name.
    // may_change relies on this when it looks at the first line alone.
    const section switched = current == view ? none : keyword(line);
    // An earlier or repeated keyword does not switch. "-delete" inside the edit section is handled
    // as an edit line, has no '=' and ends in a format error.
    if (switched != none && switched > current) {
      // Runs once, at the first keyword. A run that starts with "-delete" and later reaches
      // "-view" therefore remains an "Update" in the audit log.
      if (current == none) {
        audit.operation = switched == view ? "Refer" : "Update";
        audit.verb = switched == view ? "reference" : "update";
        record_begin(audit);
      }
      current = switched;
      continue;
    }
    switch (current) {
      case none:
        // The first line must be a keyword; the run ends here before any audit record is written.
        return format_error;
      case defaultadd: {
        if (!split_pair(line, directive, value)) return format_error;
        int added = 0;
        const int result = conftree::conf_add_default(run.memory, *run.index, directive, value, &added);
        // Result 4 is the one that blames the instruction; any other nonzero result is treated as
        // memory running out.
        if (result == 4) return format_error;
        if (result != 0) return out_of_memory;
        // Only a default that was really added counts as a change, and an earlier change is not
        // forgotten when this one adds nothing.
        run.modified = run.modified || added != 0;
        break;
      }
      case remove:
        if (!split_pair(line, directive, value)) return format_error;
        if (conftree::conf_delete(run.memory, *run.index, conftree::conf_is_multi(directive), directive, value) != 0) {
          return out_of_memory;
        }
        // No count comes back as it does for defaults, so each successful call marks the tree as
        // changed and leads to a rewrite.
        run.modified = true;
        break;
      case edit:
        if (!split_pair(line, directive, value)) return format_error;
        pending_edit = true;
        break;
      case view:
        if (line.empty()) return format_error;
        if (conftree::conf_view(run.memory, *run.index, conftree::conf_is_multi(line), line, run.viewed.text()) != 0) {
          return out_of_memory;
        }
        // The reason is left in view_failure, and edit_configuration reports it with the output
        // file's name.
        if (!run.viewed.spill_if_large(run.view_failure)) return file_failed;
        break;
    }
  }
  // An edit still waiting for its new value at the end of the file is a format error.
  return pending_edit ? format_error : ok;
}

// Writes the backup (the configuration file's exact bytes) and then the
// rewritten configuration file.
status save_changes(const edit_run& run, const std::string& configuration_path, const std::string& backup_path) {
  file_failure failure;
  const std::string_view old_text = run.configuration_text;
  const auto backup = replace_file_content(
      backup_path, configuration_path, [&](const std::function<int(std::string_view)>& sink) { return sink(old_text); },
      failure);
  if (backup == replace_result::failed) cannot(backup_path, failure);
  if (backup != replace_result::done) return backup == replace_result::failed ? file_failed : out_of_memory;
  const conftree::conf_node* root = run.root;
  const auto rewritten = replace_file_content(
      configuration_path, configuration_path,
      [&](const std::function<int(std::string_view)>& sink) {
        return conftree::conf_write(sink, -1, root, configuration_path.c_str());
      },
      failure);
  if (rewritten == replace_result::failed) cannot(configuration_path, failure);
  if (rewritten != replace_result::done) return rewritten == replace_result::failed ? file_failed : out_of_memory;
  return ok;
}

// Whether the instructions may rewrite the configuration: they do unless
// they begin with -view (no keyword follows it) or are no instructions at all.
bool may_change(std::string_view instructions) {
  // Without a line feed, find returns npos and substr takes the whole text, so a file of one
  // unterminated line is still recognised.
  const std::string_view first = instructions.substr(0, instructions.find('\n'));
  return first == "-defaultadd" || first == "-delete" || first == "-edit";
}

struct arguments {
  std::string server;
  std::string infile;
  std::string outfile = "out.txt";
};

// Takes the server name and infile, with an optional outfile. The name must have 1 to 128
// characters after trimming and pass conf_name_ok, as it becomes a directory name below the server
// root. The outfile is checked even when it is the default.
bool check_arguments(int argc, const char* const* argv, arguments& parsed) {
  if (argc != 3 && argc != 4) return false;
  parsed.server = conf_trim(argv[1]);
  if (parsed.server.empty() || parsed.server.size() > 128 || conf_name_ok(parsed.server) == 0) return false;
  parsed.infile = conf_trim(argv[2]);
  if (argc == 4) parsed.outfile = conf_trim(argv[3]);
  return conf_path_ok(parsed.infile) != 0 && conf_path_ok(parsed.outfile) != 0;
}

status edit_configuration(const arguments& args, const install_paths& paths, edit_run& run, audit_texts& audit) {
  // The main server's files lie directly under the server root; another server, say "shop", has
  // its own in <server_root>/servers/shop/conf. Case does not matter for the main server's name.
  const bool main_server = strcasecmp(conf_strip_space(args.server).c_str(), "VelmoraWebServer") == 0;
  const std::string directory = main_server ? paths.server_root : paths.server_root + "/servers/" + args.server;
  const std::string configuration_path = directory + "/conf/rovedo.conf";
  const std::string backup_path = directory + "/conf/rovedo.conf.bak";
  audit.server = args.server;
  file_failure failure;
  if (!read_whole_file(args.infile, run.instructions, failure)) {
    cannot(args.infile, failure);
    return file_failed;
  }
  // The lock comes before the read, so that another run holding to it cannot change the file
  // between this read and the replacement. A missing file is not locked; the read below then
  // reports it.
  if (may_change(run.instructions) && winenv::path_exists(configuration_path) &&
      !run.lock.acquire(configuration_path, configuration_lock_wait, failure)) {
    // A failure of the lock action itself is reported against the configuration file, any other
    // against the lock file's own path.
    cannot(failure.action == std::string_view("lock") ? configuration_path : run.lock.path(), failure);
    return file_failed;
  }
  if (!read_whole_file(configuration_path, run.configuration_text, failure)) {
    cannot(configuration_path, failure);
    return file_failed;
  }
  if (conftree::conf_read(run.configuration_text, run.memory, &run.root) != 0) return out_of_memory;
  // Built only now, because conf_read is what sets the root.
  run.index.emplace(&run.root);
  if (const status applied = apply_instructions(run, audit); applied != ok) {
    if (applied == file_failed) cannot(args.outfile, run.view_failure);
    return applied;
  }
  // Written before the changes are saved, so an output file that cannot be written stops the run
  // with the configuration unchanged. With nothing viewed, the output file is not written at all.
  if (!run.viewed.empty() && !run.viewed.write_to(args.outfile, failure)) {
    cannot(args.outfile, failure);
    return file_failed;
  }
  // Without a change, neither the backup nor the configuration file is touched.
  return run.modified ? save_changes(run, configuration_path, backup_path) : ok;
}

// Runs the edit; memory running out anywhere ends it with out_of_memory,
// after everything the run held is released.
status edit_guarded(const arguments& args, const install_paths& paths, audit_texts& audit) {
  try {
    // Declared inside the try block, so the lock and memory are released before the handler runs.
    // The audit texts belong to the caller and survive, so a failure record can still be written.
    edit_run run;
    return edit_configuration(args, paths, run, audit);
  } catch (const std::bad_alloc&) {
    return out_of_memory;
  }
}

}  // namespace

int run_pmxconfigedit(int argc, const char* const* argv) {
  constexpr const char* usage_text = "Usage: pmxconfigedit servername infile [outfile]\n";
  if (const auto asked = winenv::find_help_request(argc, argv); asked != winenv::help_request::none)
    return winenv::answer_help_request(asked, tool, usage_text);
  arguments args;
  if (!check_arguments(argc, argv, args)) {
    std::fputs(usage_text, stderr);
    return usage;
  }
  const auto paths = web_install_paths();
  if (!paths) {
    std::fprintf(stderr, "%s: GetModuleFileName failed\n", system_message_text().c_str());
    return binding_failed;
  }
  apr_app_initialize(&argc, &argv, nullptr);
  // Registered once APR is up, so each return below ends APR without a call of its own.
  std::atexit(apr_terminate);
  apr_pool_t* pool = nullptr;
  apr_pool_create(&pool, nullptr);
  if (audit_bind(pool, *paths) != 0) return binding_failed;
  audit_texts audit;
  const status result = edit_guarded(args, *paths, audit);
  // file_failed gets no message at this point, because cannot() has already printed it.
  if (result == out_of_memory) std::fprintf(stderr, "%s: malloc failed\n", tool);
  if (result == format_error) std::fprintf(stderr, "%s: infile format error\n", tool);
  if (result == ok) {
    std::fprintf(stderr, "%s: completed\n", tool);
    // An end record is written only when a begin record was, so the two stay paired. An empty
    // infile completes with status 0 and leaves neither.
    if (audit.operation != nullptr) record_end(audit, true);
  } else if (audit.operation != nullptr) {
    record_end(audit, false);
  }
  return result;
}

}  // namespace web
