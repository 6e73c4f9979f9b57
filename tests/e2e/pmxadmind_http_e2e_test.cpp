// pmxadmind's answers to requests as an attacker or an odd client sends
// them, over a raw socket: access rules under every spelling of a path,
// requests whose end is ambiguous, targets in absolute form, conditional
// fields, and what the access log records of refusals and of answers the
// client cut short.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "raw_http_client.h"
#include "sandbox.h"

namespace {

namespace fs = std::filesystem;
using harness::http_answer;
using harness::http_client;

const std::string program = "webserver/admin/bin/pmxadmind";

// The test files' modification time: Sun, 06 Nov 1994 08:49:37 GMT.
const fs::file_time_type fixed_time =
    std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{784111777}});

std::string get(const std::string& target, const std::string& extra = "", const char* method = "GET") {
  return std::string(method) + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extra + "\r\n";
}

// Calls free_port with no descriptor left: exits 0 when it throws.
[[noreturn]] void free_port_without_descriptors() {
  const rlimit no_descriptors{0, 0};
  if (::setrlimit(RLIMIT_NOFILE, &no_descriptors) != 0) std::_Exit(2);
  try {
    harness::free_port();
  } catch (const std::system_error&) {
    std::_Exit(0);
  }
  std::_Exit(1);
}

// free_port throws when the system gives no socket, rather than return port 0
// for a server to be configured with.
TEST(FreePortTest, ThrowsWhenTheSystemGivesNoSocket) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers probe memory through a pipe of their own: with no
  // descriptor left they report the exception object itself as invalid.
  GTEST_SKIP() << "a sanitized process cannot run without descriptors";
#endif
  EXPECT_EXIT(free_port_without_descriptors(), ::testing::ExitedWithCode(0), "");
}

class AdminHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = sandbox.prefix() + "/webserver";
    port = harness::free_port();
    conf = sandbox.write_file(root + "/conf/http.conf",
                              "Listen 127.0.0.1:" + std::to_string(port) +
                                  "\n"
                                  "DocumentRoot admin/htdocs\n"
                                  "PidFile logs/http.pid\n"
                                  "ErrorLog logs/http_error.log\n"
                                  "CustomLog logs/http_access.log \"%h \\\"%r\\\" %>s %b %X \\\"%{User-Agent}i\\\"\"\n"
                                  "LimitRequestBody 100\n"
                                  "<Location /private>\n"
                                  "    Require all denied\n"
                                  "</Location>\n"
                                  "<Directory admin/htdocs/closed>\n"
                                  "    Require all denied\n"
                                  "</Directory>\n");
    docs = root + "/admin/htdocs";
    big = std::string(1 << 20, 'b');
    for (const auto& [name, content] :
         std::vector<std::pair<std::string, std::string>>{{"private/secret.txt", "secret\n"},
                                                          {"closed/inner.txt", "inner\n"},
                                                          {"files/note.txt", "note\n"},
                                                          {"files/big.bin", big}}) {
      sandbox.write_file(docs + "/" + name, content);
      fs::last_write_time(docs + "/" + name, fixed_time);
    }
    access_log = root + "/logs/http_access.log";
  }

  // Starts the server in the foreground; false when it does not serve.
  bool start() {
    harness::run_options options;
    options.environment = {"WINENV_ROOT=" + sandbox.root()};
    server = std::make_unique<harness::Background>(sandbox.prefix() + "/" + program,
                                                   std::vector<std::string>{"-d", root, "-f", "conf/http.conf"},
                                                   options, sandbox.work() + "/server.out");
    for (int i = 0; i < 100; ++i) {
      http_client c(port);
      if (c.ask(get("/files/note.txt")).status == 200) return true;
      ::usleep(50000);
    }
    return false;
  }

  // Waits (up to ten seconds) until the access log holds `text`.
  bool logged(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (harness::read_file(access_log).find(text) != std::string::npos) return true;
      ::usleep(50000);
    }
    return false;
  }

  harness::Sandbox sandbox;
  std::unique_ptr<harness::Background> server;
  std::string root, conf, docs, big, access_log;
  unsigned port = 0;
};

TEST_F(AdminHttpTest, AccessRulesHoldForEverySpellingOfAPath) {
  ASSERT_TRUE(start()) << harness::read_file(sandbox.work() + "/server.out");
  struct row {
    std::string target;
    int status;
  };
  const row rows[] = {
      {"/private/secret.txt", 403},
      {"//private/secret.txt", 403},
      {"/private//secret.txt", 403},
      {"/./private/secret.txt", 403},
      {"/files/../private/secret.txt", 403},
      {"/x/../private/secret.txt", 403},
      {"/%70rivate/secret.txt", 403},
      {"/%70%72%69%76%61%74%65/secret.txt", 403},
      {"/private/./secret.txt", 403},
      {"/private/", 403},
      {"/closed/inner.txt", 403},
      {"//closed/./inner.txt", 403},
      {"/%63losed/inner.txt", 403},
      {"http://localhost/private/secret.txt", 403},
      {"http://localhost//%70rivate/secret.txt", 403},
      {"HTTP://LOCALHOST/closed/inner.txt", 403},
      {"/privateer.txt", 404},  // a rule covers its path and what lies below, no more
      {"/files/note.txt", 200},
      {"//files/./note.txt", 200},
      {"/%66iles/note.txt", 200},
      {"http://localhost/files/note.txt", 200},
      {"https://elsewhere:8080/files/../files/note.txt", 200},
      {"http://localhost", 200},  // "/", the installed start page
      {"http://localhost/../files/note.txt", 400},
      {"ftp://localhost/files/note.txt", 400},
  };
  for (const auto& r : rows) {
    http_client c(port);
    const http_answer a = c.ask(get(r.target));
    EXPECT_EQ(a.status, r.status) << r.target;
    if (r.status == 200 && r.target.find("note") != std::string::npos) {
      EXPECT_EQ(a.body, "note\n") << r.target;
    }
  }
  EXPECT_TRUE(logged("\"GET http://localhost/files/note.txt HTTP/1.1\" 200 5 "));
}

