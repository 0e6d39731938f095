// SPDX-License-Identifier: GPL-3.0-or-later
// A strict reader of ADI text for the tests: what a careful logger would refuse, it refuses. Every
// byte ASCII, header text up to <EOH>, each field <NAME:LENGTH> followed by exactly LENGTH bytes
// of printable ASCII, only blanks and line breaks between fields, each record ended by <EOR>.
#pragma once

#include <cctype>
#include <map>
#include <string>
#include <vector>

using AdifFields = std::map<std::string, std::string>;  // names in capitals

struct AdifText {
  bool ok = false;
  std::string error;       // why not, with the byte offset
  bool hasHeader = false;  // text that did not start with '<'
  std::string preamble;    // the header's free text before its first field
  AdifFields header;
  std::vector<AdifFields> records;
};

inline AdifText ReadAdifStrictly(const std::string& text) {
  AdifText out;
  const auto fail = [&](size_t at, const std::string& why) {
    out.ok = false;
    out.error = why + " at byte " + std::to_string(at);
    return out;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) > 0x7E) return fail(i, "a byte beyond ASCII");
  }
  size_t i = 0;
  bool inHeader = false;
  if (!text.empty() && text[0] != '<') {
    out.hasHeader = inHeader = true;
    i = text.find('<');
    if (i == std::string::npos) return fail(text.size(), "a header without <EOH>");
    out.preamble = text.substr(0, i);
  }
  AdifFields record;
  while (true) {
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\r' || text[i] == '\n' || text[i] == '\t')) {
      ++i;
    }
    if (i == text.size()) break;
    if (text[i] != '<') return fail(i, "text between fields");
    const size_t close = text.find('>', i);
    if (close == std::string::npos) return fail(i, "a tag without >");
    std::string tag = text.substr(i + 1, close - i - 1);
    for (char& c : tag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const size_t tagAt = i;
    i = close + 1;
    if (tag == "EOH") {
      if (!inHeader) return fail(tagAt, "<EOH> outside a header");
      inHeader = false;
      continue;
    }
    if (tag == "EOR") {
      if (inHeader) return fail(tagAt, "<EOR> in the header");
      if (record.empty()) return fail(tagAt, "an empty record");
      out.records.push_back(std::move(record));
      record.clear();
      continue;
    }
    const size_t colon = tag.find(':');
    if (colon == std::string::npos || colon == 0) return fail(tagAt, "a tag without a length");
    const std::string name = tag.substr(0, colon);
    for (const char c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
        return fail(tagAt, "a field name with '" + std::string(1, c) + "'");
      }
    }
    std::string length = tag.substr(colon + 1);
    if (const size_t type = length.find(':'); type != std::string::npos) length.resize(type);
    if (length.empty() || length.size() > 6 ||
        length.find_first_not_of("0123456789") != std::string::npos) {
      return fail(tagAt, "a length that is not a number");
    }
    const size_t n = std::stoul(length);
    if (n == 0) return fail(tagAt, "a field of no length");  // we never write one
    if (i + n > text.size()) return fail(tagAt, "a field longer than the text");
    const std::string data = text.substr(i, n);
    for (size_t k = 0; k < data.size(); ++k) {
      if (data[k] < 0x20) return fail(i + k, "a control character in " + name);
    }
    i += n;
    AdifFields& into = inHeader ? out.header : record;
    if (!into.emplace(name, data).second) return fail(tagAt, "a second " + name);
  }
  if (inHeader) return fail(text.size(), "a header without <EOH>");
  if (!record.empty()) return fail(text.size(), "a record without <EOR>");
  out.ok = true;
  return out;
}
