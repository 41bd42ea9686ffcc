#pragma once

// Header fields: the ones a user gives a task (a pasted browser command, the command line's
// --header) and the ones a response brings. Names compare ignoring ASCII case; texts are
// UTF-8. The secret fields (Cookie, Authorization) go only to the scheme, host and port of
// the task's own address. Pure functions and values, any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantrel::net {

struct HeaderField {
  std::string name;
  std::string value;
  bool operator==(const HeaderField&) const = default;
};

// Fields in the order they were first set, with a lookup by lower-cased name, so setting n
// fields costs O(n) whatever their names.
class HeaderFields {
 public:
  HeaderFields() = default;
  HeaderFields(std::initializer_list<HeaderField> fields);

  // Replaces the value of the field of that name, or adds it at the end.
  void Set(HeaderField field);
  // Like Set, but a second Cookie is joined to the first with "; ", as one request's cookies
  // are one list.
  void SetJoiningCookies(HeaderField field);
  // Adds the field even when one of that name is there (a response may repeat a name); Find
  // then gives the first.
  void Append(HeaderField field);
  void Remove(std::string_view name);

  const HeaderField* Find(std::string_view name) const;
  bool Has(std::string_view name) const { return Find(name) != nullptr; }

  bool empty() const { return fields_.empty(); }
  std::size_t size() const { return fields_.size(); }
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }
  bool operator==(const HeaderFields& other) const { return fields_ == other.fields_; }

 private:
  std::vector<HeaderField> fields_;
  std::unordered_map<std::string, std::size_t> index_;  // lower-cased name -> first field
};

// "Name: value" (the value trimmed of spaces and tabs, possibly empty); nothing when the line
// has no colon, the name is not an HTTP token, or the value holds a control byte other than a
// tab (RFC 9110 section 5.5), so that every field read can be stored and sent unchanged.
std::optional<HeaderField> ReadHeaderLine(std::string_view line);

// RFC 9110 section 5.6.2.
bool IsToken(std::string_view text);
// True when the value may be sent as it is: no control byte but tab (RFC 9110 section 5.5).
bool IsFieldValue(std::string_view value);

// Cookie and Authorization, in any letter case.
bool IsSecretField(std::string_view name);
bool HasSecretField(const HeaderFields& fields);

// `base` with every field of `over` set over it: a field of `over` replaces the one of the same
// name, Cookie included.
HeaderFields Overlay(HeaderFields base, const HeaderFields& over);

// The fields for a request to `url` of a task whose own address is `origin`: every field, the
// secret ones only when `url` has the scheme, host and port of `origin`.
HeaderFields FieldsFor(const HeaderFields& fields, std::string_view origin, std::string_view url);

// The fields' names joined by ", ", for the log (never a value).
std::string FieldNames(const HeaderFields& fields);

}  // namespace vantrel::net
