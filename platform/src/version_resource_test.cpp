/*
 * Checks get_file_version against small PE files that make_pe_file builds in memory, against cut
 * copies of a good one and against plain text. Apart from the absent file, each case goes through
 * read_version, which writes the bytes to a file in the TempMachine and turns the outcome into one
 * number to compare.
 */
#include "winenv/version_resource.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../testing/pe_writer.h"
#include "../testing/temp_machine.h"
#include "winenv/error.h"

namespace winenv {
namespace {

using testing::make_pe_file;
using testing::pe_options;
using testing::TempMachine;
using testing::write_host_file;

std::uint32_t read_version(TempMachine& machine, const std::string& bytes, std::uint64_t& version) {
  write_host_file(machine.host("f.dll"), bytes);
  // Cleared first, so that a code left by the case before cannot pass for the result of this one.
  set_last_error(0);
  if (get_file_version(machine.win("f.dll"), version)) return 0;
  return last_error();
}

TEST(VersionResourceTest, TheFixedVersionOfPeFilesOfBothKinds) {
  TempMachine machine;
  for (const bool wide : {false, true}) {
    pe_options options;
    options.pe32_plus = wide;
    // Four different 16-bit parts, so swapped halves or words would show.
    options.version = 0x0001000200030004ull;
    std::uint64_t version = 0;
    EXPECT_EQ(read_version(machine, make_pe_file(options), version), 0u) << wide;
    EXPECT_EQ(version, 0x0001000200030004ull) << wide;
  }
}

TEST(VersionResourceTest, FilesWithoutAVersionOrDamagedOnesHaveNone) {
  TempMachine machine;
  const std::string good = make_pe_file(pe_options{});
  pe_options no_resource;
  no_resource.with_version = false;
  pe_options other_type;
  other_type.resource_type = 3;
  pe_options bad_signature;
  bad_signature.signature = 0x12345678;
  // With type 3 no entry matches 16, so the search runs on through the claimed entries. The file
  // has 692 bytes and entry 20 would take bytes 688 to 695, so the read fails there and the file
  // counts as damaged, not as lacking the type.
  pe_options hostile_count;
  hostile_count.id_entries = 0xFFFF;
  hostile_count.resource_type = 3;
  pe_options outside;
  outside.data_rva_offset = 0x7FFF0000;
  // The second directory leads back to the root. The walk has a fixed depth, so it ends on a
  // subdirectory where a data entry is due.
  pe_options loop;
  loop.self_referencing = true;
  struct row {
    const char* what;
    std::string bytes;
    std::uint32_t error;
  };
  // Where a cut falls decides the code: 100 bytes end before the directory count, 0x208 bytes end
  // before the root's entry counts at 0x20C, and losing the last 40 bytes leaves the directories
  // readable but the 92-byte version block short.
  const row rows[] = {
      {"text file", "just text, no header at all", error_bad_exe_format},
      {"empty file", "", error_bad_exe_format},
      {"no resource directory", make_pe_file(no_resource), error_resource_type_not_found},
      {"icons only", make_pe_file(other_type), error_resource_type_not_found},
      {"truncated in the headers", good.substr(0, 100), error_bad_exe_format},
      {"truncated in the resources", good.substr(0, good.size() - 40), error_invalid_data},
      {"cut before the resource section", good.substr(0, 0x200 + 8), error_bad_exe_format},
      {"wrong fixed-info signature", make_pe_file(bad_signature), error_invalid_data},
      {"entry count beyond the file", make_pe_file(hostile_count), error_bad_exe_format},
      {"data outside every section", make_pe_file(outside), error_bad_exe_format},
      {"directory pointing at itself", make_pe_file(loop), error_bad_exe_format},
  };
  for (const row& r : rows) {
    std::uint64_t version = 0;
    EXPECT_EQ(read_version(machine, r.bytes, version), r.error) << r.what;
  }
  std::uint64_t version = 0;
  EXPECT_FALSE(get_file_version(machine.win("absent.dll"), version));
  EXPECT_EQ(last_error(), error_file_not_found);
}

}  // namespace
}  // namespace winenv
