// qlog2t.dll: the log-file side of the trace library.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "qlog2.h"
#include "rotating_log.h"
#include "winenv/path.h"

namespace {

struct instance {
  qlog2::rotating_log log;
  std::string application;
};

// Every entry point may be called from any thread while another creates,
// deletes, initialises or finalises: the instances are shared, and a put
// holds its own reference, so one deleted meanwhile goes away only after
// the put is done with it.
using instance_ref = std::shared_ptr<instance>;

// Success does not reset this, so the value is meaningful only right after a call on the same
// thread has returned -1.
thread_local int t_last_error = 0;
std::mutex g_mutex;
std::map<void*, instance_ref> g_instances;  // by handle; guarded by g_mutex
instance_ref g_library_log;                 // the log of QLOG2_Initialize; guarded by g_mutex
int g_default_lock_wait = 10000;            // guarded by g_mutex
std::atomic<int> g_log_level{1000};
std::atomic<int> g_file_threshold{1000};

// Returns -1 so that a caller can record the code and leave in one statement.
int fail(int code) {
  t_last_error = code;
  return -1;
}

// The reference is copied while the lock is held, so the instance cannot be destroyed between the
// lookup and its use. An unknown handle, null included, gives an empty reference.
instance_ref find(void* handle) {
  std::lock_guard guard(g_mutex);
  const auto found = g_instances.find(handle);
  return found != g_instances.end() ? found->second : nullptr;
}

instance_ref library_log() {
  std::lock_guard guard(g_mutex);
  return g_library_log;
}

// Makes an instance; 0 (new files), 2 (existing files) or -1.
int create(instance_ref* out, const QLOG2_FILE_SETTINGS* settings, const char* application) {
  if (out == nullptr || settings == nullptr || settings->path_prefix == nullptr || settings->file_size <= 0 ||
      settings->file_count <= 0) {
    return fail(87);
  }
  std::string host;
  if (!winenv::to_host_path(settings->path_prefix, host)) return fail(3);
  auto made = std::make_shared<instance>();
  made->application = application != nullptr ? application : "";
  bool existed = false;
  // On failure the half-made instance is released here and *out stays untouched, so callers never
  // see a log that did not open.
  if (const int code = made->log.open(host, settings->file_size, settings->file_count, &existed); code != 0) {
    return fail(code);
  }
  {
    std::lock_guard guard(g_mutex);
    // A log takes the default as it stands at its creation; changing the default later reaches
    // only logs made after that.
    made->log.set_lock_wait(g_default_lock_wait);
  }
  *out = std::move(made);
  return existed ? 2 : 0;
}

// Formats the record before the log takes its locks, and turns a failing code into -1 plus this
// thread's last error.
int put(instance& target, const std::string& thread_id, const std::string& fields) {
  const int code = target.log.put(qlog2::record_line(thread_id, fields));
  return code == 0 ? 0 : fail(code);
}

std::string text_of(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

extern "C" {

int QLOG2_CreateInstanceM(QLOG2_INSTANCE* handle, const QLOG2_FILE_SETTINGS* settings, const char* application,
                          int /*option*/) {
  instance_ref made;
  const int result = create(&made, settings, application);
  if (result < 0) return result;
  std::lock_guard guard(g_mutex);
  // The instance's own address serves as the handle, which makes it unique among live instances.
  // It has to be taken before the move below, which leaves `made` empty.
  void* key = made.get();
  g_instances.emplace(key, std::move(made));
  if (handle != nullptr) *handle = key;
  return result;
}

int QLOG2_DeleteInstance(QLOG2_INSTANCE handle) {
  // Locals are destroyed in reverse order, so declaring this before the guard lets the mutex go
  // first. If this is the last reference, the log's descriptor is then closed without holding up
  // other threads.
  instance_ref target;  // released outside the lock
  std::lock_guard guard(g_mutex);
  const auto found = g_instances.find(handle);
  if (found == g_instances.end()) return fail(6);
  target = std::move(found->second);
  g_instances.erase(found);
  return 0;
}

int QLOG2_PutInstanceWithId(QLOG2_INSTANCE handle, int /*message_type*/, const char* message_id, const char* text) {
  // Keeps the instance alive until the put returns, even if another thread deletes the handle
  // meanwhile.
  const instance_ref target = find(handle);
  if (!target) return fail(6);
  return put(*target, qlog2::current_thread_id(),
             target->application + " " + text_of(message_id) + " " + text_of(text));
}

int QLOG2_SetInstanceLockWaitTime(QLOG2_INSTANCE handle, int milliseconds) {
  if (milliseconds < 0) return fail(87);
  // A null handle addresses the default for future logs instead of one instance.
  if (handle == nullptr) {
    std::lock_guard guard(g_mutex);
    g_default_lock_wait = milliseconds;
    return 0;
  }
  const instance_ref target = find(handle);
  if (!target) return fail(6);
  target->log.set_lock_wait(milliseconds);
  return 0;
}

// The count is accepted but has no effect, as waiting is bounded by time alone. Only the handle is
// checked: null passes, an unknown one fails with 6.
int QLOG2_SetInstanceLockRetryTimes(QLOG2_INSTANCE handle, int /*times*/) {
  return handle == nullptr || find(handle) ? 0 : fail(6);
}

int QLOG2_SetInstanceShmThreshold(QLOG2_INSTANCE handle, int /*threshold*/) {
  return handle == nullptr || find(handle) ? 0 : fail(6);
}

int QLOG2_Initialize(const QLOG2_FILE_SETTINGS* settings, const char* application) {
  instance_ref made;
  // A failed attempt returns before the swap, so a log set up earlier stays in use.
  if (create(&made, settings, application) < 0) return -1;
  std::lock_guard guard(g_mutex);
  made.swap(g_library_log);  // the previous log, if any, goes with `made`
  return 0;
}

int QLOG2_InitializeM(const QLOG2_FILE_SETTINGS* settings, const char* application) {
  return QLOG2_Initialize(settings, application);
}

int QLOG2_Finalize(void) {
  // Declared before the guard for the same reason as in QLOG2_DeleteInstance. Finalising without a
  // log also succeeds; later puts to the library log fail with 6 until it is initialised again.
  instance_ref log;
  std::lock_guard guard(g_mutex);
  log.swap(g_library_log);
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

// The empty id keeps its separator, so application "app" and text "x" are written as "app  x" with
// two blanks.
int QLOG2_PutLine(int level, const char* text) { return QLOG2_PutWithId(level, "", text); }

int QLOG2_PutWithId(int level, const char* message_id, const char* text) {
  return QLOG2_PutWithIdEx(level, 0, message_id, text);
}

int QLOG2_PutWithIdEx(int level, int /*message_type*/, const char* message_id, const char* text) {
  const instance_ref log = library_log();
  if (!log) return fail(6);
  // A level above the limit is dropped and counts as success: with the initial 1000, level 1000 is
  // written and 1001 is not. The log is checked first, so without one even a dropped level fails
  // with 6.
  if (level > g_log_level) return 0;
  return put(*log, qlog2::current_thread_id(), log->application + " " + text_of(message_id) + " " + text_of(text));
}

int QLOG2_PutWithMsgTypeAndTid(int level, const char* program, const char* thread_id, const char* message_id,
                               const char* message_type, const char* text) {
  const instance_ref log = library_log();
  if (!log) return fail(6);
  if (level > g_log_level) return 0;
  // The caller's thread id and program name take the place of the current thread's id and the
  // application name given at initialisation.
  return put(*log, text_of(thread_id),
             text_of(program) + " " + text_of(message_id) + " " + text_of(message_type) + " " + text_of(text));
}

int QLOG2_GetLastError(int* detail) {
  if (detail != nullptr) *detail = t_last_error;
  return t_last_error;
}

}  // extern "C"
