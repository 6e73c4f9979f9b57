/*
 * Gives a test its own folder tree under /tmp and plain host access to files in it. The
 * constructor exports the tree's root as WINENV_ROOT, which is set for the whole process, so the
 * machine built last decides it. The file helpers bypass winenv, so a test can check its results
 * independently.
 */
#include "temp_machine.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "winenv/path.h"

namespace winenv::testing {

TempMachine::TempMachine() {
  // mkdtemp replaces the X's in place, so this must be a writable array.
  char pattern[] = "/tmp/winenv-test-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  top_ = pattern;
  ::chmod(top_.c_str(), 0755);
  root_ = top_ + "/root";
  work_ = top_ + "/work";
  std::filesystem::create_directories(root_);
  std::filesystem::create_directories(work_);
  ::chmod(work_.c_str(), 0777);
  ::setenv("WINENV_ROOT", root_.c_str(), 1);
}

TempMachine::~TempMachine() {
  // With an error code, a failed removal is not thrown out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(top_, ec);
}

std::string TempMachine::win(const std::string& name) const { return to_windows_path(host(name)); }

void write_host_file(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string read_host_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace winenv::testing

namespace winenv::testing {

std::vector<std::string> read_host_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace winenv::testing
