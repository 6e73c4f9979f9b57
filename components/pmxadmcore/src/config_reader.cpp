// One configuration pass: -C directives, the configuration file read into
// the suite's configuration tree, the tree and the -c directives applied in
// order, with <IfDefine> and <IfModule> honoured. A mistake is reported with
// the file and line it stands on and fails the pass.
#include <strings.h>
#include <sys/stat.h>

#include <apr_strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "conftree/conf_tree.h"
#include "core_state.h"
#include "directives.h"
#include "paths.h"
#include "pmxadmcore/ap_config.h"
#include "pmxadmcore/ap_log.h"
#include "settings.h"
#include "url_path.h"

// Text, node memory and root live and die together. Once conf_read has run, the text must not be
// changed or moved, or the names and arguments in the nodes would point at the wrong bytes.
struct ap_directive_t {
  std::string text;  // the tree refers into it
  conftree::arena memory;
  conftree::conf_node* root = nullptr;
};

namespace pmxadm {
namespace {

constexpr int always = APLOG_STARTUP | APLOG_EMERG;

// Sections applied inside one another, at most: the walk goes one call
// deeper per level, and a file nested deeper is refused rather than let it
// run out of stack.
constexpr int max_nesting = 100;

// Hands a heap object to the pool, which runs its destructor when it is cleared or destroyed; pool
// memory alone would be released without one. Nothing else may delete the object afterwards.
template <typename T>
void delete_with_pool(apr_pool_t* pool, T* object) {
  apr_pool_cleanup_register(
      pool, object,
      [](void* data) -> apr_status_t {
        delete static_cast<T*>(data);
        return APR_SUCCESS;
      },
      apr_pool_cleanup_null);
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string_view cursor = text;
  while (!cursor.empty()) conftree::conf_decode_word(cursor, words.emplace_back());
  return words;
}

bool same(std::string_view name, std::string_view known) { return conftree::conf_same_name(name, known); }

bool is_defined(const std::string& name) { return ap_exists_config_define(name.c_str()) != 0; }

// Takes its own copy because it rewrites the name: "mod_dir.c" loses its suffix, and "dir_module"
// becomes "mod_dir". The comparison is exact, case included.
bool module_known(std::string name) {
  static const char* const modules[] = {"core",       "mod_log_config", "mod_mime", "mod_dir",
                                        "mod_status", "mpm_pmx",        "mod_authz"};
  if (name.size() > 2 && name.compare(name.size() - 2, 2, ".c") == 0) name.resize(name.size() - 2);
  if (name.size() > 7 && name.compare(name.size() - 7, 7, "_module") == 0)
    name = "mod_" + name.substr(0, name.size() - 7);
  for (const char* known : modules) {
    if (name == known) return true;
  }
  return false;
}

// The condition of "<IfDefine X>" / "<IfModule !X>": the word before '>'.
bool condition_holds(std::string_view args, bool (*test)(const std::string&), std::string& error) {
  std::string_view text = args;
  // The last '>' counts, and whatever follows it on the line is dropped.
  const auto close = text.rfind('>');
  if (close == std::string::npos) {
    error = "the section line lacks its closing '>'";
    return false;
  }
  text = text.substr(0, close);
  const auto words = words_of(text);
  if (words.size() != 1 || words[0].empty() || words[0] == "!") {
    error = "the section takes one name";
    return false;
  }
  const bool negated = words[0][0] == '!';
  // For "!X" with X not defined the test gives false and negated is true, so the two differ and
  // the section holds. A false result can also mean a mistake, so callers look at error first.
  return test(negated ? words[0].substr(1) : words[0]) != negated;
}

// Gives module_known the signature condition_holds asks for; it takes its argument by value, so
// its own address would not fit.
bool module_test(const std::string& name) { return module_known(name); }

// Blank lines and comments (a comment keeps its leading whitespace).
bool is_directive(const conftree::conf_node& line) {
  const std::string_view name = line.name;
  return !name.empty() && name[0] != '#' && name[0] != ' ' && name[0] != '\t';
}

// A NUL byte would end the text where it stands once it is handed on as a
// C string, so the directive would mean less than it says.
bool holds_nul(const conftree::conf_node& line) {
  return line.name.find('\0') != std::string_view::npos || line.args.find('\0') != std::string_view::npos;
}

// Windows editors begin a UTF-8 file with a byte-order mark; it is no part of
// the first directive.
void drop_byte_order_mark(std::string& text) {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  // substr stops at the end of the text, so a file shorter than the mark simply does not match.
  if (std::string_view(text).substr(0, mark.size()) == mark) text.erase(0, mark.size());
}

// Applies a tree to the settings by recursion: walk goes along siblings, section opens a
// container, and walk_inside calls walk again for a body that holds. The first mistake ends every
// level, leaving its message and line in the object; what was applied before it stays in the
// settings.
class walker {
 public:
  explicit walker(pmx_settings& settings) : context_{settings} {}

