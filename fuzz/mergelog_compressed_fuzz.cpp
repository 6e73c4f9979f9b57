// The compressed reader of nuvixmergelog: any bytes as a merged file. A
// file is read to an end, cleanly or at damage, twice alike (the second
// time after going back to its start, as files read ahead are when their
// records must be read again); the damage never lies beyond the file or
// the text given.
//
// Input: the file's bytes (seeds: small gzip, xz and zstd files, whole,
// concatenated and cut short).
#include <string>

#include "byte_source.h"
#include "fuzz_support.h"

namespace {

struct reading {
  std::string text;
  std::optional<mergelog::damage_point> damage;
};

reading read_all(mergelog::byte_source& source) {
  reading result;
  char block[4096];
  std::size_t got = 0;
  do {
    fuzz::require(source.read(block, sizeof block, got), "a file read from the disk has no read error");
    fuzz::require(got <= sizeof block, "a read stays in its room");
    result.text.append(block, got);
    // Compressed text grows by at most this much; stop a bomb early.
  } while (got > 0 && result.text.size() < (64u << 20));
  result.damage = source.damage();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::machine() + "/drive_c/merged.log";
  fuzz::write_host_file(path, fuzz::text_of(data, size));
  winenv::File file =
      winenv::open_file("C:\\merged.log", winenv::generic_read, winenv::share_read, winenv::disposition::open_existing);
  fuzz::require(file.valid(), "the file opens");
  const auto source = mergelog::open_bytes(std::move(file));
  fuzz::require(source != nullptr, "the first bytes are read");
  const reading first = read_all(*source);
  if (source->decoder_memory() == 0) {
    fuzz::require(first.text == fuzz::text_of(data, size), "a plain file reads as it is");
    return 0;
  }
  if (first.damage) {
    fuzz::require(first.damage->text_bytes == first.text.size(), "damage lies after the text given");
    fuzz::require(first.damage->file_bytes <= size, "damage lies inside the file");
  }
  fuzz::require(source->rewind(), "a file goes back to its start");
  const reading second = read_all(*source);
  fuzz::require(second.text == first.text, "read again, the text is the same");
  fuzz::require(second.damage.has_value() == first.damage.has_value(), "read again, the damage is the same");
  return 0;
}
