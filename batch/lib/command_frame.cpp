/*
 * Takes a batch command from nothing to open logs and back again. Start-up runs strictly in
 * sequence, since later steps read what earlier ones set: the definition files fill the settings
 * that name the log directory, and the logs need the trace library. The first failure ends it with
 * -1. The end step deletes the log instances while the library is still loaded, then releases the
 * library and the settings.
 */
#include "command_frame.h"

#include "catalogue.h"
#include "command_log.h"
#include "conf.h"
#include "home.h"
#include "message.h"
#include "qloglib.h"
#include "settings.h"
#include "winenv/environment.h"
#include "winenv/file_system.h"
#include "winenv/process.h"

namespace batch {

auditlog_manager* rti_enabled_audit_manager(auditlog_manager* manager) {
  return manager != nullptr && manager->ops->is_output_enabled(manager) == 1 ? manager : nullptr;
}

std::string rti_audit_user(auditlog_manager* manager) {
  const char* user = manager != nullptr ? manager->ops->get_user_name(manager) : nullptr;
  return user != nullptr ? user : "";
}

int rti_command_startup(const char* application, execjob_request& request) {
  if (get_ejb_home().empty()) return -1;
  if (rti_load_qloglib() != 0) return -1;
  // This first wait comes from the settings as they stand before the definition files are read;
  // rti_open_command_logs applies it again with the configured values.
  rti_set_lock_wait_time();
  request.process_id = static_cast<std::int32_t>(winenv::current_process_id());
  if (locate_config_files(request) != 0 || load_config_files(request) != 0) return -1;
  const std::string directory = rti_get_batch_log_directory();
  if (!winenv::path_exists(directory)) {
    rti_print_message(stderr, msg::directory_inaccessible, directory.c_str());
    return -1;
  }
  return rti_open_command_logs(application, directory);
}

void rti_command_end() {
  rti_close_command_logs();
  rti_free_qloglib();
  rti_release_settings();
}

std::string rti_user_definition_directory(const execjob_request& request) {
  return winenv::get_environment_variable("BTBATCHUSRCONFDIR").value_or(request.current_directory);
}

}  // namespace batch