  // Applies [first, stop); false with error() and line() set.
  bool walk(const conftree::conf_node* first, const conftree::conf_node* stop) {
    for (const conftree::conf_node* node = first; node != stop; node = node->next) {
      // The line a container stands for is its first child, so the NUL check has to look there and
      // not at the container node.
      const conftree::conf_node& line = node->child != nullptr ? *node->child : *node;
      if (is_directive(line) && holds_nul(line)) return fail(&line, "the directive holds a NUL byte");
      if (node->child != nullptr) {
        if (!section(node)) return false;
        continue;
      }
      if (!is_directive(*node)) continue;
      const std::string_view name = node->name;
      if (same(name, "<IfDefine")) {
        // The tree keeps <IfDefine> and its closer as plain lines among their siblings, not as a
        // container, so the end has to be searched for.
        const conftree::conf_node* end = matching_end(node, stop);
        if (end == nullptr) return fail(node, "<IfDefine> is not closed by </IfDefine>");
        std::string error;
        const bool holds = condition_holds(node->args, is_defined, error);
        if (!error.empty()) return fail(node, "<IfDefine>: " + error);
        // A body that does not hold is stepped over unread, so mistakes inside it are not
        // reported.
        if (holds && !walk_inside(node, node->next, end)) return false;
        // The loop's own step then moves past the closer, which would otherwise be refused below
        // as one without an opener.
        node = end;
        continue;
      }
      if (same(name, "</IfDefine>")) return fail(node, "</IfDefine> without <IfDefine>");
      // This also catches a closing line that stands alone, since its name begins with '<' too.
      if (name[0] == '<') return fail(node, std::string(name) + " is not a section this server knows");
      // An empty string means the directive was applied; anything else is the message to report.
      const std::string error = apply_directive(context_, std::string(name).c_str(), words_of(node->args));
      if (!error.empty()) return fail(node, error);
    }
    return true;
  }

  const std::string& error() const { return error_; }
  int line() const { return line_; }

 private:
  bool fail(const conftree::conf_node* node, const std::string& error) {
    error_ = error;
    line_ = node->line;
    return false;
  }

  // The body of a section that holds: one level deeper.
  bool walk_inside(const conftree::conf_node* opener, const conftree::conf_node* first,
                   const conftree::conf_node* stop) {
    // The check precedes the increment, so 100 levels are applied and the 101st is refused.
    // Sections that do not hold never get here and do not count.
    if (depth_ == max_nesting)
      return fail(opener, "sections nest more than " + std::to_string(max_nesting) + " levels deep");
    ++depth_;
    const bool applied = walk(first, stop);
    --depth_;
    return applied;
  }

  // Looks along the siblings only, so a closer inside a container is not found for an opener
  // outside it. An inner opener raises depth to 1, its closer lowers it to 0, and the next closer,
  // met at 0, is the one returned.
  static const conftree::conf_node* matching_end(const conftree::conf_node* open, const conftree::conf_node* stop) {
    int depth = 0;
    for (const conftree::conf_node* node = open->next; node != stop; node = node->next) {
      if (same(node->name, "<IfDefine")) ++depth;
      if (same(node->name, "</IfDefine>") && depth-- == 0) return node;
    }
    return nullptr;
  }

