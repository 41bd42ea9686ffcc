/*
 * Keeps header fields in first-set order beside an index from each lower-cased name to the first
 * field of that name, and parses, checks and filters fields. Every change keeps that index in step
 * (Remove by rebuilding it), and Find reads it.
 */
#include "net/header_fields.h"

#include <algorithm>

#include "base/text.h"
#include "net/origin.h"

namespace vantrel::net {
namespace {}  // namespace

HeaderFields::HeaderFields(std::initializer_list<HeaderField> fields) {
  for (const HeaderField& field : fields) {
    Set(field);
  }
}

void HeaderFields::Set(HeaderField field) {
  // try_emplace stores fields_.size() before the push, which is the new field's position; a name
  // already there keeps its first spelling and place, and only its value changes.
  const auto [at, added] = index_.try_emplace(ToLower(field.name), fields_.size());
  if (added) {
    fields_.push_back(std::move(field));
  } else {
    fields_[at->second].value = std::move(field.value);
  }
}

void HeaderFields::SetJoiningCookies(HeaderField field) {
  const auto at = index_.find(ToLower(field.name));
  if (at != index_.end() && EqualsIgnoringCase(field.name, "cookie")) {
    std::string& kept = fields_[at->second].value;
    // Joins only when both values are non-empty: "a=1" then "b=2" gives "a=1; b=2"; an empty value
    // on either side falls through to Set, which replaces.
    if (!kept.empty() && !field.value.empty()) {
      kept += "; " + field.value;
      return;
    }
  }
  Set(std::move(field));
}

void HeaderFields::Append(HeaderField field) {
  // try_emplace leaves an existing entry alone, so the index keeps naming the first field of the
  // name.
  index_.try_emplace(ToLower(field.name), fields_.size());
  fields_.push_back(std::move(field));
}

void HeaderFields::Remove(std::string_view name) {
  const std::string lower = ToLower(name);
  if (index_.erase(lower) == 0) {
    return;
  }
  // Every field of the name goes, repeats included, and later positions shift down, so the index
  // is rebuilt from scratch.
  std::erase_if(fields_,
                [&lower](const HeaderField& f) { return EqualsIgnoringCase(f.name, lower); });
  index_.clear();
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    index_.try_emplace(ToLower(fields_[i].name), i);
  }
}

const HeaderField* HeaderFields::Find(std::string_view name) const {
  const auto at = index_.find(ToLower(name));
  // The pointer is into fields_, so any later Set, Append or Remove may leave it dangling.
  return at == index_.end() ? nullptr : &fields_[at->second];
}

bool IsToken(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

bool IsFieldValue(std::string_view value) {
  return std::ranges::none_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

std::optional<HeaderField> ReadHeaderLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view name = Trim(line.substr(0, colon));
  const std::string_view value = Trim(line.substr(colon + 1));
  if (!IsToken(name) || !IsFieldValue(value)) {
    return std::nullopt;
  }
  return HeaderField{std::string(name), std::string(value)};
}

bool IsSecretField(std::string_view name) {
  return EqualsIgnoringCase(name, "cookie") || EqualsIgnoringCase(name, "authorization");
}

bool HasSecretField(const HeaderFields& fields) {
  return std::ranges::any_of(fields, [](const HeaderField& f) { return IsSecretField(f.name); });
}

HeaderFields Overlay(HeaderFields base, const HeaderFields& over) {
  for (const HeaderField& field : over) {
    base.Set(field);
  }
  return base;
}

HeaderFields FieldsFor(const HeaderFields& fields, std::string_view origin, std::string_view url) {
  // SameOrigin is false when either address cannot be read, so secrets are dropped then too.
  if (!HasSecretField(fields) || SameOrigin(origin, url)) {
    return fields;
  }
  HeaderFields scoped;
  for (const HeaderField& field : fields) {
    if (!IsSecretField(field.name)) {
      scoped.Set(field);
    }
  }
  return scoped;
}

std::string FieldNames(const HeaderFields& fields) {
  std::string names;
  for (const HeaderField& field : fields) {
    if (!names.empty()) {
      names += ", ";
    }
    names += field.name;
  }
  return names;
}

}  // namespace vantrel::net
