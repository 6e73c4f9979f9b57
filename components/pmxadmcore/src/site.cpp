/*
 * Settles the options and the access for one request by walking the site's section lists and
 * letting each match overwrite the one before it. The last match therefore wins, which makes the
 * most specific section decide only while both lists stay sorted shortest first.
 */
#include "site.h"

namespace pmxadm {

bool prefix_covers(const std::string& prefix, const std::string& path) {
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  return path.size() == prefix.size() || prefix.empty() || prefix.back() == '/' || path[prefix.size()] == '/';
}

effective_rules rules_for(const site& s, const std::string& host_path, const std::string& url_path,
                          access default_require) {
  effective_rules rules;
  rules.options = s.root_options;
  rules.require = default_require;
  for (const auto& rule : s.directories) {
    // A section without a resolved path must be passed over: an empty prefix covers every path, so
    // its rules would apply to the whole server.
    if (rule.host_path.empty() || !prefix_covers(rule.host_path, host_path)) continue;
    if (rule.options) rules.options = *rule.options;
    if (rule.require != access::unset) rules.require = rule.require;
  }
  for (const auto& rule : s.locations) {
    if (rule.require != access::unset && prefix_covers(rule.prefix, url_path)) rules.require = rule.require;
  }
  return rules;
}

}  // namespace pmxadm
