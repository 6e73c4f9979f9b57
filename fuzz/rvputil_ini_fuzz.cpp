// rvputil's INI readers on any file: UNPATCH.INI's settings and version
// list, UNPATCHINFO.INI, PRODUCT.INI and PATCH.INI. Each ends with a
// documented result; what it accepts keeps every value within its limit;
// a failed settings read or version list shows exactly one message box, a
// good one none; the version keys listed have the documented shape, come
// oldest first, and sanitize to names without the forbidden characters.
//
// Input: one INI file, read by every reader (each looks at its own
// sections). The registry holds the sample product's keys, so a settings
// read can get to its end.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "profile_values.h"
#include "settings.h"
#include "version_files.h"
#include "version_key.h"
#include "winenv/error.h"
#include "winenv/registry.h"
#include "winenv/scripted_user_interface.h"

namespace {

// The same file the entry point writes as drive_c/fuzz.ini on the host side; the two spellings
// must change together, or the readers look at a file no input reached.
constexpr const char* file = "C:\\fuzz.ini";

// The transcript of every message box shown.
struct boxes {
  std::FILE* stream = nullptr;
  // open_memstream allocates this buffer and may move it as it grows, so data and size hold good
  // only after a flush or close, and the buffer goes back through free.
  char* data = nullptr;
  std::size_t size = 0;
  // How far into the transcript shown() has counted; text before this offset is not counted again.
  std::size_t seen = 0;

  boxes() { open(); }
  void open() {
    // The stream keeps the addresses of data and size, so a boxes object must stay where it was
    // built; the static in ui() sees to that.
    stream = ::open_memstream(&data, &size);
    seen = 0;
    winenv::set_user_interface(std::make_unique<winenv::ScriptedUserInterface>("", stream));
  }
  // Message boxes shown since the last call (a transcript line 'message ...' each).
  std::size_t shown() {
    // Without the flush, data and size could still describe an older state of the transcript and a
    // new box would be missed.
    std::fflush(stream);
    std::size_t count = 0;
    for (std::string_view lines(data + seen, size - seen); !lines.empty();) {
      if (lines.starts_with("message ")) ++count;
      const auto end = lines.find('\n');
      // A last line without a line feed takes the whole rest, which ends the loop; otherwise the
      // line goes together with its line feed.
      lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    }
    seen = size;
    if (size > (1u << 20)) {  // a long run: start a new transcript
      // The interface was given this stream, so it is replaced before the stream closes; the
      // buffer is freed only after fclose, which may still write to it.
      winenv::set_user_interface(nullptr);
      std::fclose(stream);
      std::free(data);
      open();
    }
    return count;
  }
};

// The first call also installs the scripted interface, so it has to come before the first reader
// that may show a box.
boxes& ui() {
  static boxes instance;
  return instance;
}

void set_up_registry() {
  // The keys are made once per process, not per input; later inputs find them in place.
  static bool done = false;
  if (done) return;
  done = true;
  ::unsetenv("WINDOWRESPONSE");
  const auto machine = winenv::RegistryKey::root(winenv::hive::local_machine);
  winenv::RegistryKey history, product;
  fuzz::require(winenv::reg_create_key(machine, "SOFTWARE\\VELMORA\\AppServer\\History", winenv::key_all_access,
                                       history) == winenv::error_success,
                "the history key is made");
  fuzz::require(winenv::reg_create_key(machine, "SOFTWARE\\VELMORA\\AppServer", winenv::key_all_access, product) ==
                    winenv::error_success,
                "the product key is made");
  const auto version = winenv::registry_string_data("0102");
  fuzz::require(winenv::reg_set_value(product, "CurrentVersion", winenv::reg_sz, version.data(), version.size()) ==
                    winenv::error_success,
                "the current version is set");
}

// Both bounds are inclusive and count bytes. The NUL search catches a terminator copied into the
// string, which a plain length check would let through.
bool within(const std::string& value, std::size_t low, std::size_t high) {
  return value.size() >= low && value.size() <= high && value.find('\0') == std::string::npos;
}

void check_settings() {
  rvputil::Settings settings;
  // Called only to move the mark past boxes shown earlier, such as by the last two checks of the
  // previous input, whose boxes nobody counts.
  ui().shown();
  const bool read = rvputil::read_settings(file, settings);
  const std::size_t shown = ui().shown();
  fuzz::require(shown == (read ? 0u : 1u), "a failed settings read shows one box, a good one none");
  if (!read) return;
  fuzz::require(within(settings.product_id, 1, 23) && within(settings.product_name, 1, 255),
                "product id and name within their limits");
  fuzz::require(within(settings.history_key, 1, 167) && within(settings.update_version_key, 1, 167),
                "registry locations within their limits");
  // Empty is accepted here; 11 characters and a NUL make the 12 bytes.
  fuzz::require(within(settings.current_version, 0, 11), "the current version fits 12 bytes");
}

void check_version_list() {
  std::vector<std::string> keys;
  ui().shown();
  const int count = rvputil::read_version_list(file, keys);
  const std::size_t shown = ui().shown();
  fuzz::require(count >= -1, "the version list gives a count or -1");
  if (count < 0) {
    // Unlike a failed settings read, a failure without a box passes too.
    fuzz::require(keys.empty() && shown <= 1, "a failed version list has no keys and at most one box");
    return;
  }
  fuzz::require(shown == 0, "a good version list shows no box");
  fuzz::require(static_cast<std::size_t>(count) == keys.size() && keys.size() <= rvputil::max_versions,
                "at most 256 versions, all counted");
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string& key = keys[i];
    // Must come before the next checks: with a shorter key, key.size() - 16 would wrap around.
    fuzz::require(key.size() >= 16 && key.size() < 28, "a key has 16 to 27 characters");
    // The tail is '_', 8 characters, '_', 6 characters, 16 in all. In "P1_20240102_030405", 18
    // long, the underscores are at 2 and 11, and the display name is "P1".
    fuzz::require(key[key.size() - 16] == '_' && key[key.size() - 7] == '_', "a key ends in _8_6");
    // Equal timestamps may follow each other. The test on i keeps keys[i - 1] from being read for
    // the first key.
    fuzz::require(i == 0 || rvputil::version_timestamp(keys[i - 1]) <= rvputil::version_timestamp(key),
                  "versions come oldest first");
    fuzz::require(rvputil::version_timestamp(key).size() == 14, "a timestamp has 14 characters");
    fuzz::require(rvputil::version_display_name(key) == key.substr(0, key.size() - 16),
                  "the display name leaves out the two fields");
    const std::string folder = rvputil::sanitize_version_key(key);
    // The loop below indexes folder by positions in key, so the lengths have to agree first.
    fuzz::require(folder.size() == key.size(), "sanitizing keeps the length");
    for (std::size_t at = 0; at < key.size(); ++at) {
      // Checked both ways: "A:B" must give "A_B", and a character outside the set must come back
      // unchanged.
      const bool forbidden = std::string_view("\\/:,;*?\"<>|").find(key[at]) != std::string_view::npos;
      fuzz::require(folder[at] == (forbidden ? '_' : key[at]), "only the forbidden characters become '_'");
    }
  }
}

