// Writes realistic logs for timing nuvixmergelog: eight files of three
// time-stamp formats (application logs with milliseconds and stack traces,
// syslog, web access logs) covering the same hours, so their records
// interleave in time; each file in time order on its own. Also writes the
// date format and merge-target files that read them.
//
//   nuvixmergelog_generate_logs <folder> <total megabytes> [seed] [late]
//
// With "late" one access log record in ten carries a time up to three
// seconds earlier than the one before it, as servers that log a request
// when it ends write them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const levels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"};
const char* const words[] = {"request", "session", "user",   "cache",  "lookup",  "commit", "timeout", "retry",
                             "queue",   "worker",  "socket", "reply",  "storage", "volume", "backup",  "index",
                             "replica", "journal", "flush",  "thread", "pool",    "config", "reload",  "handler"};
const char* const paths[] = {
    "/",      "/index.html", "/api/v1/items",          "/api/v1/users/42", "/static/app.js", "/static/style.css",
    "/login", "/logout",     "/search?q=volume+backup"};

enum class kind { application, syslog, access };

struct log_file {
  std::string name;
  kind type;
  std::FILE* out = nullptr;
  std::uint64_t written = 0;
  long long millisecond = 0;  // since the start of the day
};

std::string sentence(std::mt19937& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += words[random() % (sizeof words / sizeof *words)];
  }
  return text;
}

// One record (possibly several lines) at the file's current time.
std::string record(log_file& file, std::mt19937& random, bool late) {
  long long ms = file.millisecond;
  if (late && file.type == kind::access && random() % 10 == 0)
    ms = std::max(0LL, ms - static_cast<long long>(random() % 3000));
  const int hour = static_cast<int>(ms / 3600000 % 24), minute = static_cast<int>(ms / 60000 % 60);
  const int second = static_cast<int>(ms / 1000 % 60), milli = static_cast<int>(ms % 1000);
  const int day = 6 + static_cast<int>(ms / 86400000);
  char head[160];
  std::string text;
  switch (file.type) {
    case kind::application: {
      std::snprintf(head, sizeof head, "2025/05/%02d %02d:%02d:%02d.%03d %-5s [worker-%u] com.velmora.storage.%s - ",
                    day, hour, minute, second, milli, levels[random() % 6], static_cast<unsigned>(random() % 16),
                    words[random() % 24]);
      text = head + sentence(random, 4 + static_cast<int>(random() % 12)) + "\n";
      if (random() % 40 == 0) {
        text += "java.lang.IllegalStateException: " + sentence(random, 3) + "\n";
        for (int i = static_cast<int>(random() % 6) + 2; i > 0; --i) {
          text += "\tat com.velmora.storage." + std::string(words[random() % 24]) +
                  ".run(Worker.java:" + std::to_string(random() % 900 + 10) + ")\n";
        }
      }
      break;
    }
    case kind::syslog:
      std::snprintf(head, sizeof head, "May %02d %02d:%02d:%02d storagehost %s[%u]: ", day, hour, minute, second,
                    words[random() % 24], static_cast<unsigned>(random() % 30000 + 100));
      text = head + sentence(random, 5 + static_cast<int>(random() % 10)) + "\n";
      break;
    case kind::access:
      std::snprintf(head, sizeof head, "10.%u.%u.%u - - [%02d/%s/2025:%02d:%02d:%02d +0000] \"GET %s HTTP/1.1\" %d %u",
                    static_cast<unsigned>(random() % 256), static_cast<unsigned>(random() % 256),
                    static_cast<unsigned>(random() % 256), day, months[4], hour, minute, second,
                    paths[random() % (sizeof paths / sizeof *paths)], random() % 20 == 0 ? 404 : 200,
                    static_cast<unsigned>(random() % 90000));
      text = std::string(head) + " \"-\" \"Mozilla/5.0 (X11; Linux x86_64)\"\n";
      break;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <folder> <total megabytes> [seed] [late]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::uint64_t total = std::strtoull(argv[2], nullptr, 10) * 1024 * 1024;
  std::mt19937 random(argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 20261216u);
  const bool late = argc > 4 && std::string(argv[4]) == "late";
  std::vector<log_file> files = {{"app1.log", kind::application}, {"app2.log", kind::application},
                                 {"app3.log", kind::application}, {"messages", kind::syslog},
                                 {"daemon.log", kind::syslog},    {"kern.log", kind::syslog},
                                 {"access.log", kind::access},    {"ssl_access.log", kind::access}};
  for (auto& file : files) {
    file.out = std::fopen((folder + "/" + file.name).c_str(), "w");
    if (file.out == nullptr) {
      std::perror(file.name.c_str());
      return 1;
    }
    file.millisecond = static_cast<long long>(random() % 1000);
  }
  // Each file advances its own clock; the mean step is chosen so that the
  // files cover about the same span of time.
  std::uint64_t written = 0;
  while (written < total) {
    for (auto& file : files) {
      const std::string text = record(file, random, late);
      std::fwrite(text.data(), 1, text.size(), file.out);
      written += text.size();
      file.millisecond += static_cast<long long>(random() % 40);
    }
  }
  for (auto& file : files) std::fclose(file.out);
  std::FILE* formats = std::fopen((folder + "/dateformat.conf").c_str(), "w");
  std::fputs("APP=\"YYYY/MM/DD hh:mm:ss\"\nSYSLOG=\"MMM\\sDD hh:mm:ss\",YYYY=2025\nACCESS=\"DD/MMM/YYYY:hh:mm:ss\"\n",
             formats);
  std::fclose(formats);
  std::FILE* targets = std::fopen((folder + "/bench_mergelog.conf").c_str(), "w");
  for (const auto& file : files) {
    const char* line = file.type == kind::application ? ",,APP,P0,100\n"
                       : file.type == kind::syslog    ? ",,SYSLOG,P0,200\n"
                                                      : ",[,ACCESS,P1,300\n";
    std::fprintf(targets, "Z:%s/%s%s", folder.c_str(), file.name.c_str(), line);
  }
  std::fclose(targets);
  return 0;
}
