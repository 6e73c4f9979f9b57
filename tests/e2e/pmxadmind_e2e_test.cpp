// pmxadmind on an installed web server: the command line, the configuration
// checks, a running server fetched over loopback by a raw HTTP client,
// restarts that keep serving, stopping, and the service registration.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "raw_http_client.h"
#include "sandbox.h"

namespace {

namespace fs = std::filesystem;
using harness::run_result;
using harness::Sandbox;

// Runs the installed pmxadmind as a separate process and judges it from outside, by its exit
// status, its output, its answers on a loopback port and the files it leaves. The fixture prepares
// a web root, a configuration and a port for each test; admind() runs a command against them, and
// generation() reads the status page to tell whether a server answers and how often it has
// restarted. A server begun with -k start outlives that command, so the PidFile links one command
// to the next, and the test has to stop the server itself.
const std::string program = "webserver/admin/bin/pmxadmind";

// A zombie (nobody reaps orphans in some containers) counts as ended.
bool alive(int pid) {
  // Signal 0 delivers nothing and only asks whether the process can be signalled. A process the
  // test may not signal therefore counts as ended too.
  if (::kill(pid, 0) != 0) return false;
  const std::string stat = harness::read_file("/proc/" + std::to_string(pid) + "/stat");
  // The second field of the stat line is the command name in parentheses, which may itself hold
  // spaces or a ')', so the search runs from the end. In "123 (pmxadmind) Z 1" the state letter
  // stands two characters after the last ')'.
  const auto close = stat.rfind(')');
  // A text without a ')' counts as alive, because kill() has already found the process.
  return close == std::string::npos || stat.substr(close + 2, 1) != "Z";
}

using answer = harness::http_answer;
// One connection to the server; requests are sent as raw bytes. A small
// receive buffer makes a download last as long as the client reads slowly.
using client = harness::http_client;
using harness::free_port;

// The closing CRLF ends the request head, so extra must be made of whole header lines that each
// end in CRLF, such as "Range: bytes=-5\r\n". The target goes out exactly as given, neither
// encoded nor tidied, which lets the tests send "..", "%2e" or an overlong path.
std::string get(const std::string& target, const std::string& extra = "", const char* method = "GET") {
  return std::string(method) + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extra + "\r\n";
}

class AdminServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = sandbox.prefix() + "/webserver";
    // The port is picked before the configuration is written, because the Listen line has to carry
    // it. Clients in the tests use the same number.
    port = free_port();
    // The relative paths are taken from the ServerRoot that admind() passes with -d. Several tests
    // lean on these values: pid_file() repeats the PidFile name, the keep-alive check counts to
    // MaxKeepAliveRequests 4, "Options None" is why link.txt is refused, and Indexes is what lets
    // /files/ answer with a listing.
    conf = sandbox.write_file(root + "/conf/test.conf",
                              "ServerName admin.test\n"
                              "Listen 127.0.0.1:" +
                                  std::to_string(port) +
                                  "\n"
                                  "DocumentRoot admin/htdocs\n"
                                  "PidFile logs/test.pid\n"
                                  "ErrorLog logs/test_error.log\n"
                                  "CustomLog logs/test_access.log common\n"
                                  "Options None\n"
                                  "MaxKeepAliveRequests 4\n"
                                  "<Directory admin/htdocs/files>\n"
                                  "    Options Indexes\n"
                                  "</Directory>\n"
                                  "<Directory admin/htdocs/private>\n"
                                  "    Require all denied\n"
                                  "</Directory>\n");
    docs = root + "/admin/htdocs";
    big = std::string(1 << 20, 'b');
    // Puts a changing letter at every 97th byte, 'a' at 0, 't' at 97 (97 % 26 is 19) and so on, so
    // that a whole download with a block lost or moved differs from the file.
    for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + i % 26);
    sandbox.write_file(docs + "/files/big.bin", big);
    sandbox.write_file(docs + "/files/note.txt", "note\n");
    sandbox.write_file(docs + "/private/secret.html", "secret\n");
    sandbox.write_file(root + "/outside.txt", "outside\n");
    // The link's target exists and is readable, so a refusal of /link.txt comes from the link
    // leading out of the document root and not from a missing file.
    fs::create_symlink(root + "/outside.txt", docs + "/link.txt");
  }

  // Puts the test's root and configuration ahead of the given arguments and waits for the command
  // to end. An empty list asks for a server in the foreground, which returns only if the start is
  // refused; a server meant to run needs "-k start" or harness::Background.
  run_result admind(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-d", root, "-f", "conf/test.conf"});
    return sandbox.run(program, arguments);
  }
  std::string pid_file() const { return root + "/logs/test.pid"; }
  // Asks for the status page on a fresh connection and reads the number behind the 12 characters
  // of "Generation: ", so "Generation: 2\n" gives 2. Without that label in the answer, as when
  // nothing listens, the result is -1. The call needs a connection of its own, so it would have to
  // wait while a MaxClients limit is used up.
  int generation() {
    client c(port);
    const answer a = c.ask(get("/server-status?auto"));
    const auto at = a.body.find("Generation: ");
    return at == std::string::npos ? -1 : std::atoi(a.body.c_str() + at + 12);
  }
  // The first generation is number 0, so zero already means that a server answers.
  bool serving() { return generation() >= 0; }

  Sandbox sandbox;
  std::string root, conf, docs, big;
  unsigned port = 0;
};

