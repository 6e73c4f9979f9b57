/*
 * Turns a log format into a flat list of items once, then walks that list for each request, so no
 * format text is parsed while serving. compile_log_format refuses what it does not know, which
 * leaves render_log_line with no error to report. The only state kept between calls is the time
 * text, held per thread. Method, target, query, protocol and header values pass through
 * append_escaped on their way into the line.
 */
#include "access_log.h"

#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace pmxadm {
namespace {

struct simple_item {
  char letter;
  log_field field;
};

// Items that take no argument. The forms with a {argument} are matched in compile_log_format
// before this table is searched.
constexpr simple_item simple_items[] = {
    {'h', log_field::remote_host},    {'a', log_field::remote_host},
    {'l', log_field::remote_logname}, {'u', log_field::remote_user},
    {'t', log_field::time},           {'r', log_field::request_line},
    {'s', log_field::status},         {'b', log_field::bytes_clf},
    {'B', log_field::bytes},          {'T', log_field::seconds},
    {'D', log_field::microseconds},   {'U', log_field::url_path},
    {'q', log_field::query},          {'m', log_field::method},
    {'H', log_field::protocol},       {'v', log_field::server_name},
    {'V', log_field::server_name},    {'p', log_field::local_port},
    {'P', log_field::process_id},     {'I', log_field::bytes_received},
    {'O', log_field::bytes_sent},     {'X', log_field::connection_state},
};

// Extends the last item when it is already a literal, so "ab%%c" compiles to the single item
// "ab%c" instead of four.
void append_literal(std::vector<log_item>& items, char c) {
  if (items.empty() || items.back().field != log_field::literal) items.push_back({log_field::literal, {}});
  items.back().text += c;
}

// Formatted once a second per thread: the local time conversion takes a
// lock and most of a small request's own work otherwise.
void append_time(std::int64_t microseconds, std::string& out) {
  // Needed because 0 is itself a valid second: without the flag, a first call for second 0 would
  // append the still empty text.
  thread_local bool known = false;
  thread_local std::time_t formatted_second = 0;
  thread_local char text[64];
  const std::time_t seconds = static_cast<std::time_t>(microseconds / 1000000);
  if (!known || seconds != formatted_second) {
    std::tm local{};
    localtime_r(&seconds, &local);
    std::strftime(text, sizeof text, "[%d/%b/%Y:%H:%M:%S %z]", &local);
    formatted_second = seconds;
    known = true;
  }
  out += text;
}

// Text from the client: quotes, backslashes, control bytes and bytes from
// 0x80 up escaped, so a request can neither forge or break log lines nor
// put bytes in them that a terminal or a log reader takes as commands.
void append_escaped(const std::string& text, std::string& out) {
  static const char hex[] = "0123456789abcdef";
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative and give a wrong index into hex.
    // As unsigned, 0xc3 yields 12 and 3, written as \xc3.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 15];
    } else {
      out += c;
    }
  }
}

void append_or_dash(const std::string& value, std::string& out) { out += value.empty() ? "-" : value; }

void append_escaped_or_dash(const std::string& value, std::string& out) {
  if (value.empty()) {
    out += '-';
  } else {
    append_escaped(value, out);
  }
}

}  // namespace

const char* predefined_log_format(const std::string& nickname) {
  if (strcasecmp(nickname.c_str(), "common") == 0) return "%h %l %u %t \"%r\" %>s %b";
  if (strcasecmp(nickname.c_str(), "combined") == 0)
    return "%h %l %u %t \"%r\" %>s %b \"%{Referer}i\" \"%{User-Agent}i\"";
  return nullptr;
}