TEST_F(AdminHttpTest, ALocationThatCanNeverMatchIsAConfigurationError) {
  const std::string file = root + "/conf/http.conf";
  sandbox.write_file(file, "Listen 127.0.0.1:" + std::to_string(port) +
                               "\nDocumentRoot admin/htdocs\nPidFile logs/http.pid\n"
                               "<Location private>\nRequire all denied\n</Location>\n");
  const std::string error =
      "Syntax error on line 4 of " + file + ":\n<Location> takes a URL path that begins with '/', not \"private\"\n";
  for (const char* mode : {"-t", "start"}) {
    std::vector<std::string> arguments{"-d", root, "-f", "conf/http.conf"};
    if (std::string(mode) == "-t") {
      arguments.push_back("-t");
    } else {
      arguments.insert(arguments.end(), {"-k", "start"});
    }
    const harness::run_result result = sandbox.run(program, arguments);
    EXPECT_EQ(result.status, 1) << mode;
    EXPECT_NE(result.err.find(error), std::string::npos) << mode << ": " << result.err;
  }
  http_client c(port);
  EXPECT_EQ(c.ask(get("/files/note.txt")).status, 0);  // nothing serves
}

TEST_F(AdminHttpTest, AmbiguousFramingIsRefusedAndNothingBehindItIsServed) {
  ASSERT_TRUE(start()) << harness::read_file(sandbox.work() + "/server.out");
  // Each request is followed by a second one that must never be answered.
  const std::string smuggled = get("/files/note.txt");
  struct row {
    std::string head;  // after the request line
    std::string body;
    int status;
  };
  const std::string chunked = "Host: x\r\nTransfer-Encoding: chunked\r\n";
  const row rows[] = {
      {"Host: x\r\nContent-Length: 5\r\nContent-Length: 6\r\n", "hello!", 400},
      {"Host: x\r\nContent-Length: 5, 6\r\n", "hello!", 400},
      {"Host: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n", 400},
      {"Host: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n", "0\r\n\r\n", 400},
      {"Host: x\r\nContent-Length : 5\r\n", "hello", 400},
      {"Host: x\r\nContent-Length\t: 5\r\n", "hello", 400},
      {"", "", 400},  // HTTP/1.1 without Host
      {"Host: x\r\nHost: y\r\n", "", 400},
      {"Host: x\r\nTransfer-Encoding: gzip\r\n", "abc", 501},
      {"Host: x\r\nTransfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n", 501},
      {chunked, "65\r\n" + std::string(101, 'a') + "\r\n0\r\n\r\n", 413},
      {chunked, "40\r\n" + std::string(64, 'a') + "\r\n40\r\n" + std::string(64, 'a') + "\r\n0\r\n\r\n", 413},
      {"Host: x\r\nContent-Length: 101\r\n", std::string(101, 'a'), 413},
  };
  for (const auto& r : rows) {
    http_client c(port);
    ASSERT_TRUE(c.send("GET /files/note.txt HTTP/1.1\r\n" + r.head + "\r\n" + r.body + smuggled));
    EXPECT_EQ(c.read_answer().status, r.status) << r.head;
    // The library's own refusal of a bad Content-Length repeats its head;
    // whatever follows, no answer to the second request is in it.
    std::string rest;
    EXPECT_TRUE(c.read_to_close(rest)) << r.head;
    EXPECT_EQ(rest.find("note"), std::string::npos) << r.head << rest;
    EXPECT_EQ(rest.find(" 200 "), std::string::npos) << r.head << rest;
  }
  // Plain framing: both requests are answered on the one connection.
  for (const std::string& framing : {std::string("Content-Length: 5\r\n\r\nhello"),
                                     std::string("Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")}) {
    http_client c(port);
    ASSERT_TRUE(c.send("GET /files/note.txt HTTP/1.1\r\nHost: x\r\n" + framing + smuggled));
    EXPECT_EQ(c.read_answer().body, "note\n") << framing;
    EXPECT_EQ(c.read_answer().body, "note\n") << framing;
  }
}

