// qlog2t.dll: the log-file side of the trace library.
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "qlog2.h"
#include "rotating_log.h"
#include "winenv/path.h"

namespace {

struct instance {
  qlog2::rotating_log log;
  std::string application;
};

thread_local int t_last_error = 0;
std::mutex g_mutex;
std::set<instance*> g_instances;
int g_default_lock_wait = 10000;
instance* g_library_log = nullptr;  // the log of QLOG2_Initialize
int g_log_level = 1000;
int g_file_threshold = 1000;

int fail(int code) {
  t_last_error = code;
  return -1;
}

bool valid(instance* handle) {
  std::lock_guard guard(g_mutex);
  return g_instances.count(handle) != 0;
}

// Makes an instance; 0 (new files), 2 (existing files) or -1.
int create(instance** out, const QLOG2_FILE_SETTINGS* settings, const char* application) {
  if (out == nullptr || settings == nullptr || settings->path_prefix == nullptr || settings->file_size <= 0 ||
      settings->file_count <= 0) {
    return fail(87);
  }
  std::string host;
  if (!winenv::to_host_path(settings->path_prefix, host)) return fail(3);
  auto made = std::make_unique<instance>();
  made->application = application != nullptr ? application : "";
  bool existed = false;
  if (const int code = made->log.open(host, settings->file_size, settings->file_count, &existed); code != 0) {
    return fail(code);
  }
  std::lock_guard guard(g_mutex);
  made->log.set_lock_wait(g_default_lock_wait);
  *out = made.get();
  g_instances.insert(made.release());
  return existed ? 2 : 0;
}

int put(instance* handle, const std::string& fields) {
  if (!valid(handle)) return fail(6);
  const int code = handle->log.put(qlog2::record_line(qlog2::current_thread_id(), fields));
  return code == 0 ? 0 : fail(code);
}

std::string text_of(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

extern "C" {

int QLOG2_CreateInstanceM(QLOG2_INSTANCE* handle, const QLOG2_FILE_SETTINGS* settings, const char* application,
                          int /*option*/) {
  instance* made = nullptr;
  const int result = create(&made, settings, application);
  if (result >= 0 && handle != nullptr) *handle = made;
  return result;
}

int QLOG2_DeleteInstance(QLOG2_INSTANCE handle) {
  auto* target = static_cast<instance*>(handle);
  {
    std::lock_guard guard(g_mutex);
    if (g_instances.erase(target) == 0) return fail(6);
    if (g_library_log == target) g_library_log = nullptr;
  }
  delete target;
  return 0;
}

int QLOG2_PutInstanceWithId(QLOG2_INSTANCE handle, int /*message_type*/, const char* message_id, const char* text) {
  auto* target = static_cast<instance*>(handle);
  if (!valid(target)) return fail(6);
  return put(target, target->application + " " + text_of(message_id) + " " + text_of(text));
}

int QLOG2_SetInstanceLockWaitTime(QLOG2_INSTANCE handle, int milliseconds) {
  if (milliseconds < 0) return fail(87);
  if (handle == nullptr) {
    std::lock_guard guard(g_mutex);
    g_default_lock_wait = milliseconds;
    return 0;
  }
  auto* target = static_cast<instance*>(handle);
  if (!valid(target)) return fail(6);
  target->log.set_lock_wait(milliseconds);
  return 0;
}

int QLOG2_SetInstanceLockRetryTimes(QLOG2_INSTANCE handle, int /*times*/) {
  return handle == nullptr || valid(static_cast<instance*>(handle)) ? 0 : fail(6);
}

int QLOG2_SetInstanceShmThreshold(QLOG2_INSTANCE handle, int /*threshold*/) {
  return handle == nullptr || valid(static_cast<instance*>(handle)) ? 0 : fail(6);
}

int QLOG2_Initialize(const QLOG2_FILE_SETTINGS* settings, const char* application) {
  instance* made = nullptr;
  if (create(&made, settings, application) < 0) return -1;
  std::lock_guard guard(g_mutex);
  if (g_library_log != nullptr) {
    g_instances.erase(g_library_log);
    delete g_library_log;
  }
  g_library_log = made;
  return 0;
}

int QLOG2_InitializeM(const QLOG2_FILE_SETTINGS* settings, const char* application) {
  return QLOG2_Initialize(settings, application);
}

int QLOG2_Finalize(void) {
  instance* log = nullptr;
  {
    std::lock_guard guard(g_mutex);
    log = g_library_log;
    g_library_log = nullptr;
    if (log != nullptr) g_instances.erase(log);
  }
  delete log;
  return 0;
}

int QLOG2_EndLibrary(void) { return QLOG2_Finalize(); }

int QLOG2_SetLogLevel(int level) {
  g_log_level = level;
  return 0;
}

int QLOG2_SetFileThreshold(int level) {
  g_file_threshold = level;
  return 0;
}

int QLOG2_SetShmThreshold(int /*threshold*/) { return 0; }

int QLOG2_SetLockWaitTime(int milliseconds) { return QLOG2_SetInstanceLockWaitTime(nullptr, milliseconds); }

int QLOG2_SetLockRetryTimes(int /*times*/) { return 0; }

int QLOG2_PutLine(int level, const char* text) { return QLOG2_PutWithId(level, "", text); }

int QLOG2_PutWithId(int level, const char* message_id, const char* text) {
  return QLOG2_PutWithIdEx(level, 0, message_id, text);
}

int QLOG2_PutWithIdEx(int level, int /*message_type*/, const char* message_id, const char* text) {
  instance* log = g_library_log;
  if (log == nullptr) return fail(6);
  if (level > g_log_level) return 0;
  return put(log, log->application + " " + text_of(message_id) + " " + text_of(text));
}

int QLOG2_PutWithMsgTypeAndTid(int level, const char* program, const char* thread_id, const char* message_id,
                               const char* message_type, const char* text) {
  instance* log = g_library_log;
  if (log == nullptr) return fail(6);
  if (level > g_log_level) return 0;
  const std::string fields =
      text_of(program) + " " + text_of(message_id) + " " + text_of(message_type) + " " + text_of(text);
  if (!valid(log)) return fail(6);
  const int code = log->log.put(qlog2::record_line(text_of(thread_id), fields));
  return code == 0 ? 0 : fail(code);
}

int QLOG2_GetLastError(int* detail) {
  if (detail != nullptr) *detail = t_last_error;
  return t_last_error;
}

}  // extern "C"
