/*
 * Turns the batch log settings into two trace-library instances and binds them to the message
 * functions. Opening fills the shared binding with the put and error functions, applies the lock
 * wait, then creates the message log and after it the maintenance log; a failure of either gives
 * -1. The instances live in the binding's slots, where null means nothing is open. Closing empties
 * both slots and has to come before the trace library is freed.
 */
#include "command_log.h"

#include <algorithm>

#include "catalogue.h"
#include "message.h"
#include "qloglib.h"
#include "settings.h"

namespace batch {
namespace {

constexpr int logger_option = 40;

int put_to_instance(void* instance, const char* message_id, const char* text) {
  return qlog_put_instance_with_id(instance, 0, message_id, text);
}

std::uint32_t library_error() { return static_cast<std::uint32_t>(qlog_get_last_error()); }

// Picks the creation errors after which the directory message follows the general one. Code 2
// prints both messages, code 7 just ZVBT55042-E.
bool is_directory_error(int code) {
  constexpr int codes[] = {2, 3, 4, 5, 6, 13, 14, 17, 20, 21, 22};
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

int open_one(void** slot, const char* application, const std::string& directory, const char* prefix, int size,
             int count) {
  int error = 0;
  const int result =
      rti_create_logger_instance(slot, application, directory, prefix, size, count, logger_option, &error);
  if (result == 0) return 0;
  if (is_directory_error(error)) rti_print_message(stderr, msg::directory_inaccessible, directory.c_str());
  return -1;
}

}  // namespace

void rti_set_lock_wait_time() {
  // Multiplied as double because two valid ints can exceed the int range: 1000000 x 10000 is
  // 10000000000 and falls back to 3000, while 10 x 20 gives 200. An interval of 0 makes the
  // product 0, which is refused as well.
  const double product = static_cast<double>(rti_get_batch_log_lock_retry_count()) * rti_get_batch_log_lock_interval();
  if (product > 0 && product <= 2147483647.0) {
    qlog_set_instance_lock_wait_time(nullptr, static_cast<int>(product));
    return;
  }
  rti_print_message(stderr, msg::invalid_value_default, "property", 100, "Property key", "batch.log.lockRetryCount");
  rti_print_message(stderr, msg::invalid_value_default, "property", 30, "Property key", "batch.log.lockInterval");
  qlog_set_instance_lock_wait_time(nullptr, 3000);
}

int rti_create_logger_instance(void** slot, const char* application, const std::string& directory, const char* prefix,
                               int file_size, int file_count, int option, int* error_code) {
  if (*slot != nullptr) return -100;
  std::string path = directory;
  // The separator is added just when it is missing, so "C:\logs" and "C:\logs\" both lead to
  // "C:\logs\btmessage".
  if (path.empty() || path.back() != '\\') path += '\\';
  path += prefix;
  if (path.size() > 260) path.resize(260);
  const QLOG2_FILE_SETTINGS settings{file_size, file_count, path.c_str()};
  QLOG2_INSTANCE instance = nullptr;
  const int result = qlog_create_instance(&instance, &settings, application, option);
  // Results 2 and 3 also count as success and fill the slot. After another result the slot stays
  // null, so a later delete returns at once.
  if (result == 0 || result == 2 || result == 3) {
    *slot = instance;
    qlog_set_instance_shm_threshold(instance, -1);
    return 0;
  }
  *error_code = qlog_get_last_error() & 0xFFFFFF;
  rti_print_message(stderr, msg::log_init_failed, "btbatchlog(90)", *error_code, (path + "?.log").c_str());
  return result;
}

void rti_delete_logger_instance(void** slot, const char* details) {
  if (*slot == nullptr) return;
  // The slot is emptied before a failure is reported, so the report cannot reach the deleted
  // instance through it.
  const int result = qlog_delete_instance(*slot);
  *slot = nullptr;
  if (result != 0) {
    rti_log_maintenance(msg::qlog_error, "btqloglib_DeleteInstance", details, qlog_get_last_error() & 0xFFFFFF);
  }
}

int rti_open_command_logs(const char* application, const std::string& directory) {
  message_log_binding& logs = rti_message_logs();
  logs.put = put_to_instance;
  logs.last_error = library_error;
  rti_set_lock_wait_time();
  if (open_one(&logs.message_instance, application, directory, "btmessage", rti_get_batch_log_message_filesize(),
               rti_get_batch_log_message_filenum()) != 0) {
    return -1;
  }
  const std::string maintenance =
      directory + (directory.empty() || directory.back() != '\\' ? "\\" : "") + "RT\\maintenance";
  // If this fails, the message log opened above stays open until rti_close_command_logs deletes
  // it.
  return open_one(&logs.maintenance_instance, application, maintenance, "btmaintenance",
                  rti_get_batch_log_maintenance_filesize(), rti_get_batch_log_maintenance_filenum());
}

void rti_close_command_logs() {
  message_log_binding& logs = rti_message_logs();
  rti_delete_logger_instance(&logs.maintenance_instance, "btbatchlog(301)");
  rti_delete_logger_instance(&logs.message_instance, "btbatchlog(276)");
}

}  // namespace batch
