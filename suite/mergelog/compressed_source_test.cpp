// Compressed logs read as their text: gzip, xz and zstd files made by the
// system's own tools, whole, concatenated, empty, damaged and cut short.
// A file's text ends at damage with the place remembered, never silently.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <random>

#include "byte_source.h"
#include "decoder.h"
#include "temp_machine.h"

namespace mergelog {
namespace {

using winenv::testing::read_host_file;
using winenv::testing::TempMachine;
using winenv::testing::write_host_file;

struct tool {
  const char* name;
  const char* command;  // compresses standard input to standard output
};

// Named by its tool in test names (not by its bytes).
void PrintTo(const tool& format, std::ostream* out) { *out << format.name; }

const tool tools[] = {{"gzip", "gzip -n -c"}, {"xz", "xz -c"}, {"zstd", "zstd -q -c"}};

// Log lines that do not compress to nothing: a few hundred KiB of text.
std::string log_text(int lines, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += "2025/05/06 10:" + std::to_string(10 + i / 60 % 50) + ":" + std::to_string(10 + i % 50) + " event " +
            std::to_string(random()) + " user " + std::to_string(random() % 1000) + "\n";
  }
  return text;
}

// Everything a source gives, read `block` bytes at a time.
std::string read_all(byte_source& source, std::size_t block) {
  std::string text;
  std::string room(block, '\0');
  std::size_t got = 0;
  do {
    EXPECT_TRUE(source.read(room.data(), room.size(), got));
    text.append(room.data(), got);
  } while (got > 0);
  return text;
}

// A file of the machine holding `bytes`, through open_bytes().
std::unique_ptr<byte_source> source_of(const TempMachine& machine, const std::string& bytes) {
  write_host_file(machine.host("log"), bytes);
  winenv::File file = winenv::open_file(machine.win("log"), winenv::generic_read, winenv::share_read,
                                        winenv::disposition::open_existing);
  EXPECT_TRUE(file);
  return open_bytes(std::move(file));
}

class CompressedSourceTest : public ::testing::TestWithParam<tool> {
 protected:
  // `text` compressed by the tool.
  std::string compressed(const std::string& text) {
    const std::string plain = machine.host("plain.txt");
    const std::string packed = machine.host("packed.bin");
    write_host_file(plain, text);
    const std::string command = std::string(GetParam().command) + " <'" + plain + "' >'" + packed + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return read_host_file(packed);
  }
  struct read_back {
    std::string text;
    std::optional<damage_point> damage;
  };
  // The text of a file holding `bytes`, and where it stopped.
  read_back read(const std::string& bytes) {
    std::unique_ptr<byte_source> source = source_of(machine, bytes);
    EXPECT_TRUE(source);
    read_back result;
    result.text = read_all(*source, 4093);
    result.damage = source->damage();
    EXPECT_GT(source->decoder_memory(), 0u);
    return result;
  }
  TempMachine machine;
};

TEST_P(CompressedSourceTest, IsToldByItsSignature) {
  const std::string packed = compressed("x\n");
  EXPECT_NE(compression_of(packed.substr(0, signature_length)), compression::none);
  EXPECT_EQ(compression_of("2025/05/06 10:00:00 x"), compression::none);
  EXPECT_EQ(compression_of(""), compression::none);
}

TEST_P(CompressedSourceTest, WholeConcatenatedAndEmptyFilesReadAsTheirText) {
  const std::string first = log_text(5000, 1);
  const std::string second = log_text(300, 2);
  const struct {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"whole", compressed(first), first},
      {"concatenated", compressed(first) + compressed(second), first + second},
      {"empty", compressed(""), ""},
      {"empty member between", compressed(second) + compressed("") + compressed(second), second + second},
  };
  for (const auto& c : cases) {
    const read_back got = read(c.bytes);
    EXPECT_TRUE(got.text == c.text) << c.what << ": " << got.text.size() << " bytes for " << c.text.size();
    EXPECT_FALSE(got.damage) << c.what;
  }
}

