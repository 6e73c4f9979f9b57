// The sandbox copies the staged installation (cmake --install into the build
// tree, done once by a CTest fixture) by hard links for programs and
// libraries, and by copies for everything else, so a test that edits an
// installed file never changes the stage.
#include "sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace harness {
namespace fs = std::filesystem;

namespace {

// Rebuilds the tree of `from` under `to`, which need not exist yet. The iterator names a folder
// before it enters it, so a file's parent folder is already made when the file's turn comes.
void copy_stage(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / fs::relative(entry.path(), from);
    if (entry.is_directory()) {
      fs::create_directories(target);
      continue;
    }
    const auto perms = entry.status().permissions();
    const bool executable = (perms & fs::perms::owner_exec) != fs::perms::none;
    const bool library = entry.path().extension() == ".dll" || entry.path().extension() == ".so";
    if (executable || library) {
      // A hard link cannot cross file systems. When /tmp and the build tree lie on different ones,
      // `ec` is set instead of an exception thrown, and the file is copied below.
      std::error_code ec;
      fs::create_hard_link(entry.path(), target, ec);
      if (!ec) continue;
    }
    fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
  }
}

// Names are compared up to the first '='. An inherited "A=1" is dropped when `extra` holds "A=2",
// and then all of `extra` is appended in its own order, including names it repeats.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& item : extra) replaced = replaced || item.substr(0, item.find('=')) == name;
    if (!replaced) merged.push_back(text);
  }
  merged.insert(merged.end(), extra.begin(), extra.end());
  return merged;
}

// The argument and environment vectors of a program to start; the texts
// live in the struct.
struct exec_vectors {
  std::vector<std::string> texts;
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;
  exec_vectors(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& extra)
      : environment(merged_environment(extra)) {
    texts.push_back(program);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    // Pointers are taken only once `texts` is full, because another push_back could move the
    // strings and leave argv pointing at freed memory. The same holds for `environment` and envp.
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    for (auto& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
  }
};

// Collects both streams until each reaches its end. They are polled together because a program
// that fills one pipe while only the other is being read would block forever.
void drain(int out_fd, int err_fd, run_result& result) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[8192];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // Tests for any event, not just POLLIN: a closed pipe can report POLLHUP alone, and only the
      // read that returns 0 then ends that stream.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // poll skips negative descriptors, so a finished stream stays in the array without waking
        // the loop again.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

Sandbox::Sandbox() {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char pattern[] = "/tmp/suite-sandbox-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  // mkdtemp makes the folder with mode 0700. The chmod lets the unprivileged user reach what lies
  // inside.
  top_ = pattern;
  ::chmod(top_.c_str(), 0755);
  prefix_ = top_ + "/prefix";
  root_ = top_ + "/root";
  work_ = top_ + "/work";
  copy_stage(SUITE_STAGE_DIR, prefix_);
  fs::create_directories(root_);
  fs::create_directories(work_);
}

Sandbox::~Sandbox() {
  if (std::getenv("SUITE_KEEP_SANDBOX") != nullptr) return;
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  fs::remove_all(top_, ec);
}

// An existing file is truncated in place. A hard-linked program or library must therefore be
// removed before it is written here, or the stage's file changes with it.
std::string Sandbox::write_file(const std::string& path, const std::string& content) const {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

run_result Sandbox::run(const std::string& program, const std::vector<std::string>& arguments,
                        const run_options& options) const {
  // Works on a copy, so the caller's options stay as they were and can be used for another run.
  run_options local = options;
  local.environment.insert(local.environment.begin(), "WINENV_ROOT=" + root_);
  if (local.directory.empty()) local.directory = work_;
  return run_program(program.front() == '/' ? program : prefix_ + "/" + program, arguments, local);
}

run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const run_options& options) {
  // Built before the fork, so that the child has nothing to allocate and makes only system calls
  // until execve.
  exec_vectors vectors(program, arguments, options.environment);
  const std::string& directory = options.directory;

  int in_pipe[2];
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec drops the original pipe ends at execve, while the dup2 copies on 0, 1 and 2 stay
  // open. Without it the program would hold the write end of its own input and never see that
  // input end.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // The uid goes last: once it is given up, the process may no longer change its groups or gid.
    // Status 126 means the setup before execve failed, 127 that execve itself did.
    if (options.as_unprivileged_user &&
        (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged_id) != 0 || ::setuid(unprivileged_id) != 0)) {
      ::_exit(126);
    }
    // Comes after the change of user, so access to the folder is checked for the user the program
    // runs as.
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), vectors.argv.data(), vectors.envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // Input is small in tests; write it whole, then close so the program sees its end.
  if (!options.input.empty()) {
    ssize_t ignored = ::write(in_pipe[1], options.input.data(), options.input.size());
    (void)ignored;
  }
  ::close(in_pipe[1]);
  run_result result;
  // Reads to the end before waitpid, since a program stuck on a full pipe would never exit.
  drain(out_pipe[0], err_pipe[0], result);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An exit with 3 gives 3; an end by SIGTERM (15) gives 128 + 15 = 143.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

Background::Background(const std::string& program, const std::vector<std::string>& arguments,
                       const run_options& options, const std::string& output_file)
    : output_file_(output_file) {
  exec_vectors vectors(program, arguments, options.environment);
  // Both streams share this one open file and its offset, so neither overwrites the other.
  // Truncation keeps wait_for_output from finding text of an earlier run.
  const int out = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const std::string input_file = options.input.empty() ? "/dev/null" : output_file + ".input";
  if (!options.input.empty()) {
    // The temporary stream is closed at the end of this statement, so the input is complete on
    // disk before the child opens it.
    std::ofstream(input_file, std::ios::binary) << options.input;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
    // Opened before chdir, so that a relative path still means the folder the parent wrote it in.
    const int input = ::open(input_file.c_str(), O_RDONLY);
    ::dup2(input, 0);
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), vectors.argv.data(), vectors.envp.data());
    ::_exit(127);
  }
  ::close(out);
}

Background::~Background() {
  // stop() sets pid_ to -1, so a program already stopped by hand is not signalled again.
  if (pid_ > 0) stop();
}

// Looks 20 times a second, so 10 seconds make 200 tries. The whole file is read afresh each time,
// which also finds a text that arrived in several writes.
bool Background::wait_for_output(const std::string& text, int seconds) const {
  for (int i = 0; i < seconds * 20; ++i) {
    if (read_file(output_file_).find(text) != std::string::npos) return true;
    ::usleep(50000);
  }
  return false;
}

int Background::stop(int signal_number) {
  // The guard also keeps -1 from reaching kill, where it would address every process this one may
  // signal.
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal_number);
  int status = 0;
  // 100 tries of 50 ms give the program five seconds before SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // Once reaped, the number may be given to another process, so it must not be kept.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::usleep(50000);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return 128 + SIGKILL;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace harness
