/*
 * Binds the trace library at run time and forwards calls to it. rti_load_qloglib picks a path for
 * each module from the registry, loads both and fills a table of entry points in the shared
 * g_library. The qlog_ functions read their pointer from that table on each call and return -100
 * while it is null. Loading is all or nothing: after a failure everything is released, so the
 * table is either complete or empty.
 */
#include "qloglib.h"

#include <array>
#include <string>

#include "catalogue.h"
#include "message.h"
#include "winenv/error.h"
#include "winenv/file_system.h"
#include "winenv/library.h"
#include "winenv/registry.h"

namespace batch {
namespace {

// One row of the binding table: which module to ask, for which name, and where to store the
// address.
struct entry_point {
  const char* name;      // the name fetched
  // Null means that the fetched name is reported as it is.
  const char* reported;  // the name a failure names
  bool from_sys;         // qlog2sys.dll rather than qlog2t.dll
  void** slot;
};

// The pointers are valid only while the two modules stay loaded, so handles and pointers are kept
// and reset together. A default-constructed value is the unbound state.
struct bound_library {
  winenv::Library t;
  winenv::Library sys;
  void* initialize = nullptr;
  void* set_log_level = nullptr;
  void* finalize = nullptr;
  void* end_library = nullptr;
  void* set_shm_threshold = nullptr;
  void* put_line = nullptr;
  void* put_with_id = nullptr;
  void* put_with_id_ex = nullptr;
  void* get_last_error = nullptr;
  void* create_instance = nullptr;
  void* delete_instance = nullptr;
  void* put_instance_with_id = nullptr;
  void* set_lock_wait_time = nullptr;
  void* set_lock_retry_times = nullptr;
  void* set_instance_lock_wait_time = nullptr;
  void* set_instance_lock_retry_times = nullptr;
  void* set_instance_shm_threshold = nullptr;
  void* set_log_mask = nullptr;
  void* set_event_src_name = nullptr;
  void* open_sys_log = nullptr;
  void* close_sys_log = nullptr;
  void* put_to_sys_log = nullptr;
};

bound_library g_library;

// Reads one text value below HKEY_LOCAL_MACHINE. A key that does not open and a value that cannot
// be read both give an empty string with readable false, so callers can tell that from a value
// that is present but empty.
std::string read_text(const char* subkey, const char* name, bool* readable) {
  *readable = false;
  winenv::RegistryKey key;
  if (winenv::reg_open_key(winenv::RegistryKey::root(winenv::hive::local_machine), subkey, winenv::key_read, key) !=
      winenv::error_success) {
    return {};
  }
  winenv::registry_value value;
  if (winenv::reg_get_value(key, name, value) != winenv::error_success) return {};
  *readable = true;
  return winenv::registry_data_string(value.data);
}

// Where each module is loaded from: the COMMON_DLL folder when it holds
// both, else per module the common files' velmora folder, else the bare name.
std::array<std::string, 2> module_paths() {
  const std::array<const char*, 2> names{"qlog2t.dll", "qlog2sys.dll"};
  bool readable = false;
  const std::string common = read_text("SOFTWARE\\Velmora\\COMMON_DLL\\PathName", "Path00", &readable);
  std::array<std::string, 2> paths;
  std::array<bool, 2> found{};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string candidate = common + "\\" + names[i];
    // Without a readable folder the candidate would be just "\qlog2t.dll", a path at the root of
    // the current drive, so readable is tested before the file is looked up.
    found[i] = readable && winenv::get_file_attributes(candidate) != winenv::invalid_file_attributes;
    // A module that is found keeps its full path here even if the other one is missing.
    paths[i] = found[i] ? candidate : names[i];
  }
  if (found[0] && found[1]) return paths;
  const std::string files = read_text("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir", &readable);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Without CommonFilesDir both modules go by bare name, including one that was found in the
    // COMMON_DLL folder.
    if (!readable) {
      paths[i] = names[i];
      continue;
    }
    if (found[i]) continue;
    const std::string candidate = files + "\\velmora\\" + names[i];
    // If the file is not here either, the path stays the bare name set in the first loop, and the
    // system's own search order decides.
    if (winenv::get_file_attributes(candidate) != winenv::invalid_file_attributes) paths[i] = candidate;
  }
  return paths;
}

// The compiler cannot check the requested type against the real function, so each caller must
// spell out the library's exact signature. A null slot stays null, and callers test for it.
template <typename Function>
Function bound(void* slot) {
  return reinterpret_cast<Function>(slot);
}

}  // namespace