TEST_F(AdminServerTest, CommandLineOptionsAndTheUsageText) {
  const std::string bin = sandbox.prefix() + "/" + program;
  // As many spaces as the program path has characters. With the seven spaces that match "Usage: ",
  // they line up the continuation lines under the first option however long the sandbox path is.
  const std::string pad(bin.size(), ' ');
  const std::string usage = "Usage: " + bin + " [-D name] [-d directory] [-f file]\n" + "       " + pad +
                            " [-C \"directive\"] [-c \"directive\"]\n" + "       " + pad +
                            " [-w] [-k start|restart|stop|shutdown]\n" + "       " + pad +
                            " [-k install|config|uninstall] [-n service_name]\n" + "       " + pad +
                            " [-v] [-V] [-h] [-l] [-L] [-t] [-S]\n"
                            "Options:\n"
                            "  -D name           : define a name for use in <IfDefine name> directives\n"
                            "  -d directory      : specify an alternate initial ServerRoot\n"
                            "  -f file           : specify an alternate ServerConfigFile\n"
                            "  -C \"directive\"    : process directive before reading config files\n"
                            "  -c \"directive\"    : process directive after reading config files\n"
                            "  -n name           : set service name and use its ServerConfigFile\n"
                            "  -k start          : tell server to start\n"
                            "  -k restart        : tell running server to do a graceful restart\n"
                            "  -k stop|shutdown  : tell running server to shutdown\n"
                            "  -k install        : install a service\n"
                            "  -k config         : change startup Options of a service\n"
                            "  -k uninstall      : uninstall a service\n"
                            "  -w                : hold open the console window on error\n"
                            "  -e level          : show startup errors of level (see LogLevel)\n"
                            "  -E file           : log startup errors to file\n"
                            "  -v                : show version number\n"
                            "  -V                : show compile settings\n"
                            "  -h                : list available command line options (this page)\n"
                            "  -l                : list compiled in modules\n"
                            "  -L                : list available configuration directives\n"
                            "  -t -D DUMP_VHOSTS : show parsed settings (currently only vhost settings)\n"
                            "  -S                : a synonym for -t -D DUMP_VHOSTS\n"
                            "  -t                : run syntax check for config files\n";
  // Asking for help and making a mistake end alike: the full usage on standard error, nothing on
  // standard output, and status 1. The mistakes are an unknown option, an unknown level, a
  // leftover word, an unknown -k request, and -k and -d without their value.
  const std::vector<std::vector<std::string>> usage_cases = {
      {"-h"}, {"-?"}, {"-x"}, {"-e", "verbose"}, {"-t", "leftover"}, {"-k", "bogus"}, {"-k"}, {"-d"}};
  for (const auto& arguments : usage_cases) {
    const run_result result = sandbox.run(program, arguments);
    EXPECT_EQ(result.status, 1) << arguments[0];
    EXPECT_EQ(result.err, usage) << arguments[0];
    EXPECT_EQ(result.out, "");
  }

  const run_result v = sandbox.run(program, {"-v"});
  EXPECT_EQ(v.status, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test. The build date
  // that follows differs from build to build and is left open.
  EXPECT_EQ(v.out.rfind("Server version: PmxAdmCore/1.0 Velmora Web Server Administration 03-10 (Win32)\n"
                        "Server built:   ",
                        0),
            0u)
      << v.out;

  const run_result settings = sandbox.run(program, {"-V"});  // the compile settings
  EXPECT_EQ(settings.status, 0);
  EXPECT_EQ(settings.out.rfind("Server version: PmxAdmCore/1.0\nServer built:   ", 0), 0u) << settings.out;
  // Returns the rest of the line behind a label: "Architecture:   64-bit\n" gives "64-bit". The
  // label must include its padding spaces, or they end up in the value.
  const auto line_after = [&](const std::string& label) {
    const auto at = settings.out.find(label);
    return at == std::string::npos
               ? std::string("(missing)")
               : settings.out.substr(at + label.size(), settings.out.find('\n', at) - at - label.size());
  };
  EXPECT_EQ(line_after("Server's Module Magic Number: "), "20020903:12");
  // This build loads the libraries it was compiled against; neither is 0.9.12.
  EXPECT_EQ(line_after("Compiled using: "), line_after("Server loaded:  "));
  EXPECT_EQ(line_after("Compiled using: ").find("0.9.12"), std::string::npos);
  // The expected width is the pointer size of this test program, so the test and the server have
  // to be built for the same architecture: 8-byte pointers give "64-bit".
  EXPECT_EQ(line_after("Architecture:   "), std::to_string(8 * sizeof(void*)) + "-bit");
  EXPECT_NE(settings.out.find("Server compiled with....\n -D APACHE_MPM_DIR=\"server/mpm/winnt\"\n"),
            std::string::npos);
  EXPECT_NE(settings.out.find(" -D SERVER_CONFIG_FILE=\"conf/admin.conf\"\n"), std::string::npos);

  EXPECT_NE(sandbox.run(program, {"-l"}).out.find("  core.c\n"), std::string::npos);
  EXPECT_NE(sandbox.run(program, {"-L"}).out.find("Listen (mpm_pmx.c)\n"), std::string::npos);
}

TEST_F(AdminServerTest, StartupLevelDecidesWhichStartupMessagesShow) {
  // Replaces the whole configuration with one that is valid but names a missing DocumentRoot. That
  // draws a warning without failing the check, so the status stays 0 and only the amount of output
  // depends on the level.
  sandbox.write_file(conf, "Listen 127.0.0.1:" + std::to_string(port) + "\nDocumentRoot nowhere\n");
  const std::string warning = "DocumentRoot nowhere is not a folder\n";
  const std::string debug = "Reading the configuration file ";
  struct row {
    std::vector<std::string> level;
    bool shows_warning;
    bool shows_debug;
  };
  // No -e behaves like "warning". The rows also fix that a level may be written in capitals or in
  // another form, as "WARN" and "errors" are, and that a level shows itself and the more severe
  // ones: "errors" hides the warning, while "debug" shows both messages.
  const row rows[] = {
      {{}, true, false},
      {{"-e", "warning"}, true, false},
      {{"-e", "WARN"}, true, false},
      {{"-e", "errors"}, false, false},
      {{"-e", "emerg"}, false, false},
      {{"-e", "debug"}, true, true},
  };
  for (const auto& r : rows) {
    std::vector<std::string> arguments = r.level;
    arguments.push_back("-t");
    const run_result result = admind(arguments);
    const std::string label = r.level.empty() ? "default" : r.level[1];
    EXPECT_EQ(result.status, 0) << label;
    EXPECT_EQ(result.err.find(warning) != std::string::npos, r.shows_warning) << label << ": " << result.err;
    EXPECT_EQ(result.err.find(debug) != std::string::npos, r.shows_debug) << label << ": " << result.err;
    // "Syntax OK\n" is ten characters long and has to come last at every level, even at "emerg",
    // which hides the warning. Were the output shorter than ten characters, the subtraction would
    // wrap and substr would throw, which also fails the test.
    EXPECT_EQ(result.err.substr(result.err.size() - 10), "Syntax OK\n") << label;
  }
}

TEST_F(AdminServerTest, ConfigurationChecksNameTheFileAndLine) {
  const run_result ok = admind({"-t"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.err, "Syntax OK\n");
  EXPECT_FALSE(fs::exists(root + "/logs/test_error.log"));  // -t opens no log
  EXPECT_FALSE(fs::exists(root + "/logs/test_access.log"));
  EXPECT_FALSE(fs::exists(pid_file()));

  // The -S dump is looked for on standard output, unlike the "Syntax OK" verdict, which goes to
  // standard error.
  const run_result dump = admind({"-S"});
  EXPECT_EQ(dump.status, 0);
  EXPECT_NE(dump.out.find("127.0.0.1:" + std::to_string(port) + "  is the main server admin.test"), std::string::npos)
      << dump.out;

  struct row {
    std::string text;
    std::vector<std::string> extra;
    std::string error;  // the whole standard error
  };
  using namespace std::string_literals;
  const std::string file = root + "/conf/bad.conf";
  // Sections nested as deep as the file is long: refused at the 101st level.
  const auto nested = [](const std::string& opener, const std::string& closer, int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += opener + "\n";
    text += "Listen 80\n";
    for (int i = 0; i < depth; ++i) text += closer + "\n";
    return text;
  };
  // These rows fix how lines are counted. Blank lines, comments and skipped sections count, a
  // directive continued with a backslash is reported at its first line, and an unclosed section at
  // its opener, even if its condition is false. The s suffix keeps the NUL bytes: without it the
  // text would end at the first one. An error in a -c directive names the directive, as it has no
  // file or line.
  const row rows[] = {
      {"Listen 80\n\nFrobnicate on\n",
       {},
       "Syntax error on line 3 of " + file + ":\nInvalid command 'Frobnicate': no module of this server knows it\n"},
      {"Timeout 10 \\\n  20\nListen 80\n",
       {},
       "Syntax error on line 1 of " + file + ":\nTimeout takes 1 argument, not 2\n"},
      {"<Directory x>\nOptions Indexes\nRequire some\n</Directory>\n",
       {},
       "Syntax error on line 3 of " + file +
           ":\nRequire takes \"all granted\", \"all denied\" or \"local\", not \"some\"\n"},
      {"<IfDefine MISSING>\nFrobnicate\n</IfDefine>\n<IfDefine A>\nKeepAlive sometimes\n</IfDefine>\n",
       {"-D", "A"},
       "Syntax error on line 5 of " + file + ":\nKeepAlive takes On or Off, not \"sometimes\"\n"},
      {"<IfDefine A>\nListen 80\n",
       {},
       "Syntax error on line 1 of " + file + ":\n<IfDefine> is not closed by </IfDefine>\n"},
      {"<VirtualHost *:80>\n</VirtualHost>\n",
       {},
       "Syntax error on line 1 of " + file + ":\n<VirtualHost> sections are not supported\n"},
      {nested("<IfModule core>", "</IfModule>", 100000),
       {},
       "Syntax error on line 101 of " + file + ":\nsections nest more than 100 levels deep\n"},
      {nested("<IfDefine !X>", "</IfDefine>", 60000),
       {},
       "Syntax error on line 101 of " + file + ":\nsections nest more than 100 levels deep\n"},
      {"Listen 80\nServerName admin\0.test\n"s,
       {},
       "Syntax error on line 2 of " + file + ":\nthe directive holds a NUL byte\n"},
      {"Listen\0 80\n"s, {}, "Syntax error on line 1 of " + file + ":\nthe directive holds a NUL byte\n"},
      {"# a comment\n<Directory \"x\0y\">\n</Directory>\n"s,
       {},
       "Syntax error on line 2 of " + file + ":\nthe directive holds a NUL byte\n"},
      {"Listen 80\n",
       {"-C", "Timeout 5", "-c", "Timeout 0"},
       "Syntax error in -c directive \"Timeout 0\":\nTimeout takes a whole number from 1 to 3600, not \"0\"\n"},
  };
  for (const auto& r : rows) {
    sandbox.write_file(file, r.text);
    // admind() cannot be used here because it always names conf/test.conf.
    std::vector<std::string> arguments{"-d", root, "-f", "conf/bad.conf", "-t"};
    arguments.insert(arguments.end(), r.extra.begin(), r.extra.end());
    const run_result result = sandbox.run(program, arguments);
    // The message shows just the first 200 characters, since the deepest case is 100000 openers of
    // 16 bytes and as many closers of 12, about 2.8 MB.
    EXPECT_EQ(result.status, 1) << r.text.substr(0, 200);
    EXPECT_EQ(result.err, r.error) << r.text.substr(0, 200);
  }
  // The other side of the limit: exactly 100 levels are accepted, where the rows above fail at
  // 101.
  sandbox.write_file(file, nested("<IfModule core>", "</IfModule>", 100));
  EXPECT_EQ(sandbox.run(program, {"-d", root, "-f", "conf/bad.conf", "-t"}).status, 0);

  // A file saved with a UTF-8 byte-order mark (as Windows editors do) reads
  // as if the mark were not there.
  sandbox.write_file(file, "\xEF\xBB\xBFServerName marked.test\nListen 127.0.0.1:" + std::to_string(port) + "\n");
  // The dump prints the ServerName, which stands on the very line that begins with the mark, so
  // finding it shows that the first directive was understood.
  const run_result marked = sandbox.run(program, {"-d", root, "-f", "conf/bad.conf", "-S"});
  EXPECT_EQ(marked.status, 0) << marked.err;
  EXPECT_NE(marked.out.find("is the main server marked.test"), std::string::npos) << marked.out;

  // -D names: both defined, in order; -E takes the startup messages.
  sandbox.write_file(file, "<IfDefine A>\n<IfDefine B>\nFrobnicate\n</IfDefine>\n</IfDefine>\n");
  EXPECT_EQ(sandbox.run(program, {"-d", root, "-f", "conf/bad.conf", "-t", "-D", "A"}).status, 0);
  const run_result both =
      sandbox.run(program, {"-d", root, "-f", "conf/bad.conf", "-t", "-D", "A", "-D", "B", "-E", "startup.log"});
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.err, "");
  // The relative -E name is looked for in the sandbox's working folder and not under the
  // ServerRoot given with -d. Standard error stays empty because the messages went to the file
  // instead.
  EXPECT_NE(harness::read_file(sandbox.work() + "/startup.log").find("line 3 of"), std::string::npos);

  const run_result missing = sandbox.run(program, {"-d", root, "-f", "conf/none.conf", "-t"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "pmxadmind: could not open the configuration file " + root +
                             "/conf/none.conf: No such file or directory\n");
}

TEST_F(AdminServerTest, ServesFilesAndRefusesWhatItMustNot) {
  harness::run_options options;
  options.environment = {"WINENV_ROOT=" + sandbox.root()};
  // Without -k the server runs in the foreground as a child of this test, so its exit status can
  // be checked at the end. The Timeout of 2 seconds keeps the wait for the silent client short.
  harness::Background server(sandbox.prefix() + "/" + program, {"-d", root, "-f", "conf/test.conf", "-c", "Timeout 2"},
                             options, sandbox.work() + "/server.out");
  // A foreground server does not report that it is ready, so the status page is polled, with 100
  // pauses of 50 ms, about 5 seconds. The assertion after it stops the test early instead of
  // failing row by row.
  for (int i = 0; i < 100 && !serving(); ++i) ::usleep(50000);
  ASSERT_TRUE(serving()) << harness::read_file(server.output_file());

  const std::string index = harness::read_file(docs + "/index.html");
  // Now: after the file was installed, and not a date to come (which is ignored).
  char now[64];
  const std::time_t seconds = std::time(nullptr);
  std::tm utc{};
  // The format builds the complete header line with its CRLF, so it can be handed to get() as it
  // is. HTTP dates are in GMT, which is why the time is broken down with gmtime_r and not as local
  // time.
  std::strftime(now, sizeof now, "If-Modified-Since: %a, %d %b %Y %H:%M:%S GMT\r\n", gmtime_r(&seconds, &utc));
  const std::string since_now = now;
  const std::string past = "If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT\r\n";
  struct row {
    std::string request;
    int status;
    std::string body;  // checked when not empty
    // Names are written in lower case, the form in which the answer's headers are looked up.
    std::map<std::string, std::string> headers;
  };
  // Ranges include both ends, so 1000-1009 is ten bytes; "-5" means the last five, and a start of
  // 2000000 lies past the 1048576 bytes of the file and gets 416 with the real size. Dots encoded
  // as %2e are refused like plain ones with 400, whereas an encoded slash or backslash (%2f, %5c)
  // gives 404. A body announced as too large is refused from its Content-Length alone, since none
  // is sent.
  const std::vector<row> rows = {
      {get("/"), 200, index, {{"content-type", "text/html"}, {"accept-ranges", "bytes"}}},
      {get("/index.html", since_now), 304, "", {}},
      {get("/index.html", past), 200, index, {}},
      {get("/files/big.bin", "Range: bytes=1000-1009\r\n"),
       206,
       big.substr(1000, 10),
       {{"content-range", "bytes 1000-1009/1048576"}, {"content-length", "10"}}},
      {get("/files/big.bin", "Range: bytes=-5\r\n"), 206, big.substr(big.size() - 5), {}},
      {get("/files/big.bin", "Range: bytes=2000000-\r\n"), 416, "", {{"content-range", "bytes */1048576"}}},
      {get("/files/note.txt"), 200, "note\n", {{"content-type", "text/plain"}}},
      {get("/files"), 301, "", {{"location", "/files/"}}},
      {get("/files/"), 200, "", {{"content-type", "text/html; charset=utf-8"}}},
      {get("/admin.css/"), 404, "", {}},
      {get("/missing.html"), 404, "", {}},
      {get("/private/secret.html"), 403, "", {}},
      {get("/link.txt"), 403, "", {}},  // a link out, without FollowSymLinks
      {get("/../outside.txt"), 400, "", {}},
      {get("/files/../../outside.txt"), 400, "", {}},
      {get("/%2e%2e/outside.txt"), 400, "", {}},
      {get("/files/%2E%2E/%2e%2e/outside.txt"), 400, "", {}},
      {get("/files/..%2f..%2foutside.txt"), 404, "", {}},
      {get("/files/..%5c..%5coutside.txt"), 404, "", {}},
      {get("/index.html%00.txt"), 400, "", {}},
      {get("/files/note.txt", "", "POST"), 405, "", {{"allow", "GET, HEAD"}}},
      {get("/files/note.txt", "", "DELETE"), 405, "", {}},
      {get("/files/note.txt", "Content-Length: 99999999\r\n"), 413, "", {}},
      {get("/" + std::string(9000, 'a')), 414, "", {}},
      {"GET  HTTP/1.1\r\nHost: x\r\n\r\n", 400, "", {}},
      {"GET / HTTP/1.1\r\nBad header\r\n\r\n", 400, "", {}},
  };
  for (const auto& r : rows) {
    // A new connection for each row keeps the rows independent, as the server may close the
    // connection after a malformed request.
    client c(port);
    answer a = c.ask(r.request);
    // The label is the request line without its headers, cut to 80 characters because one row asks
    // for a path of 9000 letters.
    const std::string label = r.request.substr(0, r.request.find('\r')).substr(0, 80);
    EXPECT_EQ(a.status, r.status) << label;
    if (!r.body.empty()) {
      EXPECT_EQ(a.body, r.body) << label;
    }
    // A header that is not in the answer reads as an empty string here, so it is reported as a
    // mismatch with its name.
    for (const auto& [name, value] : r.headers) EXPECT_EQ(a.headers[name], value) << label << " " << name;
  }

  // A request line the library cannot parse at all is refused by closing the
  // connection; a raw NUL byte ends the path where it stands, so what
  // follows it can never lead out of the root.
  {
    client c(port);
    const int status = c.ask("GARBAGE\r\n\r\n").status;
    EXPECT_TRUE(status == 0 || status == 400) << status;
  }
  {
    client c(port);
    const std::string request = "GET /files/note.txt";
    // The NUL is added as a string of length one, because a literal converted to std::string would
    // end there and the rest of the path would never be sent.
    const answer a = c.ask(request + std::string(1, '\0') + "/../../../outside.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(a.body.find("outside"), std::string::npos) << a.body;
  }

  // HEAD: the headers of GET, no body; keep-alive: several answers on one
  // connection, which is closed after MaxKeepAliveRequests (4).
  client c(port);
  // The answer to HEAD states a length of 1048576 but brings no body, so the client is told with
  // true not to wait for one. The next answer on the same connection is also a check: stray body
  // bytes would garble it.
  answer head = c.ask(get("/files/big.bin", "", "HEAD"), true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], "1048576");
  EXPECT_EQ(c.ask(get("/files/big.bin")).body, big);
  EXPECT_EQ(c.ask(get("/files/note.txt")).body, "note\n");
  // This is the fourth request on the connection, after the HEAD and two GETs. An error answer
  // counts towards the limit as well and has to announce the close that follows it.
  answer last = c.ask(get("/missing"));
  EXPECT_EQ(last.status, 404);
  EXPECT_EQ(last.headers["connection"], "close");
  EXPECT_TRUE(c.closed_by_server());
  client closing(port);
  EXPECT_EQ(closing.ask(get("/files/note.txt", "Connection: close\r\n")).status, 200);
  EXPECT_TRUE(closing.closed_by_server());
  // A client that connects and stays silent is dropped after the Timeout.
  client silent(port);
  EXPECT_TRUE(silent.closed_by_server());

  // The status page: what it counts, from loopback only by default.
  client status(port);
  const answer page = status.ask(get("/server-status?auto"));
  EXPECT_EQ(page.status, 200);
  // The status request counts itself, hence one request in progress. That holds because the
  // requests made before it are finished, and the generation is 0 because nothing has restarted
  // the server.
  for (const char* field : {"Generation: 0\n", "Uptime: ", "Total Accesses: ", "Requests In Progress: 1\n"})
    EXPECT_NE(page.body.find(field), std::string::npos) << field << page.body;
  const answer html = status.ask(get("/server-status"));
  EXPECT_NE(html.body.find("<dt>Generation</dt><dd>0</dd>"), std::string::npos) << html.body;

  const std::string log = harness::read_file(root + "/logs/test_access.log");
  EXPECT_NE(log.find("127.0.0.1 - - ["), std::string::npos);
  // The last two fields are the status and the number of body bytes sent, 10 for the range
  // 1000-1009 and not the size of the file.
  EXPECT_NE(log.find("] \"GET /files/big.bin HTTP/1.1\" 206 10\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] \"POST /files/note.txt HTTP/1.1\" 405 "), std::string::npos) << log;
  // The status client is still connected and idle at this point, and it must not keep the server
  // from ending with status 0 and removing its PidFile.
  EXPECT_EQ(server.stop(SIGTERM), 0);
  EXPECT_FALSE(fs::exists(pid_file()));
}

TEST_F(AdminServerTest, RestartKeepsServingAndStopEndsEverything) {
  std::set<std::string> before;
  // Records what the web root holds before the start, to prove later that starting, restarting and
  // stopping removed none of it.
  for (const auto& entry : fs::recursive_directory_iterator(root)) before.insert(entry.path().string());

  const run_result started = admind({"-k", "start"});
  ASSERT_EQ(started.status, 0) << started.err;
  // The PidFile is read right after the command returns, and the first generation() below is not
  // repeated. -k start may therefore return only once the PidFile is written and the server
  // answers.
  const int pid = std::stoi(harness::read_file(pid_file()));
  EXPECT_EQ(started.out, "pmxadmind: server started (pid " + std::to_string(pid) + ")\n");
  EXPECT_EQ(generation(), 0);
  EXPECT_EQ(admind({"-k", "start"}).out, "pmxadmind: a server is already running (pid " + std::to_string(pid) + ")\n");

  // Requests on fresh connections all through two restarts: none refused or lost.
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::atomic<int> answered{0};
  // The thread uses locals of this test by reference, so it has to be joined before they go. Only
  // EXPECT checks may stand between here and the join: a failing ASSERT would return at once and
  // destroy a running thread, which ends the whole test program.
  std::thread load([&] {
    while (!done) {
      client c(port);
      if (c.ask(get("/files/note.txt")).status == 200) {
        ++answered;
      } else {
        ++failures;
      }
    }
  });
  for (int expected = 1; expected <= 2; ++expected) {
    const run_result restarted = admind({"-k", "restart"});
    EXPECT_EQ(restarted.status, 0) << restarted.err;
    int seen = -1;
    // The restart command may return before the new generation answers, so the status page is
    // asked until it shows the expected number. The last value seen is kept for the failure
    // message.
    for (int i = 0; i < 400 && (seen = generation()) != expected; ++i)
      ::usleep(50000);  // up to 20 s on a loaded machine
    EXPECT_EQ(seen, expected) << restarted.out << restarted.err << harness::read_file(root + "/logs/test_error.log");
  }
  // The load ends only after the second new generation has answered, so the requests span both
  // changes of generation.
  done = true;
  load.join();
  EXPECT_EQ(failures.load(), 0) << harness::read_file(root + "/logs/test_error.log");
  // Without at least one answer, zero failures would prove nothing.
  EXPECT_GT(answered.load(), 0);

  const run_result stopped = admind({"-k", "stop"});
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_EQ(stopped.out, "pmxadmind: server (pid " + std::to_string(pid) + ") stopped\n");
  EXPECT_FALSE(alive(pid));
  EXPECT_FALSE(fs::exists(pid_file()));
  // symlink_status looks at the entry itself and does not follow it, so a link counts as present
  // whatever its target.
  for (const auto& path : before) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path << " was removed";
  EXPECT_TRUE(fs::exists(root + "/logs/test_access.log"));

  const run_result again = admind({"-k", "stop"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "pmxadmind: no server is running (no live server holds the PidFile " + pid_file() + ")\n");
  // A pid file left by a killed server names no live server either.
  sandbox.write_file(pid_file(), std::to_string(::getpid()) + "\n");
  // The number written is that of this test process, which is alive. A command that only checked
  // whether the process exists would take it for the server and signal the test itself.
  EXPECT_EQ(admind({"-k", "shutdown"}).status, 1);
}

TEST_F(AdminServerTest, ARestartServesNewClientsAtOnceAndLetsASlowDownloadFinish) {
  // Far more than the sockets buffer: the download lasts as long as its
  // client does not read. The Timeout is long, so nothing here may wait for it.
  std::string large(24 << 20, 'l');
  // A step of 4093 bytes does not line up with blocks of 4096, so a lost or repeated block shifts
  // the pattern and shows in the comparison.
  for (std::size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>('a' + i % 26);
  sandbox.write_file(docs + "/files/large.bin", large);
  const std::vector<std::string> options = {"-c", "Timeout 3600"};
  // Gives start, restart and stop the same long Timeout. with({"-k", "stop"}) runs as -d root -f
  // conf/test.conf -c "Timeout 3600" -k stop.
  const auto with = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), options.begin(), options.end());
    return admind(arguments);
  };
  ASSERT_EQ(with({"-k", "start"}).status, 0);
  const int pid = std::stoi(harness::read_file(pid_file()));
  const auto next_generation_serves = [&](int expected) {
    int seen = -1;
    for (int i = 0; i < 400 && (seen = generation()) != expected; ++i) ::usleep(50000);  // up to 20 s
    return seen == expected;
  };
  // Reads the head and the first 4096 bytes and then stops reading, which leaves the server in the
  // middle of its answer. The checks inside are EXPECT because ASSERT can only be used in a
  // function that returns void; the caller asserts the result.
  const auto slow_download = [&](client& c) {
    EXPECT_TRUE(c.send(get("/files/large.bin")));
    const answer head = c.read_head();
    EXPECT_EQ(head.status, 200);
    return c.read_body(4096).size() == 4096;
  };

  client first(port, 65536);
  ASSERT_TRUE(slow_download(first));
  // The restart has to succeed while the first download is unfinished, with nearly all of its 24
  // MiB still unread.
  ASSERT_EQ(with({"-k", "restart"}).status, 0);
  // The next generation answers while the download still waits for its client.
  EXPECT_TRUE(next_generation_serves(1)) << harness::read_file(root + "/logs/test_error.log");
  const std::string rest = first.read_body(large.size() - 4096);
  // Compared with == inside EXPECT_TRUE so that a failure prints the number of bytes received and
  // not two texts of 24 MiB.
  EXPECT_TRUE(rest == large.substr(4096)) << "the download ended after " << 4096 + rest.size() << " bytes";
  // The generation that served it logged it, in the log it opened.
  const std::string line = "\"GET /files/large.bin HTTP/1.1\" 200 " + std::to_string(large.size()) + "\n";
  std::string log;
  // The client can hold the last byte before the server has written the log line, so the log is
  // read again for up to about 5 seconds.
  for (int i = 0; i < 100 && (log = harness::read_file(root + "/logs/test_access.log")).find(line) == std::string::npos;
       ++i)
    ::usleep(50000);
  EXPECT_NE(log.find(line), std::string::npos) << log;

  // A stop ends a generation that still serves a download as well.
  client second(port, 65536);
  ASSERT_TRUE(slow_download(second));
  ASSERT_EQ(with({"-k", "restart"}).status, 0);
  EXPECT_TRUE(next_generation_serves(2));
  // The second download is never read further, so the stop has to break it off. Waiting for the
  // client or for the Timeout would take up to an hour.
  const run_result stopped = with({"-k", "stop"});
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_FALSE(alive(pid));
  EXPECT_FALSE(fs::exists(pid_file()));
}

TEST_F(AdminServerTest, ThePidFileStaysLockedWhileTheServerServesIt) {
  // -c is processed after the configuration file, so this PidFile replaces the one set there. It
  // lies in a served folder, which lets a client download it.
  const std::vector<std::string> served = {"-c", "PidFile admin/htdocs/files/served.pid"};
  const auto with = [&](std::vector<std::string> arguments, const std::string& file = "conf/test.conf") {
    arguments.insert(arguments.begin(), served.begin(), served.end());
    arguments.insert(arguments.begin(), {"-d", root, "-f", file});
    return sandbox.run(program, arguments);
  };
  ASSERT_EQ(with({"-k", "start"}).status, 0);
  const std::string pid = harness::read_file(docs + "/files/served.pid");
  client c(port);
  const answer a = c.ask(get("/files/served.pid"));
  EXPECT_EQ(a.status, 200);
  // Serving the file makes the server open and close it. A POSIX record lock is lost when its
  // process closes any descriptor of the file, so the second start below checks that the lock has
  // outlived this download.
  EXPECT_EQ(a.body, pid);

  // A second server on the same PidFile, on a port of its own, is refused.
  const unsigned other_port = free_port();
  std::string second = harness::read_file(conf);
  // The port is searched for together with its colon, and the length is one more to cover it. The
  // first match is the Listen line, so only the port changes and the second configuration is
  // otherwise the same.
  second.replace(second.find(":" + std::to_string(port)), std::to_string(port).size() + 1,
                 ":" + std::to_string(other_port));
  sandbox.write_file(root + "/conf/second.conf", second);
  const run_result again = with({"-k", "start"}, "conf/second.conf");
  EXPECT_EQ(again.status, 0) << again.err;
  // The file's text ends in a newline, which is cut off to match the message. Finding a running
  // server is no error for -k start, hence the status 0 above.
  EXPECT_EQ(again.out, "pmxadmind: a server is already running (pid " + pid.substr(0, pid.size() - 1) + ")\n");
  EXPECT_FALSE(client(other_port).connected());

  const run_result stopped = with({"-k", "stop"});
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_EQ(stopped.out, "pmxadmind: server (pid " + pid.substr(0, pid.size() - 1) + ") stopped\n");
  EXPECT_FALSE(serving());
}

TEST_F(AdminServerTest, APidFileThatIsNoRegularFileIsRefused) {
  const std::string elsewhere = sandbox.write_file(root + "/logs/elsewhere.pid", "");
  const struct {
    const char* what;
    // Each function returns void, which the ASSERT in the first one requires. A failure there
    // leaves only that function, not the test.
    std::function<void()> make;
    fs::file_type kind;
  } places[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(pid_file().c_str(), 0644), 0); }, fs::file_type::fifo},
      {"a folder", [&] { fs::create_directories(pid_file()); }, fs::file_type::directory},
      {"a link", [&] { fs::create_symlink(elsewhere, pid_file()); }, fs::file_type::symlink},
  };
  const std::string refused = "pmxadmind: the PidFile " + pid_file() + " is not a regular file\n";
  for (const auto& place : places) {
    // Clears what the previous round left. For a link this removes the link itself and not the
    // file it points to.
    fs::remove_all(pid_file());
    place.make();
    // Opening a FIFO can block until the other end is opened, so these requests must recognise it
    // and come back with an error instead of hanging.
    for (const char* request : {"start", "stop", "restart"}) {
      const run_result result = admind({"-k", request});
      EXPECT_EQ(result.status, 1) << place.what << " -k " << request;
      EXPECT_EQ(result.err, refused) << place.what << " -k " << request;
    }
    const run_result foreground = admind({});
    EXPECT_EQ(foreground.status, 1) << place.what;
    EXPECT_NE(foreground.err.find("the PidFile " + pid_file() + " is not a regular file\n"), std::string::npos)
        << place.what << ": " << foreground.err;
    // Looks at the entry itself, so the link is seen as a link. The refusal must leave what it
    // found in place, and the last check shows that nothing was written through the link.
    EXPECT_EQ(fs::symlink_status(pid_file()).type(), place.kind) << place.what;
  }
  EXPECT_EQ(harness::read_file(elsewhere), "");
}

