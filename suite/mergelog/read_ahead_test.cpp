// Files read while the output is written: their records are made on a
// worker thread, come out in the same order as a sort of all of them gives,
// and a file that fails to read (or a worker out of memory) ends the merge
// as a failure with the worker stopped.
#include "read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "record_store.h"
#include "temp_machine.h"
#include "work_file.h"

namespace mergelog {
namespace {

// A log in memory, handed out a few bytes at a time; remembers the threads
// that read it, and fails (or runs out of memory) after `fail_after` bytes.
class memory_bytes : public byte_source {
 public:
  enum class failure { none, read_error, out_of_memory };
  memory_bytes(std::string text, std::set<std::thread::id>& readers, std::mutex& lock, failure fails = failure::none,
               std::size_t fail_after = 0)
      : text_(std::move(text)), readers_(readers), lock_(lock), fails_(fails), fail_after_(fail_after) {}
  bool read(char* into, std::size_t room, std::size_t& got) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      readers_.insert(std::this_thread::get_id());
    }
    if (fails_ != failure::none && at_ >= fail_after_) {
      if (fails_ == failure::out_of_memory) throw std::bad_alloc();
      return false;
    }
    got = std::min({room, text_.size() - at_, std::size_t{997}});
    std::copy_n(text_.data() + at_, got, into);
    at_ += got;
    return true;
  }
  bool rewind() override {
    at_ = 0;
    return true;
  }

 private:
  std::string text_;
  std::set<std::thread::id>& readers_;
  std::mutex& lock_;
  failure fails_;
  std::size_t fail_after_;
  std::size_t at_ = 0;
};

// A log of `lines` lines a second apart from `first` seconds on, every
// seventh one late by two seconds, every fifth continued by a line without
// time stamp, some lines long.
std::string a_log(int first, int lines, int width) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const int second = first + i - (i % 7 == 3 ? 2 : 0);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2025/05/06 %02d:%02d:%02d ", second / 3600 % 24, second / 60 % 60, second % 60);
    text += stamp + std::string(static_cast<std::size_t>(i % 11 == 0 ? width : 20), static_cast<char>('a' + i % 26));
    text += "\n";
    if (i % 5 == 0) text += "\tat continued.line(" + std::to_string(i) + ")\r\n";
  }
  return text;
}

struct merged {
  bool ok = false;
  std::string output;
  std::set<std::thread::id> readers;
};

// Merges the logs as streams with the smallest budget that takes them all
// as streams; `fail` applies to the second log.
merged merge_streams(const std::vector<std::string>& logs, std::size_t budget,
                     memory_bytes::failure fail = memory_bytes::failure::none, std::size_t fail_after = 0) {
  winenv::testing::TempMachine machine;
  merge_target target;
  target.stored_format = "YYYY/MM/DD hh:mm:ss";
  target.where = {'P', 0};
  const time_range range{earliest_start, latest_end};
  work_file work(machine.win("out.txt"));
  work_file result(machine.win("out.txt"), work_file::use::output);
  record_store store(work, budget);
  merged outcome;
  std::mutex lock;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    EXPECT_TRUE(store.wants_stream(logs[i].size())) << i;
    auto bytes = std::make_unique<memory_bytes>(logs[i], outcome.readers, lock,
                                                i == 1 ? fail : memory_bytes::failure::none, fail_after);
    store.add_stream(std::make_unique<file_records>(std::move(bytes), target, "log" + std::to_string(i), range, 2025,
                                                    store.stream_block()));
  }
  bool nothing = true;
  outcome.ok = store.write_sorted(result, nothing);
  if (outcome.ok) {
    EXPECT_FALSE(nothing);
    EXPECT_TRUE(result.replace(machine.win("out.txt")));
    outcome.output = winenv::testing::read_host_file(machine.host("out.txt"));
  }
  result.remove();
  work.remove();
  return outcome;
}

// Every record of the logs, read one file at a time on this thread, sorted.
std::string sorted_records(const std::vector<std::string>& logs) {
  merge_target target;
  target.stored_format = "YYYY/MM/DD hh:mm:ss";
  target.where = {'P', 0};
  const time_range range{earliest_start, latest_end};
  std::set<std::thread::id> readers;
  std::mutex lock;
  std::vector<std::string> records;
  std::string room(record_room, '\0');
  for (std::size_t i = 0; i < logs.size(); ++i) {
    file_records file(std::make_unique<memory_bytes>(logs[i], readers, lock), target, "log" + std::to_string(i), range,
                      2025, 4096);
    bool error = false;
    while (const std::size_t length = file.next(room.data(), error)) records.emplace_back(room.data(), length);
    EXPECT_FALSE(error);
  }
  std::sort(records.begin(), records.end());
  std::string text;
  for (const auto& record : records) text += record;
  return text;
}

TEST(ReadAheadTest, StreamsAreReadOnAWorkerThreadAndMergedInOrder) {
  const struct {
    const char* what;
    std::size_t budget;
    std::vector<std::string> logs;
  } cases[] = {
      {"smallest budget, one long stream", minimum_memory_budget, {a_log(0, 4000, 3000)}},
      {"two streams with long lines", 512u * 1024, {a_log(0, 3000, 8000), a_log(1, 3000, 100)}},
      {"many streams, many blocks",
       64u << 20,
       {a_log(0, 9000, 60), a_log(3, 9000, 60), a_log(5, 6000, 200), a_log(0, 8000, 30)}},
  };
  for (const auto& one : cases) {
    const merged result = merge_streams(one.logs, one.budget);
    ASSERT_TRUE(result.ok) << one.what;
    EXPECT_EQ(result.output, sorted_records(one.logs)) << one.what;
    EXPECT_FALSE(result.readers.empty()) << one.what;
    EXPECT_EQ(result.readers.count(std::this_thread::get_id()), 0u) << one.what;
  }
}

TEST(ReadAheadTest, AFileThatFailsEndsTheMergeAsAFailure) {
  const std::vector<std::string> logs = {a_log(0, 6000, 40), a_log(1, 6000, 40), a_log(2, 6000, 40)};
  const struct {
    memory_bytes::failure fail;
    std::size_t after;
  } cases[] = {
      {memory_bytes::failure::read_error, 0},
      {memory_bytes::failure::read_error, 150000},
      {memory_bytes::failure::out_of_memory, 0},
      {memory_bytes::failure::out_of_memory, 150000},
  };
  for (const auto& one : cases) {
    if (one.fail == memory_bytes::failure::out_of_memory) {
      EXPECT_THROW(merge_streams(logs, 8u << 20, one.fail, one.after), std::bad_alloc) << one.after;
    } else {
      EXPECT_FALSE(merge_streams(logs, 8u << 20, one.fail, one.after).ok) << one.after;
    }
  }
}

}  // namespace
}  // namespace mergelog
