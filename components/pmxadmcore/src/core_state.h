// What the core keeps for the life of the process, across generations: the
// version text, the generation number and counters the status page shows,
// the listener index, the -k request and the pid file.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "winenv/descriptor.h"

struct pmx_settings;

namespace pmxadm {

struct listener {
  std::string key;  // "host|port"
  winenv::Descriptor fd;
};

struct core_state {
  std::string version = "PmxAdmCore/1.0";
  int generation = -1;                // the running generation, from 0
  std::int64_t started_microseconds;  // when the process started serving
  std::int64_t generation_started_microseconds = 0;
  std::atomic<std::uint64_t> requests{0};
  std::atomic<std::uint64_t> body_bytes{0};
  // Of every generation still serving (see connection_counts.h for each
  // generation's own).
  std::atomic<int> in_flight{0};         // requests begun and not ended
  std::atomic<int> open_connections{0};  // accepted and not closed
  // Of those, the ones whose first request's head is not whole yet: the
  // others count against MaxClients.
  std::atomic<int> heading_connections{0};

  std::vector<listener> listeners;  // the listener index: sockets of the running generation
  std::vector<listener> carried;    // sockets kept for the next generation

  const pmx_settings* settings = nullptr;  // of the last configuration pass
  std::string config_file;                 // the file that pass read

  std::string signal;           // the -k word, empty when none
  std::string service_name;     // -n
  winenv::Descriptor ready_fd;  // -k start: the pipe the starting command waits on

  std::string pid_file;              // host path of the pid file this process holds
  winenv::Descriptor pid_fd;         // locked; closed only when the process ends
  bool pid_file_registered = false;  // its removal at the end is arranged
};

core_state& core();

std::int64_t now_microseconds();

}  // namespace pmxadm