TEST_F(AdminServerTest, OfFiveStartsAtOnceOneStartsTheServerAndFourFindIt) {
  std::vector<run_result> results(5);
  std::vector<std::thread> starting;
  // The vector has its full size before the threads start and is not resized, so each thread
  // writes its result to an element of its own without a lock.
  for (auto& result : results) starting.emplace_back([&] { result = admind({"-k", "start"}); });
  for (auto& t : starting) t.join();
  const std::string pid = std::to_string(std::stoi(harness::read_file(pid_file())));
  int started = 0;
  // The commands that lose the race also end with status 0, keep standard error empty and name the
  // winner's process. That requires them to wait until the winner's process number is known.
  for (const auto& result : results) {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    if (result.out == "pmxadmind: server started (pid " + pid + ")\n") {
      ++started;
    } else {
      EXPECT_EQ(result.out, "pmxadmind: a server is already running (pid " + pid + ")\n");
    }
  }
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(serving());
  EXPECT_EQ(admind({"-k", "stop"}).status, 0);
}

TEST_F(AdminServerTest, MaxClientsHoldsFurtherConnectionsUntilOneCloses) {
  // The configuration ends in a newline, so the added directive stands on a line of its own.
  sandbox.write_file(conf, harness::read_file(conf) + "MaxClients 2\n");
  ASSERT_EQ(admind({"-k", "start"}).status, 0);
  // Held by a pointer so that the test can close this connection at a chosen moment. After its
  // answer the connection stays open for keep-alive and goes on holding one of the two places.
  auto first = std::make_unique<client>(port);
  EXPECT_EQ(first->ask(get("/files/note.txt")).status, 200);
  client second(port);
  EXPECT_EQ(second.ask(get("/files/note.txt")).status, 200);
  // The third waits in the backlog, neither refused nor dropped.
  client third(port);
  // The system completes the connection in the backlog before the server accepts it, so connecting
  // and sending succeed although no place is free.
  ASSERT_TRUE(third.connected());
  ASSERT_TRUE(third.send(get("/files/note.txt")));
  EXPECT_TRUE(third.quiet_for(500));
  first.reset();
  // The request sent before the place became free is answered now, without being sent again.
  EXPECT_EQ(third.read_answer().status, 200);
  EXPECT_EQ(admind({"-k", "stop"}).status, 0);
}

