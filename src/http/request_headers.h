#pragma once

// The request headers a user gives a task (a pasted browser command, the command line's
// --header): sent with every request of the task in place of the defaults they name. The
// secret ones (Cookie, Authorization) go only to the host and port of the task's own address,
// never to another host that serves its segments or keys. Pure functions, any thread.

#include <optional>
#include <string_view>
#include <vector>

#include "runtime/text.h"

namespace vantrel {

struct HeaderField {
  Text name;
  Text value;
  bool operator==(const HeaderField&) const = default;
};
using HeaderFields = std::vector<HeaderField>;

// "Name: value" (the value trimmed, possibly empty); nothing when the line has no colon, the
// name is not an HTTP token, or the value holds a line break.
std::optional<HeaderField> ReadHeaderLine(std::string_view line);

// Cookie and Authorization, in any letter case.
bool IsSecretHeader(std::string_view name);

// Adds the field, replacing one of the same name (ignoring case); a second Cookie is joined
// to the first with "; ".
void SetHeaderField(HeaderFields& fields, HeaderField field);

// The header block (CR LF separated "Name: value" lines) for a request to `url` of a task
// whose own address is `origin`: every field, the secret ones only when `url` has the host
// and port of `origin`.
Text HeaderBlockFor(const HeaderFields& fields, std::string_view origin, std::string_view url);

// The fields' names joined by ", ", for the log (never a value).
Text HeaderNames(const HeaderFields& fields);

}  // namespace vantrel