  // A container: its first child is the opener line, its last the closer.
  bool section(const conftree::conf_node* container) {
    const conftree::conf_node* opener = container->child;
    const conftree::conf_node* stop = nullptr;
    const std::string_view closer = conftree::conf_section_closer(opener->name);
    const conftree::conf_node* last = opener;
    while (last->next != nullptr) last = last->next;
    // The closer is kept out of the body, because walk would refuse its name as an unknown
    // section.
    if (last != opener && !closer.empty() && same(last->name, closer)) stop = last;
    const conftree::conf_node* body = opener->next;
    std::string error;
    if (same(opener->name, "<IfModule")) {
      const bool holds = condition_holds(opener->args, module_test, error);
      if (!error.empty()) return fail(opener, "<IfModule>: " + error);
      // Leaving out a section that does not hold counts as success.
      return !holds || walk_inside(opener, body, stop);
    }
    const bool directory = same(opener->name, "<Directory");
    const bool location = same(opener->name, "<Location");
    if (!directory && !location) return fail(opener, std::string(opener->name) + "> sections are not supported");
    // <IfModule> and <IfDefine> set neither pointer, so they may stand around or inside these
    // sections. Refusing the nesting also means no entry is added here while a pointer to an
    // earlier one is in use.
    if (context_.directory != nullptr || context_.location != nullptr)
      return fail(opener, std::string(opener->name) + "> cannot stand inside another section");
    std::string_view args = opener->args;
    const auto close = args.rfind('>');
    if (close == std::string_view::npos) return fail(opener, std::string(opener->name) + "> lacks its closing '>'");
    const auto words = words_of(args.substr(0, close));
    if (words.size() != 1 || words[0].empty()) return fail(opener, std::string(opener->name) + "> takes one path");
    directive_context outer = context_;
    if (directory) {
      // Entries are added in the order the sections are met, and a path given twice gets two of
      // them. The pointer is taken after push_back, so it refers to the stored entry.
      context_.settings.directories.push_back({words[0], {}, access::unset, {}});
      context_.directory = &context_.settings.directories.back();
    } else {
      std::string prefix;
      if (!location_prefix(words[0], prefix))
        return fail(opener, "<Location> takes a URL path that begins with '/', not \"" + words[0] + "\"");
      context_.settings.locations.push_back({prefix, access::unset});
      context_.location = &context_.settings.locations.back();
    }
    // The result is held back so that the context is restored after a failure as well.
    const bool applied = walk_inside(opener, body, stop);
    context_.directory = outer.directory;
    context_.location = outer.location;
    return applied;
  }

  // The prefix in the spelling requests are matched in (decoded, without
  // "//", "." or ".."); false for one that no request path can have.
  static bool location_prefix(const std::string& written, std::string& prefix) {
    const request_path parsed = parse_request_path(written);
    if (parsed.status != 0) return false;
    prefix = normalised_path(parsed);
    return true;
  }

  // The settings being filled and the section now open; both section pointers are null outside
  // <Directory> and <Location>.
  directive_context context_;
  std::string error_;
  int line_ = 0;
  int depth_ = 0;
};

// Applies the -C or -c directives; false after logging the first mistake.
bool apply_command_line(pmx_settings& settings, const apr_array_header_t* lines, const char* option) {
  if (lines == nullptr) return true;
  for (int i = 0; i < lines->nelts; ++i) {
    const char* text = APR_ARRAY_IDX(lines, i, const char*);
    // Each argument is read as a small configuration of its own, so a section cannot begin in one
    // and end in the next.
    ap_directive_t tree;
    tree.text = text;
    // A failed read is treated as lack of memory; the exception is caught in the exported
    // functions, so it does not leave through the C interface.
    if (conftree::conf_read(tree.text, tree.memory, &tree.root) != 0) throw std::bad_alloc();
    walker walk(settings);
    if (!walk.walk(tree.root, nullptr)) {
      ap_log_error(APLOG_MARK, always, 0, nullptr, "Syntax error in %s directive \"%s\":", option, text);
      ap_log_error(APLOG_MARK, always, 0, nullptr, "%s", walk.error().c_str());
      return false;
    }
  }
  return true;
}

// Builds the settings and the server record, applies the -C directives, then reads the file into a
// tree without applying it; ap_process_config_tree does that later. On failure it returns null and
// leaves *conftree as it was.
server_rec* read_config(process_rec* process, const char* filename, ap_directive_t** conftree) {
  auto* settings = new pmx_settings;
  delete_with_pool(process->pconf, settings);
  // A std::string must not be built from a null pointer.
  settings->server_root = ap_server_root != nullptr ? ap_server_root : "";
  auto* server = static_cast<server_rec*>(apr_pcalloc(process->pconf, sizeof(server_rec)));
  server->process = process;
  server->settings = settings;
  // A plain pointer to an object pconf owns, so it must not be used once that pool is cleared.
  core().settings = settings;
  // This comes before the file name is resolved, because the root it is resolved against is read
  // from the settings afterwards.
  if (!apply_command_line(*settings, ap_server_pre_read_config, "-C")) return nullptr;
  ap_server_root = apr_pstrdup(process->pconf, settings->server_root.c_str());

  const std::string path = server_relative(settings->server_root, filename);
  server->config_file = apr_pstrdup(process->pconf, path.c_str());
  core().config_file = path;
  ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_DEBUG, 0, nullptr, "Reading the configuration file %s", path.c_str());
  std::string host;
  if (!host_path_of("", path, host)) {
    ap_log_error(APLOG_MARK, always, 0, nullptr, "%s: could not open the configuration file %s: its drive maps nowhere",
                 ap_server_argv0, path.c_str());
    return nullptr;
  }
  std::FILE* file = std::fopen(host.c_str(), "r");
  // Zeroed so that st_mode is defined when fstat fails: the error is then EINVAL, not a value read
  // from garbage.
  struct stat info {};
  if (file == nullptr || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    // errno is saved before fclose and the logging can change it. A directory may open for
    // reading, so it gets its own error here.
    const int error = file == nullptr ? errno : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    if (file != nullptr) std::fclose(file);
    ap_log_error(APLOG_MARK, always, 0, nullptr, "%s: could not open the configuration file %s: %s", ap_server_argv0,
                 path.c_str(), std::strerror(error));
    return nullptr;
  }
  auto* tree = new ap_directive_t;
  // Registered before anything is read, so the pool frees the tree on each failure path below.
  delete_with_pool(process->pconf, tree);
  char piece[64 * 1024];
  std::size_t got = 0;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) tree->text.append(piece, got);
  // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must be
  // asked before the file is closed.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    ap_log_error(APLOG_MARK, always, 0, nullptr, "%s: could not read the configuration file %s", ap_server_argv0,
                 path.c_str());
    return nullptr;
  }
  // This has to come before conf_read, as erasing shifts the bytes the nodes will refer to.
  drop_byte_order_mark(tree->text);
  if (conftree::conf_read(tree->text, tree->memory, &tree->root) != 0) throw std::bad_alloc();
  *conftree = tree;
  return server;
}

}  // namespace
}  // namespace pmxadm

