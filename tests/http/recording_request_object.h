#pragma once

// A request object that records every member call, in order, as one line of text, and answers
// the reads with a canned response. Test double for the order and values of the calls.

#include <string>
#include <vector>

#include "http/request_object.h"

namespace vantrel::test {

class RecordingRequestObject final : public RequestObject {
 public:
  // The canned response.
  Bytes body;
  Text headers;
  int status = 0;
  bool complete = true;

  // "SetTimeouts(15000, 15000, 15000, 15000)", "Open(GET, http://a/, false)",
  // "Option(4, 13056)", "SetRequestHeader(Accept, */*)", "Send(text: a=1)",
  // "Send(bytes: <the bytes>)", "SetBodySink", "ResponseBody", ...
  std::vector<std::string> calls;

  // The calls whose text starts with prefix.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;

  void SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) override;
  void SetProxy(int setting, const Text& server) override;
  void Open(const Text& method, const Text& url, bool async) override;
  void Option(int index, int value) override;
  void SetCredentials(const Text& user, const Text& password, int target) override;
  void SetRequestHeader(const Text& name, const Text& value) override;
  void Send(const Text& requestBody) override;
  void Send(const Bytes& requestBody) override;
  void SetBodySink(BodySink sink) override;
  void SetAbortCheck(AbortCheck check) override;
  Bytes ResponseBody() override;
  Text GetAllResponseHeaders() override;
  int Status() override;
  bool Complete() override;
};

}  // namespace vantrel::test
