// The batch settings: one process-wide record filled from the definition
// files (sysconf.cfg, then usrconf.cfg) and released at command end.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace batch {

struct class_path_entry {
  std::string path;
  bool is_directory = false;  // from add.class.jar.directory
};

struct batch_settings {
  // Placeholder values fixed by setup_common.
  std::string process_id;
  std::string ejb_home;
  std::string quorventis_home;
  std::string program_files;
  std::string common_dll;

  bool debug = false;
  std::string jdk_home;
  std::string quillorb_java_home;
  std::optional<std::string> jvm_type;
  std::optional<std::string> ejb_public_directory;
  std::optional<std::string> ejb_adm_service;
  std::optional<std::string> ejb_server_log_directory;
  std::string ejb_server_log_mode = "7";
  std::optional<std::string> ejb_server_log_stdout_filesize;
  std::optional<std::string> ejb_server_log_stderr_filesize;
  std::optional<std::string> ejb_client_log_directory;
  std::optional<std::string> ejb_client_ejb_log;
  std::optional<std::string> ejb_client_log_appid;
  bool ejb_client_log_stdout_enabled = true;
  bool ejb_client_directory_shareable = true;
  int ejb_client_log_lock_retry_count = 100;
  int ejb_client_log_lock_interval = 30;
  std::optional<std::string> cpp_library_version;

  std::vector<std::string> environment;
  std::vector<std::string> path;
  std::vector<std::string> library_path;
  std::vector<class_path_entry> class_path;
  std::vector<std::string> jvm_args;
  std::optional<long long> thread_stack_size;  // bytes, from -Xss

  std::optional<std::string> batch_log_directory;
  bool batch_log_stdout_enabled = true;
  int batch_log_message_filesize = 1048576;
  int batch_log_message_filenum = 2;
  int batch_log_maintenance_filesize = 1048576;
  int batch_log_maintenance_filenum = 2;
  int batch_log_lock_retry_count = 100;
  int batch_log_lock_interval = 30;
  int batch_wait_server = 0;
};

// The process-wide settings.
batch_settings& rti_settings();

// Getters of the batch settings.
bool rti_get_batch_log_stdout_enabled();
int rti_get_batch_log_message_filesize();
int rti_get_batch_log_message_filenum();
int rti_get_batch_log_maintenance_filesize();
int rti_get_batch_log_maintenance_filenum();
int rti_get_batch_log_lock_retry_count();
int rti_get_batch_log_lock_interval();
int rti_get_batch_wait_server();

// Releases every stored value (command end).
void rti_release_settings();

}  // namespace batch
