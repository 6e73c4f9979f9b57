// The records of a run on their way from the merges to the output.
//
// A merged file gives its records in time order as a rule, so each file is
// one sorted run and the output is the merge of those runs: nothing is
// sorted from scratch. A record smaller than the one before it in its file
// joins a pool of strays instead; the pool is sorted when it is full, and at
// the end, and becomes a run of its own. Runs are held in memory while they
// fit the budget and go to the work file beyond it. The output holds every
// record in ascending byte order, the order `LC_ALL=C sort` gives the work
// file's lines (CR included).
//
// Memory: about half the budget for runs in memory, a quarter for strays,
// and the read and write buffers; the budget bounds the run whatever its
// input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "record.h"
#include "work_file.h"

namespace mergelog {

inline constexpr std::size_t default_memory_budget = 256u * 1024 * 1024;
// Below this the buffers would be smaller than a few records.
inline constexpr std::size_t minimum_memory_budget = 64u * 1024;

// The size of the read and write blocks for a budget.
std::size_t io_block_for(std::size_t budget);

class record_store {
 public:
  record_store(work_file& work, std::size_t budget);
  ~record_store();
  record_store(const record_store&) = delete;
  record_store& operator=(const record_store&) = delete;

  // Where the next record is built (record_room bytes); commit() takes it.
  char* room() { return scratch_[current_].get(); }
  // Takes the record built in room(), CR LF included. False when the work
  // file cannot be written.
  bool commit(std::size_t length);
  // Ends the records of one merged file.
  bool end_file();

  // Diagnosis: every record, in the order added, also goes to `path`.
  bool keep_copy(const std::string& path);

  std::uint64_t records() const { return records_; }
  std::uint64_t bytes() const { return bytes_; }

  // Writes every record in order to the output (created or overwritten).
  // False when the work file cannot be read or written or the output
  // cannot be written; the output is then removed.
  bool write_sorted(const std::string& output);

 private:
  struct range {
    std::uint64_t begin;
    std::uint64_t end;
  };
  bool append(const char* data, std::size_t length);
  bool spill();
  bool flush_buffer();
  bool flush_strays();
  bool close_run();

  work_file& work_;
  std::size_t budget_;
  std::size_t io_block_;
  // Two scratch records: the one being added and the file's one before it.
  std::unique_ptr<char[]> scratch_[2];
  int current_ = 0;
  bool has_last_ = false;        // the file has a record in its run
  std::size_t last_length_ = 0;  // that record's, in scratch_[1 - current_]

  // The records in run order: in memory up to arena_capacity_, then in the
  // work file through buffer_.
  std::unique_ptr<char[]> arena_;
  std::size_t arena_capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
  bool on_disk_ = false;
  std::uint64_t size_ = 0;
  std::uint64_t run_begin_ = 0;
  std::vector<range> runs_;

  // Strays: their bytes and where each one lies.
  std::unique_ptr<char[]> strays_;
  std::size_t strays_capacity_;
  std::size_t strays_used_ = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stray_index_;

  std::uint64_t records_ = 0;
  std::uint64_t bytes_ = 0;
  winenv::File kept_;
  std::string kept_buffer_;
};

}  // namespace mergelog