int rti_load_qloglib() {
  const auto paths = module_paths();
  g_library.t = winenv::load_library(paths[0]);
  // The second module is tried only after the first has loaded, so the last error reported below
  // belongs to the load that failed.
  if (g_library.t) g_library.sys = winenv::load_library(paths[1]);
  if (!g_library.t || !g_library.sys) {
    rti_print_message(stderr, msg::qloglib_not_loaded, static_cast<int>(winenv::last_error()));
    rti_free_qloglib();
    return -1;
  }
  // The slots point into g_library itself, so filling the table binds the library directly, with
  // no copy at the end.
  bound_library& b = g_library;
  // Each row is required: one missing name fails the whole load, even if none of the functions
  // below calls it. The first row is fetched as QLOG2_InitializeM but reported as
  // QLOG2_Initialize.
  const entry_point entries[] = {
      {"QLOG2_InitializeM", "QLOG2_Initialize", false, &b.initialize},
      {"QLOG2_SetLogLevel", nullptr, false, &b.set_log_level},
      {"QLOG2_Finalize", nullptr, false, &b.finalize},
      {"QLOG2_EndLibrary", nullptr, false, &b.end_library},
      {"QLOG2_SetShmThreshold", nullptr, false, &b.set_shm_threshold},
      {"QLOG2_PutLine", nullptr, false, &b.put_line},
      {"QLOG2_PutWithId", nullptr, false, &b.put_with_id},
      {"QLOG2_PutWithIdEx", nullptr, false, &b.put_with_id_ex},
      {"QLOG2_GetLastError", nullptr, false, &b.get_last_error},
      {"QLOG2_CreateInstanceM", nullptr, false, &b.create_instance},
      {"QLOG2_DeleteInstance", nullptr, false, &b.delete_instance},
      {"QLOG2_PutInstanceWithId", nullptr, false, &b.put_instance_with_id},
      {"QLOG2_SetLockWaitTime", nullptr, false, &b.set_lock_wait_time},
      {"QLOG2_SetLockRetryTimes", nullptr, false, &b.set_lock_retry_times},
      {"QLOG2_SetInstanceLockWaitTime", nullptr, false, &b.set_instance_lock_wait_time},
      {"QLOG2_SetInstanceLockRetryTimes", nullptr, false, &b.set_instance_lock_retry_times},
      {"QLOG2_SetInstanceShmThreshold", nullptr, false, &b.set_instance_shm_threshold},
      {"QLOG2_SetLogMask", nullptr, true, &b.set_log_mask},
      {"QLOG2_SetEventSrcName", nullptr, true, &b.set_event_src_name},
      {"QLOG2_OpenSysLog", nullptr, true, &b.open_sys_log},
      {"QLOG2_CloseSysLog", nullptr, true, &b.close_sys_log},
      {"QLOG2_PutToSysLog", nullptr, true, &b.put_to_sys_log},
  };
  for (const auto& entry : entries) {
    *entry.slot = winenv::get_proc_address(entry.from_sys ? b.sys : b.t, entry.name);
    // The loop stops at the first missing name, so one failure gives one message.
    if (*entry.slot == nullptr) {
      const std::string text =
          std::string("GetProcAddress(") + (entry.reported != nullptr ? entry.reported : entry.name) + ")";
      rti_report_internal_function(text.c_str(), static_cast<int>(winenv::last_error()));
      // Slots filled by earlier rows are cleared too; otherwise they would point into a released
      // module.
      rti_free_qloglib();
      return -1;
    }
  }
  return 0;
}

// Assigning an empty value drops both modules and all pointers in one step, so later calls return
// -100 instead of jumping into unloaded code. Calling it again, or with nothing loaded, changes
// nothing.
void rti_free_qloglib() { g_library = bound_library{}; }

int qlog_set_instance_lock_wait_time(QLOG2_INSTANCE instance, int milliseconds) {
  auto call = bound<int (*)(QLOG2_INSTANCE, int)>(g_library.set_instance_lock_wait_time);
  // The null test lets callers use these functions before a load or after a failed one.
  return call != nullptr ? call(instance, milliseconds) : -100;
}

int qlog_create_instance(QLOG2_INSTANCE* instance, const QLOG2_FILE_SETTINGS* settings, const char* application,
                         int option) {
  auto call = bound<int (*)(QLOG2_INSTANCE*, const QLOG2_FILE_SETTINGS*, const char*, int)>(g_library.create_instance);
  return call != nullptr ? call(instance, settings, application, option) : -100;
}

int qlog_set_instance_shm_threshold(QLOG2_INSTANCE instance, int threshold) {
  auto call = bound<int (*)(QLOG2_INSTANCE, int)>(g_library.set_instance_shm_threshold);
  return call != nullptr ? call(instance, threshold) : -100;
}

int qlog_put_instance_with_id(QLOG2_INSTANCE instance, int message_type, const char* message_id, const char* text) {
  auto call = bound<int (*)(QLOG2_INSTANCE, int, const char*, const char*)>(g_library.put_instance_with_id);
  return call != nullptr ? call(instance, message_type, message_id, text) : -100;
}

int qlog_delete_instance(QLOG2_INSTANCE instance) {
  auto call = bound<int (*)(QLOG2_INSTANCE)>(g_library.delete_instance);
  return call != nullptr ? call(instance) : -100;
}

int qlog_get_last_error() {
  auto call = bound<int (*)(int*)>(g_library.get_last_error);
  // The library call needs somewhere to write a detail value; that value is dropped and the call's
  // own result is returned.
  int detail = 0;
  return call != nullptr ? call(&detail) : -100;
}

}  // namespace batch
