// The rules a request meets before a file is chosen: where its head says
// it ends, the path every access rule is matched against, the three date
// forms and the conditional fields, and how its log line is escaped.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "access_log.h"
#include "conditional.h"
#include "http_date.h"
#include "request_head.h"
#include "url_path.h"

namespace pmxadm {
namespace {

using fields = std::vector<std::pair<std::string, std::string>>;

// Each row is a list of header fields with the outcome the request head must reach: accepted with
// a known body length, or refused before a body is read. Ambiguity is refused even where one
// reading looks harmless, because two programs that disagree on where a body ends would disagree
// on where the next request starts.
TEST(RequestHead, AmbiguousFramingIsRefused) {
  struct row {
    fields head;
    bool http11;
    // 0 accepts the head; otherwise this is the HTTP status of the refusal, 400 for malformed or
    // contradictory framing and 501 for a transfer coding other than a single chunked.
    int verdict;
    // -1 stands for a chunked body, whose length is not known from the head.
    long long body_length;  // when the verdict is 0
  };
  // Repeated lengths pass only when they agree: "5, 5" gives 5, while "5, 6" gives 400. The
  // twenty-digit length does not fit a long long and must be refused, not wrapped. Content-Length
  // beside Transfer-Encoding is refused in either order, even with length 0. A blank or tab around
  // a field name is refused too, and so is a second Host, whatever its value or the protocol
  // version.
  const row rows[] = {
      {{{"Host", "a"}}, true, 0, 0},
      {{{"Host", "a"}, {"Content-Length", "5"}}, true, 0, 5},
      {{{"Host", "a"}, {"Content-Length", "5"}, {"content-length", "5"}}, true, 0, 5},
      {{{"Host", "a"}, {"Content-Length", "5, 5"}}, true, 0, 5},
      {{{"Host", "a"}, {"Transfer-Encoding", "Chunked"}}, true, 0, -1},
      {{}, false, 0, 0},  // HTTP/1.0 needs no Host
      {{{"Host", "a"}, {"Content-Length", "5"}, {"Content-Length", "6"}}, true, 400, 0},
      {{{"Host", "a"}, {"Content-Length", "5, 6"}}, true, 400, 0},
      {{{"Host", "a"}, {"Content-Length", "-1"}}, true, 400, 0},
      {{{"Host", "a"}, {"Content-Length", "0x10"}}, true, 400, 0},
      {{{"Host", "a"}, {"Content-Length", ""}}, true, 400, 0},
      {{{"Host", "a"}, {"Content-Length", "99999999999999999999"}}, true, 400, 0},
      {{{"Host", "a"}, {"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}}, true, 400, 0},
      {{{"Host", "a"}, {"Transfer-Encoding", "chunked"}, {"Content-Length", "0"}}, true, 400, 0},
      {{{"Host", "a"}, {"Content-Length ", "5"}}, true, 400, 0},
      {{{"Host", "a"}, {"Content-Length\t", "5"}}, true, 400, 0},
      {{{"Host", "a"}, {" Folded", "x"}}, true, 400, 0},
      {{}, true, 400, 0},
      {{{"Host", "a"}, {"host", "b"}}, true, 400, 0},
      {{{"Host", "a"}, {"Host", "a"}}, false, 400, 0},
      {{{"Transfer-Encoding", "chunked"}}, false, 400, 0},  // a coding in HTTP/1.0
      {{{"Host", "a"}, {"Transfer-Encoding", "gzip"}}, true, 501, 0},
      {{{"Host", "a"}, {"Transfer-Encoding", "gzip, chunked"}}, true, 501, 0},
      {{{"Host", "a"}, {"Transfer-Encoding", "chunked, gzip"}}, true, 501, 0},
      {{{"Host", "a"}, {"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}}, true, 501, 0},
      {{{"Host", "a"}, {"Transfer-Encoding", ""}}, true, 501, 0},
  };
  for (const auto& r : rows) {
    request_head head;
    // Names the row's fields in a failure message, since the rows have no titles.
    std::string label;
    for (const auto& [name, value] : r.head) {
      // Fields go in one by one in the row's order, so the rows that swap Content-Length and
      // Transfer-Encoding do exercise both orders.
      head.add(name, value);
      label += "[" + name + ": " + value + "]";
    }
    EXPECT_EQ(head.verdict(r.http11), r.verdict) << label;
    // Body length is compared only for accepted heads; the 0 in the refused rows is a filler.
    if (r.verdict == 0) {
      EXPECT_EQ(head.body_length(), r.body_length) << label;
      // A chunked body counts as a body although its length is -1, so the test is "not 0" and not
      // "above 0".
      EXPECT_EQ(head.has_body(), r.body_length != 0) << label;
    }
  }
}

// Access rules are matched against the normal form, so two spellings of one file that normalised
// differently could slip past a rule written for one of them.
TEST(RequestTarget, EverySpellingOfAPathHasOneNormalForm) {
  struct row {
    const char* raw;
    const char* normal;
  };
  // Doubled slashes, dot segments and percent escapes all collapse: "/%70rivate/secret%2Etxt"
  // decodes %70 to p and %2E to a dot. A path that ends in a dot segment keeps its closing slash,
  // so "/private/x/.." becomes "/private/" and still names a directory.
  const row rows[] = {
      {"/", "/"},
      {"/private/secret.txt", "/private/secret.txt"},
      {"//private//secret.txt", "/private/secret.txt"},
      {"/./private/./secret.txt", "/private/secret.txt"},
      {"/x/../private/secret.txt", "/private/secret.txt"},
      {"/%70rivate/secret%2Etxt", "/private/secret.txt"},
      {"/private/", "/private/"},
      {"/private/.", "/private/"},
      {"/private/x/..", "/private/"},
      {"/a/..", "/"},
  };
  for (const auto& r : rows) EXPECT_EQ(normalised_path(parse_request_path(r.raw)), r.normal) << r.raw;

  struct split_row {
    const char* target;
    const char* prefix;
    const char* rest;
  };
  const split_row splits[] = {
      {"/a?q", "", "/a?q"},
      {"http://host/a?q", "http://host", "/a?q"},
      {"HTTPS://host:8080/a", "HTTPS://host:8080", "/a"},
      {"http://host", "http://host", ""},
      {"http://host?q", "http://host", "?q"},
      {"ftp://host/a", "", "ftp://host/a"},
      {"*", "", "*"},
  };
  for (const auto& r : splits) {
    const target_parts parts = split_target(r.target);
    EXPECT_EQ(parts.absolute_prefix, r.prefix) << r.target;
    EXPECT_EQ(parts.rest, r.rest) << r.target;
  }
}

TEST(HttpDate, TheThreeFormsNameOneTime) {
  // value_or(0) turns a failed parse into an ordinary mismatch that prints the text, where value()
  // would throw and end the test.
  for (const char* text :
       {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"})
    EXPECT_EQ(parse_http_date(text).value_or(0), 784111777) << text;
  // The whole text has to match a form: an empty text, a missing time, a missing weekday and a
  // zone other than GMT each give no value.
  for (const char* text : {"", "Sun, 06 Nov 1994", "06 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 CET"})
    EXPECT_FALSE(parse_http_date(text)) << text;
}

TEST(Conditional, FieldsAreWeighedInTheirOrder) {
  const std::time_t modified = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  // An hour after the modification, so that `at` lies in the past and `future` is still to come
  // when the fields are weighed.
  const std::time_t now = modified + 3600;
  const char* at = "Sun, 06 Nov 1994 08:49:37 GMT";
  // One second older than the file, the smallest difference an HTTP date can express.
  const char* before = "Sun, 06 Nov 1994 08:49:36 GMT";
  const char* future = "Fri, 01 Jan 2100 00:00:00 GMT";
  struct row {
    // Positional, in this order: If-Match, If-Unmodified-Since, If-None-Match, If-Modified-Since,
    // If-Range. A null pointer means the field was not sent.
    conditions given;
    precondition expected;
  };
  // With `before`, the file has changed since: If-Modified-Since then proceeds and
  // If-Unmodified-Since fails. A date that cannot be parsed counts as not sent. No quoted tag
  // matches here, so one in If-None-Match proceeds and one in If-Match fails; only "*" matches.
  const row rows[] = {
      {{}, precondition::proceed},
      {{nullptr, nullptr, nullptr, at, nullptr}, precondition::not_modified},
      {{nullptr, nullptr, nullptr, "Sunday, 06-Nov-94 08:49:37 GMT", nullptr}, precondition::not_modified},
      {{nullptr, nullptr, nullptr, before, nullptr}, precondition::proceed},
      {{nullptr, nullptr, nullptr, future, nullptr}, precondition::proceed},  // a date to come is ignored
      {{nullptr, nullptr, nullptr, "garbage", nullptr}, precondition::proceed},
      {{nullptr, nullptr, "\"tag\"", at, nullptr}, precondition::proceed},  // If-None-Match decides alone
      {{nullptr, nullptr, "*", before, nullptr}, precondition::not_modified},
      {{nullptr, before, nullptr, nullptr, nullptr}, precondition::failed},
      {{nullptr, at, nullptr, nullptr, nullptr}, precondition::proceed},
      {{nullptr, before, nullptr, at, nullptr}, precondition::failed},
      {{nullptr, "garbage", nullptr, nullptr, nullptr}, precondition::proceed},
      {{"\"tag\"", nullptr, nullptr, nullptr, nullptr}, precondition::failed},
      {{" * ", before, nullptr, nullptr, nullptr}, precondition::proceed},  // If-Match outranks the date
  };
  for (std::size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(evaluate(rows[i].given, modified, now), rows[i].expected) << i;

  // Without If-Range nothing stands against the range.
  EXPECT_TRUE(range_applies({}, modified));
  EXPECT_TRUE(range_applies({nullptr, nullptr, nullptr, nullptr, at}, modified));
  // The date must equal the modification time; a later one does not do. Otherwise the client could
  // join a part of the present file to a copy of another state of it.
  for (const char* other : {before, future, "\"tag\"", "garbage"})
    EXPECT_FALSE(range_applies({nullptr, nullptr, nullptr, nullptr, other}, modified)) << other;
}

TEST(AccessLog, BytesFromTheClientBeyondAsciiAreEscaped) {
  std::vector<log_item> items;
  std::string error;
  // Asserted, not expected: the rendering below has no meaning without the compiled items.
  ASSERT_TRUE(compile_log_format("\"%r\" %U \"%{User-Agent}i\" %m %H", items, error)) << error;
  request_record record;
  record.method = "GET";
  record.target_prefix = "http://host";
  // A two-byte UTF-8 letter followed by a lone 0xE9, which is not valid UTF-8: escaping goes byte
  // by byte and does not depend on the encoding.
  record.path = "/\xc3\xa9t\xe9";
  record.protocol = "HTTP/1.1";
  // Answers with the same bytes whatever field is asked for; 0x7F is ASCII but a control
  // character, and is escaped as well.
  record.header = [](const void*, const char*) -> const char* { return "\xff\x7f"; };
  std::string line;
  render_log_line(items, record, line);
  EXPECT_EQ(line, "\"GET http://host/\\xc3\\xa9t\\xe9 HTTP/1.1\" /\\xc3\\xa9t\\xe9 \"\\xff\\x7f\" GET HTTP/1.1\n");

  // Nothing is filled in, not even the header callback. The request line, the field, the method
  // and the protocol come out as "-", while the path stays empty, which leaves two blanks in a
  // row.
  request_record refused;  // a request line the HTTP library refused
  line.clear();
  render_log_line(items, refused, line);
  EXPECT_EQ(line, "\"-\"  \"-\" - -\n");
}

}  // namespace
}  // namespace pmxadm