// Sends its head a byte at a time (every 200 ms) until the server closes
// the connection; false when it is still open after `limit_seconds`.
bool dribbled_until_closed(client& c, const std::string& head, int limit_seconds) {
  // Each round waits up to 200 ms, so five rounds make a second: a limit of 30 allows 150 bytes.
  // The head passed in must be longer than that, or its end and not the time limit would stop the
  // loop.
  for (std::size_t i = 0; i < head.size() && i < static_cast<std::size_t>(limit_seconds) * 5; ++i) {
    // A failed send means the server has already closed the connection, which is the result looked
    // for.
    if (!c.send(head.substr(i, 1))) return true;
    if (c.closed_within(200)) return true;
  }
  return false;
}

TEST_F(AdminServerTest, HeadsSentSlowlyHoldNoPlaceAndAreClosedAtTheirDeadline) {
  sandbox.write_file(conf, harness::read_file(conf) + "MaxClients 1\nRequestReadTimeout header=1-2,MinRate=500\n");
  ASSERT_EQ(admind({"-k", "start"}).status, 0);
  // The head lacks its closing blank line, so the request is never complete. After the first 10
  // bytes 245 remain, more than the 150 that can be sent in 30 seconds.
  const std::string head = "GET /files/note.txt HTTP/1.1\r\nHost: localhost\r\nX-Slow: " + std::string(200, 'x');
  std::vector<std::unique_ptr<client>> slow;
  // Three unfinished heads against a MaxClients of 1: if one of them took the place, the normal
  // client below would get no answer.
  for (int i = 0; i < 3; ++i) {
    slow.push_back(std::make_unique<client>(port));
    ASSERT_TRUE(slow.back()->send(head.substr(0, 10)));
  }
  // They are taken, but are no clients yet: the one place is free.
  auto normal = std::make_unique<client>(port);
  EXPECT_EQ(normal->ask(get("/files/note.txt")).status, 200);
  // At about five bytes a second the clients stay far below the MinRate of 500, so steady sending
  // must not earn them more and more time.
  for (auto& c : slow) EXPECT_TRUE(dribbled_until_closed(*c, head.substr(10), 30));
  // Frees the single place, which the normal client still holds through keep-alive, so that the
  // next one can be served.
  normal.reset();
  client next(port);
  EXPECT_EQ(next.ask(get("/files/note.txt")).status, 200);
  EXPECT_EQ(admind({"-k", "stop"}).status, 0);
}