using namespace pmxadm;

extern "C" {

// These three arrays hold const char* elements, and null stands for none given.
AP_DECLARE_DATA apr_array_header_t* ap_server_pre_read_config = nullptr;
AP_DECLARE_DATA apr_array_header_t* ap_server_post_read_config = nullptr;
AP_DECLARE_DATA apr_array_header_t* ap_server_config_defines = nullptr;
AP_DECLARE_DATA const char* ap_server_argv0 = "pmxadmind";
// The starting root for read_config, which then points it at a copy in pconf; from there on it
// lives only as long as that pool.
AP_DECLARE_DATA const char* ap_server_root = "/rovedo";
AP_DECLARE_DATA ap_directive_t* ap_conftree = nullptr;

// Compares exact bytes, so a define "SSL" does not satisfy <IfDefine ssl>.
AP_DECLARE(int) ap_exists_config_define(const char* name) {
  if (ap_server_config_defines == nullptr) return 0;
  for (int i = 0; i < ap_server_config_defines->nelts; ++i) {
    if (std::strcmp(APR_ARRAY_IDX(ap_server_config_defines, i, const char*), name) == 0) return 1;
  }
  return 0;
}

AP_DECLARE(server_rec*)
ap_read_config(process_rec* process, apr_pool_t* /*ptemp*/, const char* filename, ap_directive_t** conftree) {
  try {
    return read_config(process, filename, conftree);
  } catch (const std::bad_alloc&) {
    ap_log_error(APLOG_MARK, always, 0, nullptr, "%s: out of memory while reading the configuration", ap_server_argv0);
    return nullptr;
  }
}

// The -c directives come after the tree, so they work on settings the file has already changed.
// With a null tree they are applied alone. A failure does not undo what was applied before it.
AP_DECLARE(int)
ap_process_config_tree(server_rec* s, ap_directive_t* conftree, apr_pool_t* /*pconf*/, apr_pool_t* /*ptemp*/) {
  try {
    if (conftree != nullptr) {
      walker walk(*s->settings);
      if (!walk.walk(conftree->root, nullptr)) {
        ap_log_error(APLOG_MARK, always, 0, nullptr, "Syntax error on line %d of %s:", walk.line(), s->config_file);
        ap_log_error(APLOG_MARK, always, 0, nullptr, "%s", walk.error().c_str());
        return !OK;
      }
    }
    return apply_command_line(*s->settings, ap_server_post_read_config, "-c") ? OK : !OK;
  } catch (const std::bad_alloc&) {
    ap_log_error(APLOG_MARK, always, 0, nullptr, "%s: out of memory while applying the configuration", ap_server_argv0);
    return !OK;
  }
}

// Copies the name into p, with "localhost" when none is configured, so it should run once the
// directives have been applied.
AP_DECLARE(void) ap_fixup_virtual_hosts(apr_pool_t* p, server_rec* main_server) {
  const std::string& name = main_server->settings->server_name;
  main_server->server_hostname = apr_pstrdup(p, name.empty() ? "localhost" : name.c_str());
}

// Adds port 80 only to an empty list. Called before the configuration is applied, it would put
// port 80 beside the listeners configured later.
AP_DECLARE(void) pmx_default_listeners(apr_pool_t* /*p*/, server_rec* s) {
  if (s->settings->listens.empty()) s->settings->listens.push_back({"", 80, "80"});
}

}  // extern "C"
