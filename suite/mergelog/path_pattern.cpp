/*
 * Expands a path pattern by walking the folders it can match. The pattern is first cut into steps
 * that end at a wildcard component or at the end of the pattern; each step then lists one folder,
 * and each match is joined with the next step and expanded in turn. Results are appended to one
 * vector shared by the whole recursion.
 */
#include "path_pattern.h"

#include "winenv/find.h"

namespace mergelog {
namespace {

bool has_wildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// Steps: a fixed part and one wildcard component, or the fixed rest.
std::vector<std::string> steps_of(const std::string& pattern) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= pattern.size()) {
    std::size_t end = pattern.find('/', start);
    if (end == std::string::npos) end = pattern.size();
    // Empty components are dropped, so "a//b" is treated like "a/b".
    if (end > start) components.push_back(pattern.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::string> steps;
  std::string fixed;
  for (const auto& component : components) {
    if (has_wildcard(component)) {
      steps.push_back(fixed.empty() ? component : fixed + "/" + component);
      fixed.clear();
    } else {
      fixed = fixed.empty() ? component : fixed + "/" + component;
    }
  }
  if (!fixed.empty()) steps.push_back(fixed);
  return steps;
}

// `next` is the index of the step to join after this one. A last component without wildcards is
// also looked up in the listing, so only existing paths are returned.
void expand(const std::string& step, const std::vector<std::string>& steps, std::size_t next,
            std::vector<std::string>& results) {
  const auto slash = step.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : step.substr(0, slash);
  const std::string last = slash == std::string::npos ? step : step.substr(slash + 1);
  winenv::find_data data;
  winenv::FindHandle listing = winenv::find_first_file((folder.empty() ? "." : folder) + "/*", data);
  // A folder that cannot be listed adds nothing, which ends a branch without failing the whole
  // expansion.
  if (!listing) return;
  do {
    if (data.name == "." || data.name == ".." || !name_matches(last, data.name)) continue;
    const std::string path = folder.empty() ? data.name : folder + "/" + data.name;
    if (next < steps.size()) {
      expand(path + "/" + steps[next], steps, next + 1, results);
    } else {
      results.push_back(path);
    }
  } while (winenv::find_next_file(listing, data));
}

}  // namespace

bool name_matches(const std::string& pattern, const std::string& name) { return winenv::wildcard_match(pattern, name); }

std::vector<std::string> expand_path_pattern(const std::string& pattern) {
  std::vector<std::string> results;
  const std::vector<std::string> steps = steps_of(pattern);
  if (!steps.empty()) expand(steps[0], steps, 1, results);
  return results;
}

}  // namespace mergelog
