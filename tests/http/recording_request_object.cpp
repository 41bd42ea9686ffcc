/*
 * Implements the recording test double. Each override appends one formatted line to calls, in the
 * order HttpRequest makes them. The read methods also return the canned body, headers, status and
 * completion flag set by the test, and CallsStartingWith filters the log by prefix.
 */
#include "recording_request_object.h"

namespace vantrel::test {

std::vector<std::string> RecordingRequestObject::CallsStartingWith(
    const std::string& prefix) const {
  std::vector<std::string> matching;
  for (const std::string& call : calls) {
    // A plain prefix match, so "SetRequestHeader(Content-Type" picks out one header while
    // "SetRequestHeader" picks out all of them.
    if (call.starts_with(prefix)) {
      matching.push_back(call);
    }
  }
  return matching;
}

void RecordingRequestObject::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
  calls.push_back("SetTimeouts(" + std::to_string(resolveMs) + ", " + std::to_string(connectMs) +
                  ", " + std::to_string(sendMs) + ", " + std::to_string(receiveMs) + ")");
}

void RecordingRequestObject::SetProxy(int setting, const Text& server) {
  calls.push_back("SetProxy(" + std::to_string(setting) + ", " + server + ")");
}

void RecordingRequestObject::Open(const Text& method, const Text& url, bool async) {
  // The async flag is printed as true or false; every expected Open line shows false.
  calls.push_back("Open(" + method + ", " + url + ", " + (async ? "true" : "false") + ")");
}

void RecordingRequestObject::Option(int index, int value) {
  calls.push_back("Option(" + std::to_string(index) + ", " + std::to_string(value) + ")");
}

void RecordingRequestObject::SetCredentials(const Text& user, const Text& password, int target) {
  calls.push_back("SetCredentials(" + user + ", " + password + ", " + std::to_string(target) + ")");
}

void RecordingRequestObject::SetRequestHeader(const Text& name, const Text& value) {
  calls.push_back("SetRequestHeader(" + name + ", " + value + ")");
}

void RecordingRequestObject::Send(const Text& requestBody) {
  calls.push_back("Send(text: " + requestBody + ")");
}

void RecordingRequestObject::Send(const Bytes& requestBody) {
  // The bytes are copied into the line as they are, embedded NULs included, which is what the
  // test's "b\0c"s expectation relies on.
  calls.push_back("Send(bytes: " + std::string(requestBody.begin(), requestBody.end()) + ")");
}

// The check is neither stored nor called, so only the fact that it was installed shows up in the
// log.
void RecordingRequestObject::SetAbortCheck(AbortCheck) {
  calls.push_back("SetAbortCheck");
}

// The sink is dropped as well, so the body reaches the test only through ResponseBody.
void RecordingRequestObject::SetBodySink(BodySink) {
  calls.push_back("SetBodySink");
}

Bytes RecordingRequestObject::ResponseBody() {
  calls.push_back("ResponseBody");
  // Returns a copy of the canned body, so the test's field stays unchanged for later checks.
  return body;
}

Text RecordingRequestObject::GetAllResponseHeaders() {
  calls.push_back("GetAllResponseHeaders");
  return headers;
}

int RecordingRequestObject::Status() {
  calls.push_back("Status");
  return status;
}

bool RecordingRequestObject::Complete() {
  calls.push_back("Complete");
  return complete;
}

}  // namespace vantrel::test