// After a false return, items still holds what was compiled before the faulty item, so the caller
// must not render from it.
bool compile_log_format(const std::string& format, std::vector<log_item>& items, std::string& error) {
  items.clear();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      append_literal(items, format[i]);
      continue;
    }
    if (++i >= format.size()) {
      error = "log format ends with a lone '%'";
      return false;
    }
    if (format[i] == '%') {
      append_literal(items, '%');
      continue;
    }
    std::string argument;
    if (format[i] == '{') {
      const std::size_t close = format.find('}', i);
      if (close == std::string::npos) {
        error = "log format has an unclosed '%{'";
        return false;
      }
      // For "%{tid}P", i is 1 and close is 5: the argument is the 3 characters from index 2, and i
      // moves to 6, the P. Empty braces leave the argument empty, so "%{}h" compiles like "%h".
      argument = format.substr(i + 1, close - i - 1);
      i = close + 1;
    }
    while (i < format.size() && (format[i] == '>' || format[i] == '<')) ++i;
    // Catches "%>" and "%{Referer}" at the end of the format, where no letter is left to read. The
    // skipped > and < have no effect: "%>s" compiles like "%s".
    if (i >= format.size()) {
      error = "log format ends inside a '%' item";
      return false;
    }
    const char letter = format[i];
    // Without a header name the letter falls through to the table, which has no 'i', and is
    // refused.
    if (letter == 'i' && !argument.empty()) {
      items.push_back({log_field::header_in, argument});
      continue;
    }
    if (letter == 'P' && (argument == "pmx_thread_id" || argument == "tid")) {
      items.push_back({log_field::thread_id, {}});
      continue;
    }
    bool known = false;
    for (const auto& item : simple_items) {
      // An argument on a letter that takes none makes the item unknown, so "%{x}h" is an error
      // rather than a silent "%h".
      if (item.letter == letter && argument.empty()) {
        items.push_back({item.field, {}});
        known = true;
        break;
      }
    }
    if (!known) {
      error = "unknown log format item '%" + (argument.empty() ? "" : "{" + argument + "}") + letter + "'";
      return false;
    }
  }
  return true;
}

// Appends without clearing out, so several lines can be gathered in one buffer.
void render_log_line(const std::vector<log_item>& items, const request_record& r, std::string& out) {
  for (const auto& item : items) {
    switch (item.field) {
      case log_field::literal:
        out += item.text;
        break;
      case log_field::remote_host:
        out += r.remote_host;
        break;
      case log_field::remote_logname:
      case log_field::remote_user:
        // Neither value is in the record; the dash keeps the column in place for log readers.
        out += '-';
        break;
      case log_field::time:
        append_time(r.start_microseconds, out);
        break;
      case log_field::request_line:
        if (r.method.empty()) {
          out += '-';
        } else {
          append_escaped(
              r.method + " " + r.target_prefix + r.path + (r.query.empty() ? "" : "?" + r.query) + " " + r.protocol,
              out);
        }
        break;
      case log_field::status:
        out += std::to_string(r.status);
        break;
      case log_field::bytes_clf:
        out += r.body_bytes == 0 ? "-" : std::to_string(r.body_bytes);
        break;
      case log_field::bytes:
        out += std::to_string(r.body_bytes);
        break;
      case log_field::header_in: {
        // The lookup runs now, so header_context must still be valid when the line is rendered. A
        // header that is present but empty adds nothing, while an absent one gives a dash.
        const char* value = r.header != nullptr ? r.header(r.header_context, item.text.c_str()) : nullptr;
        if (value != nullptr) {
          append_escaped(value, out);
        } else {
          out += '-';
        }
        break;
      }
      case log_field::seconds:
        // Whole seconds, cut off and not rounded: 1999999 microseconds gives 1.
        out += std::to_string(r.duration_microseconds / 1000000);
        break;
      case log_field::microseconds:
        out += std::to_string(r.duration_microseconds);
        break;
      case log_field::url_path:
        append_escaped(r.path, out);
        break;
      case log_field::query:
        // An empty query adds nothing, not a dash, so "%U%q" joins up to the path and query as
        // requested.
        append_escaped(r.query.empty() ? "" : "?" + r.query, out);
        break;
      case log_field::method:
        append_escaped_or_dash(r.method, out);
        break;
      case log_field::protocol:
        append_escaped_or_dash(r.protocol, out);
        break;
      case log_field::server_name:
        append_or_dash(r.server_name, out);
        break;
      case log_field::local_port:
        out += std::to_string(r.local_port);
        break;
      case log_field::process_id:
        out += std::to_string(::getpid());
        break;
      case log_field::thread_id:
        // The id of the thread that renders the line, which is the serving thread only if the
        // caller renders there.
        out += std::to_string(::syscall(SYS_gettid));
        break;
      case log_field::bytes_received:
        out += std::to_string(r.bytes_in);
        break;
      case log_field::bytes_sent:
        out += std::to_string(r.body_bytes);
        break;
      case log_field::connection_state:
        // Aborted is tested first because keep_alive defaults to true and may still be set on a
        // broken connection.
        out += r.aborted ? 'X' : (r.keep_alive ? '+' : '-');
        break;
    }
  }
  out += '\n';
}

}  // namespace pmxadm
