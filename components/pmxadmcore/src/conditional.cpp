/*
 * Decides from the conditional fields whether a request goes on, and whether its range may be
 * used. The fields that can fail it are weighed before those that can answer not_modified. A date
 * parse_http_date cannot read is passed over in evaluate but makes range_applies false.
 */
#include "conditional.h"

#include <cstring>

#include "http_date.h"

namespace pmxadm {
namespace {

// "*" alone; a list of entity tags never matches, as none is ever sent.
bool any_representation(const char* field) {
  while (*field == ' ' || *field == '\t') ++field;
  const char* end = field + std::strlen(field);
  while (end > field && (end[-1] == ' ' || end[-1] == '\t')) --end;
  // The length test comes first, so an empty field is refused without a match on its content.
  return end - field == 1 && *field == '*';
}

}  // namespace

precondition evaluate(const conditions& given, std::time_t modified, std::time_t now) {
  if (given.if_match != nullptr) {
    if (!any_representation(given.if_match)) return precondition::failed;
  } else if (given.if_unmodified_since != nullptr) {
    if (const auto date = parse_http_date(given.if_unmodified_since); date && modified > *date)
      return precondition::failed;
  }
  if (given.if_none_match != nullptr)
    return any_representation(given.if_none_match) ? precondition::not_modified : precondition::proceed;
  if (given.if_modified_since != nullptr) {
    // With a date of 100, a file modified at 100 is not_modified and one at 101 proceeds.
    if (const auto date = parse_http_date(given.if_modified_since); date && *date <= now && modified <= *date)
      return precondition::not_modified;
  }
  return precondition::proceed;
}

bool range_applies(const conditions& given, std::time_t modified) {
  if (given.if_range == nullptr) return true;
  const auto date = parse_http_date(given.if_range);
  return date && *date == modified;
}

}  // namespace pmxadm