TEST_P(CompressedSourceTest, ACutShortFileGivesItsTextUpToTheCut) {
  const std::string text = log_text(5000, 3);
  const std::string whole = compressed(text);
  for (const std::size_t kept : {whole.size() / 2, whole.size() - 1, signature_length}) {
    const read_back got = read(whole.substr(0, kept));
    ASSERT_TRUE(got.damage) << kept;
    EXPECT_EQ(got.damage->text_bytes, got.text.size());
    EXPECT_EQ(got.damage->file_bytes, kept);
    EXPECT_LE(got.text.size(), text.size());
    EXPECT_TRUE(text.compare(0, got.text.size(), got.text) == 0) << kept;
    // Only the check at the end is cut: the text is all there.
    if (kept == whole.size() - 1) {
      EXPECT_EQ(got.text.size(), text.size());
    }
  }
}

TEST_P(CompressedSourceTest, ADamagedFileEndsAtTheDamageAndSaysWhere) {
  const std::string text = log_text(5000, 4);
  const std::string whole = compressed(text);
  // Bytes that start no new member after a whole one.
  const read_back trailing = read(whole + "this is no compressed data\n");
  ASSERT_TRUE(trailing.damage);
  EXPECT_TRUE(trailing.text == text);
  EXPECT_EQ(trailing.damage->text_bytes, text.size());
  EXPECT_GE(trailing.damage->file_bytes, whole.size());
  // Bytes changed inside the data: the check sums, if nothing before, see it.
  std::string changed = whole;
  for (std::size_t i = changed.size() / 2; i < changed.size() / 2 + 16; ++i)
    changed[i] = static_cast<char>(~changed[i]);
  const read_back damaged = read(changed);
  ASSERT_TRUE(damaged.damage);
  EXPECT_EQ(damaged.damage->text_bytes, damaged.text.size());
  EXPECT_LE(damaged.damage->file_bytes, changed.size());
}

TEST_P(CompressedSourceTest, ReadsAgainFromTheStartAfterARewind) {
  const std::string text = log_text(2000, 5);
  const std::string whole = compressed(text);
  std::unique_ptr<byte_source> source = source_of(machine, whole.substr(0, whole.size() - 1));
  ASSERT_TRUE(source);
  std::string runs[2];
  for (std::string& run : runs) {
    run = read_all(*source, 1000);
    ASSERT_TRUE(source->damage());
    ASSERT_TRUE(source->rewind());
  }
  EXPECT_GT(runs[0].size(), 0u);
  EXPECT_EQ(runs[0], runs[1]);
}

INSTANTIATE_TEST_SUITE_P(Formats, CompressedSourceTest, ::testing::ValuesIn(tools),
                         [](const ::testing::TestParamInfo<tool>& format) { return std::string(format.param.name); });

// pzstd starts its files with a skippable frame: told and passed over.
TEST(ZstdSourceTest, ASkippableFrameFirstIsPassedOver) {
  TempMachine machine;
  const std::string text = log_text(100, 7);
  write_host_file(machine.host("plain.txt"), text);
  const std::string packed = machine.host("packed.zst");
  ASSERT_EQ(std::system(("zstd -q -c <'" + machine.host("plain.txt") + "' >'" + packed + "'").c_str()), 0);
  const std::string skippable(
      "\x5e\x2a\x4d\x18\x03\x00\x00\x00"
      "abc",
      11);
  std::unique_ptr<byte_source> source = source_of(machine, skippable + read_host_file(packed));
  ASSERT_TRUE(source);
  EXPECT_EQ(read_all(*source, 512), text);
  EXPECT_FALSE(source->damage());
}

// A plain file reads as it is, its first bytes included, whatever its size.
TEST(PlainSourceTest, ReadsAsItIs) {
  TempMachine machine;
  for (const std::string& text : {std::string(), std::string("a"), std::string("\x1f"), log_text(100, 6)}) {
    std::unique_ptr<byte_source> source = source_of(machine, text);
    ASSERT_TRUE(source);
    const std::string read = read_all(*source, 7);
    EXPECT_EQ(read, text);
    EXPECT_FALSE(source->damage());
    EXPECT_EQ(source->decoder_memory(), 0u);
  }
}

}  // namespace
}  // namespace mergelog
