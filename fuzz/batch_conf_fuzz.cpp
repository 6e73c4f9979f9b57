// The batch definition files (sysconf.cfg, usrconf.cfg) and placeholder
// translation: any file is read without a crash, and translating any value
// ends, either settled or given back as it was, never past 64 KiB.
#include <string>

#include "conf.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  fuzz::write_host_file(fuzz::machine() + "/drive_c/usrconf.cfg", text);
  batch::setup_common();
  const int loaded = batch::load_config("C:\\usrconf.cfg");
  fuzz::require(loaded == 0 || loaded == -1, "loading gives 0 or -1");
  for (std::string_view line : fuzz::split(text.substr(0, 4096), "\n")) {
    const std::string value(line);
    const std::string translated = batch::translate_value(value);
    fuzz::require(translated == value || translated.size() <= 65536, "a translated value stays bounded");
  }
  return 0;
}
