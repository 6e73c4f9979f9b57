// The core's request-path, range, log-format and directive rules, and
// opening files below the document root on the real file system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "access_log.h"
#include "byte_range.h"
#include "directives.h"
#include "file_open.h"
#include "head_watch.h"
#include "http_date.h"
#include "site.h"
#include "url_path.h"
#include "winenv/descriptor.h"

namespace pmxadm {
namespace {

// Status 0 means the path was accepted; other values are the HTTP status the request is refused
// with. Dot segments are resolved while walking: "/a/../b" drops "a" and keeps "b", while
// "/a/../../x" has nothing left to drop at its second ".." and gets 400.
TEST(RequestPath, DecodesNormalisesAndRefusesWhatCouldLeaveTheRoot) {
  struct row {
    const char* raw;
    int status;
    const char* joined;  // segments joined with '/'
    bool trailing_slash;
  };
  const row rows[] = {
      {"/", 0, "", true},
      {"/a/b.html", 0, "a/b.html", false},
      {"/a//./b/", 0, "a/b", true},
      {"/a/../b", 0, "b", false},
      {"/a/..", 0, "", true},
      {"/my%20file.txt", 0, "my file.txt", false},
      {"/%2E%2e/x", 400, "", false},  // encoded dots are dots
      {"/..", 400, "", false},
      {"/a/../../x", 400, "", false},
      {"/a%2f..%2f..%2fx", 404, "", false},  // an encoded slash never splits
      {"/a%5c..%5cx", 404, "", false},
      {"/a%00.html", 400, "", false},
      {"/a%0", 400, "", false},
      {"/a%g1", 400, "", false},
      {"*", 400, "", false},
      {"", 400, "", false},
  };
  for (const auto& r : rows) {
    const request_path parsed = parse_request_path(r.raw);
    EXPECT_EQ(parsed.status, r.status) << r.raw;
    // For a refused path only the status is promised, so its segments are not looked at.
    if (r.status != 0) continue;
    std::string joined;
    for (const auto& segment : parsed.segments) joined += (joined.empty() ? "" : "/") + segment;
    EXPECT_EQ(joined, r.joined) << r.raw;
    // "/a/.." counts as ending in a slash although none is written, because a closing dot segment
    // names a folder.
    EXPECT_EQ(parsed.trailing_slash, r.trailing_slash) << r.raw;
  }
  // A slash inside a segment must come out as %2F, or a redirect built from the segments would
  // gain a level. The percent sign is encoded too, so decoding gives back the same name.
  EXPECT_EQ(encode_path_segment("a b/\"<>%"), "a%20b%2F%22%3C%3E%25");
}

// Three outcomes are told apart: part is a usable range, unsatisfiable is well formed but selects
// no byte of the file, and whole means the header is ignored and the full file is sent.
TEST(ByteRange, OneRangeOfAKnownSize) {
  struct row {
    const char* header;
    std::uint64_t size;
    byte_range::kind_t kind;
    std::uint64_t first;
    std::uint64_t length;
  };
  // An end past the file is clipped: 90-500 of 100 bytes ends at 99, which leaves 10 bytes. A
  // suffix counts from the end, so -10 starts at 90, and -500 is cut to the 100 bytes there are.
  // Several ranges, another unit or a number too big for 64 bits fall back to whole.
  const row rows[] = {
      {"bytes=0-9", 100, byte_range::part, 0, 10},        {"bytes=90-", 100, byte_range::part, 90, 10},
      {"bytes=90-500", 100, byte_range::part, 90, 10},    {"bytes=-10", 100, byte_range::part, 90, 10},
      {"bytes=-500", 100, byte_range::part, 0, 100},      {"bytes=100-", 100, byte_range::unsatisfiable, 0, 0},
      {"bytes=-0", 100, byte_range::unsatisfiable, 0, 0}, {"bytes=0-0", 0, byte_range::unsatisfiable, 0, 0},
      {"bytes=5-1", 100, byte_range::whole, 0, 0},  // malformed: ignored
      {"bytes=0-1,5-6", 100, byte_range::whole, 0, 0},    {"items=0-1", 100, byte_range::whole, 0, 0},
      {"bytes=x-1", 100, byte_range::whole, 0, 0},        {"bytes=99999999999999999999-", 100, byte_range::whole, 0, 0},
  };
  for (const auto& r : rows) {
    const byte_range range = parse_byte_range(r.header, r.size);
    EXPECT_EQ(range.kind, r.kind) << r.header;
    // First and length carry meaning only for a part.
    if (r.kind != byte_range::part) continue;
    EXPECT_EQ(range.first, r.first) << r.header;
    EXPECT_EQ(range.length, r.length) << r.header;
  }
}

TEST(HttpDate, RoundTripsAndRefusesOtherForms) {
  EXPECT_EQ(format_http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  // value_or turns a failed parse into 0, which fails the comparison instead of reading an empty
  // optional.
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT").value_or(0), 784111777);
  EXPECT_FALSE(parse_http_date("yesterday"));
  EXPECT_FALSE(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT trailing"));
}

// The format is compiled once into items and then rendered against a hand-made record, so no
// connection is needed. The time in the line varies, hence the separate checks of its end and its
// start.
TEST(AccessLog, CommonAndCombinedLinesEscapeWhatTheClientSent) {
  std::vector<log_item> items;
  std::string error;
  ASSERT_TRUE(compile_log_format(predefined_log_format("combined"), items, error)) << error;
  request_record record;
  record.remote_host = "127.0.0.1";
  record.method = "GET";
  record.path = "/a\"b";
  record.query = "x=1";
  record.protocol = "HTTP/1.1";
  record.status = 200;
  record.body_bytes = 0;
  // Stands in for the header lookup and ignores its context. Only User-Agent has a value; null for
  // Referer must show as "-" in the line.
  record.header = [](const void*, const char* name) -> const char* {
    return std::string(name) == "User-Agent" ? "evil\"\n" : nullptr;
  };
  std::string line;
  render_log_line(items, record, line);
  // The quote in the path and in the agent gains a backslash and the line feed becomes \x0a, so a
  // client can neither close a quoted field nor start a line of its own. Zero body bytes are
  // written as "-".
  const std::string tail = " \"GET /a\\\"b?x=1 HTTP/1.1\" 200 - \"-\" \"evil\\\"\\x0a\"\n";
  // Guards the subtraction below: with a shorter line the unsigned difference would wrap and
  // substr would throw.
  ASSERT_GE(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  EXPECT_EQ(line.rfind("127.0.0.1 - - [", 0), 0u) << line;

  // Covers a lone percent sign, an unclosed brace, and unknown letters with and without an
  // argument.
  for (const char* bad : {"%", "%{Referer", "%Z", "%{x}Q"}) {
    EXPECT_FALSE(compile_log_format(bad, items, error)) << bad;
  }
  ASSERT_TRUE(compile_log_format("%% %>s %B %{pmx_thread_id}P %X", items, error)) << error;
}

TEST(Directives, ListenFormsAndArgumentChecks) {
  struct listen_row {
    const char* text;
    bool ok;
    const char* host;
    unsigned port;
  };
  // An empty host means all addresses, which both a bare port and "*" give. Ports run from 1 to
  // 65535, so 0 and 65536 fail. IPv6 addresses lose their brackets and need a colon before the
  // port. Of the two host names here only localhost is taken, as 127.0.0.1.
  const listen_row listens[] = {
      {"8080", true, "", 8080},     {"127.0.0.1:81", true, "127.0.0.1", 81}, {"[::1]:82", true, "::1", 82},
      {"*:83", true, "", 83},       {"localhost:84", true, "127.0.0.1", 84}, {"0", false, "", 0},
      {"65536", false, "", 0},      {"host.example:80", false, "", 0},       {"[::1]82", false, "", 0},
      {"127.0.0.1:", false, "", 0},
  };
  for (const auto& r : listens) {
    listen_address address;
    EXPECT_EQ(parse_listen(r.text, address), r.ok) << r.text;
    if (!r.ok) continue;
    EXPECT_EQ(address.host, r.host) << r.text;
    EXPECT_EQ(address.port, r.port) << r.text;
  }

  struct apply_row {
    const char* name;
    std::vector<std::string> args;
    bool ok;
  };
  // Among the refusals are a signed option mixed with a plain one, a log piped to a program, a log
  // format name nobody defined, and an index name that climbs out of its folder.
  const apply_row rows[] = {
      {"Timeout", {"30"}, true},
      {"Timeout", {"-1"}, false},
      {"Timeout", {"30", "40"}, false},
      {"KeepAlive", {"maybe"}, false},
      {"LogLevel", {"debug"}, true},
      {"LogLevel", {"loud"}, false},
      {"CustomLog", {"logs/a.log", "combined"}, true},
      {"CustomLog", {"logs/a.log", "nosuchformat"}, false},
      {"CustomLog", {"|/bin/sh", "common"}, false},
      {"LogFormat", {"%h %Q", "bad"}, false},
      {"Options", {"Indexes", "+FollowSymLinks"}, false},
      {"Options", {"Sideways"}, false},
      {"Require", {"all", "granted"}, false},  // only inside a section
      {"DirectoryIndex", {"../x.html"}, false},
      {"NoSuchDirective", {"x"}, false},
      {"RequestReadTimeout", {"header=20-40,MinRate=500"}, true},
      {"RequestReadTimeout", {"header=5"}, true},
      {"RequestReadTimeout", {"header=0"}, true},
      {"RequestReadTimeout", {"header=5-10"}, false},  // growing needs a rate
      {"RequestReadTimeout", {"header=10-5,MinRate=500"}, false},
      {"RequestReadTimeout", {"header=20-40,MinRate=0"}, false},
      {"RequestReadTimeout", {"body=20"}, false},
      {"RequestReadTimeout", {"header=x"}, false},
  };
  for (const auto& r : rows) {
    // Fresh settings for each row keep one directive from influencing the next. The context is
    // outside any section, which is why Require fails here.
    pmx_settings settings;
    directive_context context{settings};
    // apply_directive returns the error text, so an empty string means the directive was accepted.
    EXPECT_EQ(apply_directive(context, r.name, r.args).empty(), r.ok) << r.name;
  }
}

// The last argument of rules_for is the access that holds when no rule decides. Paths here are
// only compared as text, so none of these folders has to exist.
TEST(Directives, OptionsAndRequireInSectionsDecideTheRules) {
  site s;
  s.document_root = "/srv/docs";
  s.root_options = {false, false};
  directory_rule docs;
  docs.host_path = "/srv/docs";
  docs.options = options_set{true, false};
  directory_rule secret;
  secret.host_path = "/srv/docs/secret";
  secret.require = access::denied;
  s.directories = {docs, secret};
  s.locations = {{"/open", access::granted}};
  EXPECT_TRUE(rules_for(s, "/srv/docs/a.html", "/a.html", access::granted).options.indexes);
  EXPECT_EQ(rules_for(s, "/srv/docs/secret/x", "/secret/x", access::granted).require, access::denied);
  // A rule covers whole segments: "secretive" merely begins with "secret" and is not below it.
  EXPECT_EQ(rules_for(s, "/srv/docs/secretive", "/secretive", access::granted).require, access::granted);
  // The location's grant wins over the denied default passed in.
  EXPECT_EQ(rules_for(s, "/srv/docs/open", "/open", access::denied).require, access::granted);
  // Outside the docs folder the root options apply, and those have indexes off.
  EXPECT_FALSE(rules_for(s, "/srv/other", "/x", access::granted).options.indexes);
}

// Builds a real tree for each test: a page in a subfolder, a link to a file outside the root, a
// link to a folder inside it, and a FIFO.
class Beneath : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time out of each other's tree.
    top = std::filesystem::temp_directory_path() / ("pmxadmcore_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(top / "root/sub");
    std::ofstream(top / "root/sub/page.html") << "page";
    std::ofstream(top / "outside.txt") << "secret";
    std::filesystem::create_symlink(top / "outside.txt", top / "root/link.txt");
    std::filesystem::create_directory_symlink(top / "root/sub", top / "root/linkdir");
    ::mkfifo((top / "root/fifo").c_str(), 0600);
    root_fd.reset(::open((top / "root").c_str(), O_RDONLY | O_DIRECTORY));
  }
  void TearDown() override {
    // The root is closed before its tree is deleted. remove_all deletes links themselves and does
    // not follow them.
    root_fd.reset();
    std::filesystem::remove_all(top);
  }
  // Inside the fixture this member hides the system call, so SetUp has to write ::open. Only the
  // status is returned; the descriptor stays local.
  int open(std::vector<std::string> segments, bool follow) {
    winenv::Descriptor fd;
    struct stat info {};
    return open_beneath(root_fd.get(), segments, follow, fd, info);
  }
  std::filesystem::path top;
  winenv::Descriptor root_fd;
};

// The allowed time is the base seconds plus one second for each full MinRate bytes received,
// capped at the maximum. Reaching the limit exactly already counts as overdue.
TEST(HeadDeadline, GrowsWithTheBytesSentUpToItsLongest) {
  struct row {
    head_limits limits;
    double elapsed;
    std::uint64_t received;
    bool overdue;
  };
  // With 20-40 and 500 bytes a second, 1000 bytes buy 2 seconds, so 21.5 is in time and 22.0 is
  // not; 499 bytes buy none. A megabyte would buy far more, but the cap holds at 40. A rate of 0
  // adds no time and must not be divided by.
  const row rows[] = {
      {{20, 40, 500}, 19.9, 0, false},
      {{20, 40, 500}, 20.0, 0, true},
      {{20, 40, 500}, 20.0, 499, true},  // a byte a second buys nothing
      {{20, 40, 500}, 21.5, 1000, false},
      {{20, 40, 500}, 22.0, 1000, true},
      {{20, 40, 500}, 39.9, 1 << 20, false},
      {{20, 40, 500}, 40.0, 1 << 20, true},
      {{5, 5, 0}, 4.9, 0, false},
      {{5, 5, 0}, 5.0, 1 << 20, true},
      {{0, 0, 0}, 1e6, 0, false},  // no deadline
  };
  for (const auto& r : rows) {
    EXPECT_EQ(head_watch::overdue(r.limits, r.elapsed, r.received), r.overdue)
        << r.limits.seconds << "-" << r.limits.max_seconds << " " << r.elapsed << " s " << r.received << " B";
  }
}

// Status 0 means opened. Without following, a link is refused even when its target lies inside the
// root, as linkdir shows, and also when it is not the last segment. With following, link.txt opens
// although its target is outside.
TEST_F(Beneath, LinksOnlyWithFollowSymLinksAndNeverAFifo) {
  EXPECT_EQ(open({"sub", "page.html"}, false), 0);
  EXPECT_EQ(open({"link.txt"}, false), 403);
  EXPECT_EQ(open({"linkdir", "page.html"}, false), 403);
  EXPECT_EQ(open({"link.txt"}, true), 0);
  EXPECT_EQ(open({"linkdir", "page.html"}, true), 0);
  // Opening a FIFO for reading normally waits for a writer, and this one has none.
  EXPECT_EQ(open({"fifo"}, true), 403);  // and the open did not hang
  EXPECT_EQ(open({"missing"}, false), 404);
  // A plain file used as a folder is reported as not found, like a missing name.
  EXPECT_EQ(open({"sub", "page.html", "x"}, false), 404);
}

}  // namespace
}  // namespace pmxadm