void check_unpatch_info() {
  rvputil::UnpatchInfo info;
  const std::string failed = rvputil::read_unpatch_info(file, info);
  // The reader returns the name of the entry it failed on, and the empty string for success; the
  // comparison is exact, including case.
  static const std::vector<std::string> names{
      "", "previousversion", "patchversion", "unpatchdll", "componentnum", "COMPDIR", "InstDir"};
  fuzz::require(std::find(names.begin(), names.end(), failed) != names.end(), "UNPATCHINFO.INI fails by a known name");
  if (!failed.empty()) return;
  fuzz::require(within(info.previous_version, 1, 23) && within(info.patch_version, 1, 23), "versions within 1..23");
  fuzz::require(within(info.unpatch_dll, 0, 261), "the library name within 261");
  fuzz::require(within(info.before_function, 0, 127) && within(info.after_function, 0, 127),
                "function names within 127");
  // One function is enough, and function names without a library pass as well.
  fuzz::require(info.unpatch_dll.empty() || !info.before_function.empty() || !info.after_function.empty(),
                "a library comes with a function");
  for (const auto& component : info.components) {
    fuzz::require(within(component.component_dir, 1, 261) && within(component.install_dir, 1, 261),
                  "component folders within 1..261");
  }
  // A file without a usable size gives no value and passes; only a value that is returned has to
  // fit.
  if (const auto size = rvputil::read_disk_size(file)) fuzz::require(within(*size, 1, 11), "disksize within 1..11");
  for (const int code : {0, 3}) {
    if (const auto text = rvputil::product_code_text(file, code))
      fuzz::require(within(*text, 1, 255), "a result code's text within 1..255");
  }
}

void check_patch_ini() {
  rvputil::PatchIni ini;
  bool not_present = false;
  const std::string failed = rvputil::read_patch_ini(file, ini, not_present);
  // The name returned decides what not_present must be: set for these two numbers, clear for the
  // three texts below.
  if (failed == "modulenum" || failed == "systembase") {
    fuzz::require(not_present, "a missing number is reported as not present");
    return;
  }
  if (failed == "name" || failed == "installdirtype" || failed == "installdirvalue") {
    fuzz::require(!not_present, "a bad text is reported as not valid");
    return;
  }
  // The known failures have returned by now, so a name still left here is an unknown one.
  fuzz::require(failed.empty(), "PATCH.INI fails by a known name");
  fuzz::require(ini.no_check_text.size() <= 9, "nocheckmoduleblock as read fits 9 characters");
  // The flag must match the text in both directions: "yes" requires true, "YESS" or an empty text
  // false. The length test comes first because std::equal would otherwise read past "YES" for a
  // longer text.
  fuzz::require(ini.no_check_module_block == (ini.no_check_text.size() == 3 &&
                                              std::equal(ini.no_check_text.begin(), ini.no_check_text.end(), "YES",
                                                         [](char a, char b) { return std::toupper(a) == b; })),
                "nocheckmoduleblock is YES in any case");
  for (const auto& module : ini.modules) {
    fuzz::require(within(module.name, 1, 260) && within(module.install_dir_type, 1, 11) &&
                      within(module.install_dir_value, 1, 260),
                  "module texts within their limits");
    // The marker for a missing number must not reach an accepted module; such a file should have
    // failed as "systembase".
    fuzz::require(module.system_base != rvputil::missing_number, "systembase is a number");
  }
}

}  // namespace

// The file and the registry keys must be in place before the first reader runs. The four checks
// then read the same file independently, so an input one reader rejects still reaches the others.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::write_host_file(fuzz::machine() + "/drive_c/fuzz.ini", fuzz::text_of(data, size));
  set_up_registry();
  check_settings();
  check_version_list();
  check_unpatch_info();
  check_patch_ini();
  return 0;
}
