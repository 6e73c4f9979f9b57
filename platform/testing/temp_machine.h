// A private machine for one test: a temporary folder holding WINENV_ROOT
// (root/) and a work folder (work/), removed afterwards.
#pragma once

#include <string>
#include <vector>

namespace winenv::testing {

class TempMachine {
 public:
  TempMachine();
  ~TempMachine();
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  const std::string& top() const { return top_; }
  const std::string& root() const { return root_; }
  const std::string& work() const { return work_; }
  // A path in the work folder, host form and Windows form.
  std::string host(const std::string& name) const { return work_ + "/" + name; }
  std::string win(const std::string& name) const;

 private:
  std::string top_;
  std::string root_;
  std::string work_;
};

// Writes and reads whole files through the host, for checking winenv.
void write_host_file(const std::string& path, const std::string& content);
std::string read_host_file(const std::string& path);
// The lines of a file, without their line feeds.
std::vector<std::string> read_host_lines(const std::string& path);

}  // namespace winenv::testing