TEST_F(AdminServerTest, ABrokenConfigurationStopsAStartAndNothingIsLeft) {
  sandbox.write_file(root + "/conf/test.conf",
                     "Listen 127.0.0.1:" + std::to_string(port) + "\nErrorLog nodir/x/error.log\n");
  const run_result result = admind({"-k", "start"});
  EXPECT_EQ(result.status, 1);
  // The error names the log as the configuration writes it, not as a full path, and a second
  // message says that the start failed over its logs.
  EXPECT_NE(result.err.find("could not open the error log nodir/x/error.log"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Unable to open logs\n"), std::string::npos) << result.err;
  EXPECT_FALSE(serving());
  EXPECT_FALSE(fs::exists(pid_file()));
}

TEST_F(AdminServerTest, InstallsAndRemovesTheService) {
  const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\AdminTest";
  const run_result installed = admind({"-k", "install", "-n", "AdminTest"});
  EXPECT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(installed.out, "pmxadmind: the service \"AdminTest\" is installed\n");
  EXPECT_FALSE(fs::exists(root + "/logs/test_error.log"));  // no logs for a service command
  const run_result query = sandbox.run("bin/winreg", {"query", key, "/s"});
  // The stored command puts the program path in quotes, so it still works with a space in the
  // path, and gives the service name, by which the service finds its settings.
  EXPECT_NE(query.out.find("pmxadmind\" -k runservice -n \"AdminTest\""), std::string::npos) << query.out;
  EXPECT_NE(query.out.find("Velmora Web Server Administration (AdminTest)"), std::string::npos) << query.out;
  EXPECT_NE(query.out.find("ConfigArgs"), std::string::npos) << query.out;

  // -n finds the stored start arguments: the test configuration, not the default.
  const run_result check = sandbox.run(program, {"-n", "AdminTest", "-t"});
  EXPECT_EQ(check.status, 0) << check.err;

  // Installing over an existing service is an error and does not replace it. The uninstall after
  // this has to remove the registry key, so the query for it must fail, and so must a second
  // uninstall.
  const run_result twice = admind({"-k", "install", "-n", "AdminTest"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("could not install the service \"AdminTest\""), std::string::npos) << twice.err;

  EXPECT_EQ(admind({"-k", "uninstall", "-n", "AdminTest"}).status, 0);
  EXPECT_NE(sandbox.run("bin/winreg", {"query", key}).status, 0);
  const run_result gone = admind({"-k", "uninstall", "-n", "AdminTest"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("could not uninstall the service \"AdminTest\""), std::string::npos) << gone.err;
}

}  // namespace

TEST_F(AdminServerTest, WithoutDTheServerRootIsTheInstallationsWebServerFolder) {
  // No command in this test passes -d, so the program has to work out the ServerRoot from its own
  // location.
  const run_result checked = sandbox.run(program, {"-t"});  // the shipped conf/admin.conf
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.err, "Syntax OK\n");

  // Through a link, as from the PATH: the installation is still found.
  const std::string link = sandbox.work() + "/pmxadmind";
  fs::create_symlink(sandbox.prefix() + "/" + program, link);
  // The relative -f name exists only under the installation. Had the root been derived from the
  // folder of the link, the configuration would not be found and the start would fail.
  const run_result started = sandbox.run(link, {"-f", "conf/test.conf", "-k", "start"});
  ASSERT_EQ(started.status, 0) << started.err;
  EXPECT_TRUE(serving());
  EXPECT_TRUE(fs::exists(pid_file()));
  EXPECT_EQ(sandbox.run(link, {"-f", "conf/test.conf", "-k", "stop"}).status, 0);
  EXPECT_FALSE(serving());

  const run_result installed = sandbox.run(link, {"-k", "install", "-n", "RootTest"});
  EXPECT_EQ(installed.status, 0) << installed.err;
  const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\RootTest\\Parameters";
  const run_result query = sandbox.run("bin/winreg", {"query", key});
  // The root is looked for in its Windows form, with the drive Z: in front and backslashes for
  // slashes: /a/webserver becomes Z:\a\webserver.
  std::string windows_root = "Z:" + root;
  for (char& c : windows_root) c = c == '/' ? '\\' : c;
  EXPECT_NE(query.out.find(windows_root), std::string::npos) << query.out;
  EXPECT_EQ(sandbox.run(link, {"-k", "uninstall", "-n", "RootTest"}).status, 0);
}

TEST_F(AdminServerTest, SigUsr1IsAGracefulRestartThatReopensTheLogs) {
  ASSERT_EQ(admind({"-k", "start"}).status, 0);
  const int pid = std::stoi(harness::read_file(pid_file()));
  // The query string does not change which file is served but appears in the log, so it marks
  // which log file a request was written to.
  EXPECT_EQ(client(port).ask(get("/files/note.txt?before")).status, 200);
  // What log rotation does: move the log away, then signal.
  const std::string log = root + "/logs/test_access.log";
  fs::rename(log, log + ".1");
  // Renaming does not affect a file that is already open, so the server goes on writing to the
  // moved log until this signal makes it open a new one under the old name.
  ASSERT_EQ(::kill(pid, SIGUSR1), 0);
  int seen = -1;
  for (int i = 0; i < 400 && (seen = generation()) != 1; ++i) ::usleep(50000);  // up to 20 s on a loaded machine
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(alive(pid));
  // The process that was signalled lives on and keeps its number. Only the generation changes, so
  // a log rotation can use the same PidFile again next time.
  EXPECT_EQ(std::stoi(harness::read_file(pid_file())), pid);
  EXPECT_EQ(client(port).ask(get("/files/note.txt?after")).status, 200);
  EXPECT_EQ(admind({"-k", "stop"}).status, 0);
  // The logs are read after the stop, when no more lines can be added. The earlier request must be
  // in the moved file alone and the later one in the new file.
  EXPECT_NE(harness::read_file(log + ".1").find("?before"), std::string::npos);
  const std::string fresh = harness::read_file(log);
  EXPECT_NE(fresh.find("?after"), std::string::npos) << fresh;
  EXPECT_EQ(fresh.find("?before"), std::string::npos);
}
