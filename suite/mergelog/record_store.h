// The records of a run on their way from the merges to the output.
//
// A merged file gives its records in time order as a rule, so each file is
// one sorted run and the output is the merge of those runs: nothing is
// sorted from scratch. Large files are not read at once but left open as
// streams and read while the output is written, so their records never
// pass through the work file; smaller ones (and large ones beyond the
// number of streams) are read at once into runs held in memory while they
// fit and in the work file beyond that. A record smaller than the one
// before it in its file joins a pool of strays instead, sorted and merged
// in its turn. The output holds every record in ascending byte order, the
// order `LC_ALL=C sort` gives the work file's lines (CR included).
//
// Memory stays within the budget whatever the input: a quarter for runs in
// memory, an eighth for each of the two stray pools, for the streams' read
// buffers with their blocks of records read ahead (read_ahead.h) and for
// their look-ahead windows, a quarter for reading runs back from the work
// file (when runs are there, none are in memory). The budget
// is a ceiling, not a reservation: runs in memory and the stray pools grow
// as records come, so a budget larger than the input is never taken whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file_records.h"
#include "read_ahead.h"
#include "record.h"
#include "stray_pool.h"
#include "work_file.h"

namespace mergelog {

inline constexpr std::size_t default_memory_budget = 256u * 1024 * 1024;
// Below this the buffers would be smaller than a few records.
inline constexpr std::size_t minimum_memory_budget = 256u * 1024;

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
  void end_file();

  // Takes a large file to be read while the output is written; false when
  // it is better read at once (too small, or streams are all taken, or its
  // decoder's memory does not fit beside the other streams').
  bool wants_stream(std::uint64_t size, std::size_t decoder_memory = 0) const;
  // The read buffer of a stream.
  std::size_t stream_block() const;
  void add_stream(std::unique_ptr<file_records> records);

  // The streams whose compressed text ended at damage, known once write_sorted() read them.
  struct damaged_file {
    std::string path;
    damage_point where;
  };
  const std::vector<damaged_file>& damaged() const { return damaged_; }

  // Records taken so far: by commit(), and read from the streams.
  std::uint64_t records() const { return records_ + streamed_; }

  // Diagnosis: every record, in the order added, also goes to `path`.
  bool keep_copy(const std::string& path);

  // Writes every record in order to `output`, a new file. False when a file
  // cannot be read, the work file cannot be read or written, the output
  // cannot be written, or the run was interrupted. `nothing` is set when
  // there was no record at all: the output is then not made.
  bool write_sorted(work_file& output, bool& nothing);

 private:
  std::size_t stream_share() const;
  std::size_t stream_buffers() const;
  read_ahead_sizes lane_sizes() const;
  bool merge_sources(work_file& output, const std::vector<line_source*>& sources, bool& nothing);
  bool append(const char* data, std::size_t length);
  bool reserve_arena(std::size_t needed);
  bool spill();
  bool flush_buffer();
  bool flush_strays();
  void close_run();
  bool read_streams_at_once();
  bool combine_runs();
  bool merge_into(work_file& output, const std::vector<line_source*>& extra, bool& overflow, bool& nothing);
  bool merge_late_strays(work_file& output);
  void keep(const char* record, std::size_t length);
  void keep_flush();
  void note_damage();

  work_file& work_;
  std::size_t budget_;
  std::size_t io_block_;
  // Two scratch records: the one being added and the file's one before it.
  std::unique_ptr<char[]> scratch_[2];
  int current_ = 0;
  bool has_last_ = false;        // the file has a record in its run
  std::size_t last_length_ = 0;  // that record's, in scratch_[1 - current_]

  // The records in run order: in memory up to arena_capacity_ (what is
  // allocated of it growing with them), then in the work file through buffer_.
  std::unique_ptr<char[]> arena_;
  std::size_t arena_allocated_ = 0;
  std::size_t arena_capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
  bool on_disk_ = false;
  std::uint64_t size_ = 0;
  std::uint64_t run_begin_ = 0;
  std::vector<run_range> runs_;
  stray_pool strays_;       // of the files read at once
  stray_pool late_strays_;  // of the streams

  std::vector<std::unique_ptr<file_records>> streams_;
  std::size_t stream_memory_ = 0;  // the streams' buffers and decoders
  std::vector<damaged_file> damaged_;

  std::uint64_t records_ = 0;
  std::uint64_t streamed_ = 0;
  winenv::File kept_;
  std::string kept_buffer_;
};

}  // namespace mergelog