TEST_F(AdminHttpTest, ConditionalFieldsAreWeighedAsHttpOrdersThem) {
  ASSERT_TRUE(start()) << harness::read_file(sandbox.work() + "/server.out");
  const std::string modified = "Sun, 06 Nov 1994 08:49:37 GMT";
  const std::string earlier = "Sun, 06 Nov 1994 08:49:36 GMT";
  struct row {
    std::string fields;
    int status;
    std::string content_length;  // of the answer
  };
  const row rows[] = {
      {"If-Modified-Since: " + modified + "\r\n", 304, "1048576"},
      {"If-Modified-Since: Sunday, 06-Nov-94 08:49:37 GMT\r\n", 304, "1048576"},
      {"If-Modified-Since: Sun Nov  6 08:49:37 1994\r\n", 304, "1048576"},
      {"If-Modified-Since: " + earlier + "\r\n", 200, "1048576"},
      {"If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n", 200, "1048576"},
      {"If-None-Match: \"v1\"\r\nIf-Modified-Since: " + modified + "\r\n", 200, "1048576"},
      {"If-None-Match: *\r\n", 304, "1048576"},
      {"If-Unmodified-Since: " + earlier + "\r\n", 412, ""},
      {"If-Unmodified-Since: " + modified + "\r\n", 200, "1048576"},
      {"Range: bytes=0-9\r\nIf-Range: " + modified + "\r\n", 206, "10"},
      {"Range: bytes=0-9\r\nIf-Range: " + earlier + "\r\n", 200, "1048576"},
      {"Range: bytes=0-9\r\nIf-Range: \"v1\"\r\n", 200, "1048576"},
  };
  http_client c(port);  // one connection: every answer leaves it usable
  for (const auto& r : rows) {
    http_answer a = c.ask(get("/files/big.bin", r.fields));
    EXPECT_EQ(a.status, r.status) << r.fields;
    if (!r.content_length.empty()) {
      EXPECT_EQ(a.headers["content-length"], r.content_length) << r.fields;
    }
    if (r.status == 200) {
      EXPECT_EQ(a.body.size(), big.size()) << r.fields;
    }
  }
  EXPECT_EQ(c.ask(get("/files/note.txt")).body, "note\n");
}

TEST_F(AdminHttpTest, RefusalsAndAnswersCutShortAreLoggedAsTheyWere) {
  ASSERT_TRUE(start()) << harness::read_file(sandbox.work() + "/server.out");
  struct row {
    std::string request;
    int status;
  };
  const row rows[] = {
      {"GET /files/note.txt HTTP/1.1\r\nHost: x\r\nNo colon here\r\n\r\n", 400},
      {get("/" + std::string(40000, 'a')), 414},
      {get("/files/note.txt", "X-Long: " + std::string(40000, 'a') + "\r\n"), 431},
      {"GET /files/note.txt HTTP/2.0\r\nHost: x\r\n\r\n", 505},
  };
  for (const auto& r : rows) {
    http_client c(port);
    EXPECT_EQ(c.ask(r.request).status, r.status) << r.status;
    EXPECT_TRUE(c.closed_by_server()) << r.status;
    EXPECT_TRUE(logged("127.0.0.1 \"-\" " + std::to_string(r.status) + " - - ")) << r.status;
  }

  // Bytes from 0x80 up reach the log escaped.
  http_client odd(port);
  EXPECT_EQ(odd.ask(get("/caf\xc3\xa9", "User-Agent: \xff\r\n")).status, 404);
  EXPECT_TRUE(logged("\"GET /caf\\xc3\\xa9 HTTP/1.1\" 404 "));
  EXPECT_TRUE(logged(" \"\\xff\"\n"));

  // A client that reads a little of a large file and gives up: the answer
  // is logged as cut short (X) with what reached the client, and the status
  // page counts no more. The file is larger than the socket buffers the
  // server may write it into.
  const std::string huge(std::size_t{32} << 20, 'h');
  sandbox.write_file(docs + "/files/huge.bin", huge);
  {
    http_client quitter(port, 4096);
    ASSERT_TRUE(quitter.send(get("/files/huge.bin")));
    std::size_t read = 0;
    while (read < 16384) {
      const std::size_t got = quitter.read_some(65536);
      ASSERT_GT(got, 0u);
      read += got;
    }
    quitter.abort();
  }
  const std::string line = "\"GET /files/huge.bin HTTP/1.1\" 200 ";
  ASSERT_TRUE(logged(line)) << harness::read_file(access_log);
  const std::string log = harness::read_file(access_log);
  const auto at = log.find(line) + line.size();
  const std::string rest = log.substr(at, log.find('\n', at) - at);
  const unsigned long long bytes = std::stoull(rest);
  EXPECT_GT(bytes, 0u) << rest;
  EXPECT_LT(bytes, huge.size() / 2) << rest;
  EXPECT_EQ(rest.substr(rest.find(' ') + 1, 1), "X") << rest;
  http_client status(port);
  const std::string page = status.ask(get("/server-status?auto")).body;
  const auto kbytes = page.find("Total kBytes: ");
  ASSERT_NE(kbytes, std::string::npos) << page;
  EXPECT_LT(std::stoul(page.substr(kbytes + 14)), huge.size() / 2 / 1024) << page;
}

}  // namespace
