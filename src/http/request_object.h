#pragma once

// The request object: one HTTP exchange driven by member calls in the manner of the desktop
// automation object this program was first written against. Open, then options and request
// headers, then Send, which blocks until the exchange ends; then the response members. A call
// that cannot be carried out has no effect and reports nothing; a read after a failed exchange
// gives the empty value (an empty body, "", status 0).
//
// Texts are GBK. One object serves one thread at a time; different objects may be used from
// different threads at once.

#include <cstddef>
#include <functional>
#include <memory>

#include "runtime/bytes.h"
#include "runtime/text.h"

namespace vantrel {

// Receives the response body piece by piece instead of the object keeping it. Returning false
// aborts the exchange, which then counts as failed.
using BodySink = std::function<bool(const unsigned char* data, std::size_t size)>;

// Asked about once a second during an exchange, also while connecting or waiting for an
// answer; true abandons the exchange, which then counts as failed.
using AbortCheck = std::function<bool()>;

// Indexes and values for RequestObject::Option.
inline constexpr int kOptionIgnoreCertificateErrors = 4;
inline constexpr int kOptionEnableRedirects = 6;
inline constexpr int kIgnoreUnknownCa = 0x0100;
inline constexpr int kIgnoreWrongUsage = 0x0200;
inline constexpr int kIgnoreWrongHostName = 0x1000;
inline constexpr int kIgnoreExpired = 0x2000;
inline constexpr int kIgnoreAllCertificateErrors = 13056;  // the four flags above

// Proxy setting of SetProxy that names a proxy server.
inline constexpr int kProxySettingNamed = 2;

// Credential targets of SetCredentials.
inline constexpr int kCredentialsForServer = 0;
inline constexpr int kCredentialsForProxy = 1;

class RequestObject {
 public:
  virtual ~RequestObject() = default;

  // Resolve, connect, send and receive timeouts in milliseconds; 0 waits without limit.
  virtual void SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) = 0;
  // With kProxySettingNamed, sends requests through `server` ("host:port"); other settings
  // are ignored.
  virtual void SetProxy(int setting, const Text& server) = 0;
  // Starts a new exchange: forgets the request headers, the body sink and the last response.
  // Only synchronous exchanges exist, so `async` must be false.
  static constexpr bool kSynchronous = false;
  virtual void Open(const Text& method, const Text& url, bool async) = 0;
  // Option(kOptionEnableRedirects) := 0 stops following redirects;
  // Option(kOptionIgnoreCertificateErrors) := flags accepts certificates with those errors.
  virtual void Option(int index, int value) = 0;
  virtual void SetCredentials(const Text& user, const Text& password, int target) = 0;
  // Adds a header, replacing one of the same name. Refused: an empty name, a name that is not
  // an HTTP token, a value holding CR or LF.
  virtual void SetRequestHeader(const Text& name, const Text& value) = 0;
  // Performs the exchange with a body given as text (sent as UTF-8) or as bytes.
  virtual void Send(const Text& body) = 0;
  virtual void Send(const Bytes& body) = 0;

  // Not in the original object: call after Open and before Send to stream the body.
  virtual void SetBodySink(BodySink sink) = 0;
  // Not in the original object: call after Open and before Send to be able to abandon the
  // exchange (a download that is being stopped).
  virtual void SetAbortCheck(AbortCheck check) = 0;

  // Hands over the body of the last exchange; a second read gives an empty buffer. Empty when
  // the exchange failed or was cut short, and when a body sink received it.
  virtual Bytes ResponseBody() = 0;
  // The response's header lines ("Name: value", joined by CR LF) without the status line.
  virtual Text GetAllResponseHeaders() = 0;
  // The status code of the response; 0 when none arrived.
  virtual int Status() = 0;
  // Not in the original object: true when the last exchange received its whole response,
  // false when it failed or was cut short.
  virtual bool Complete() = 0;
};

// A reference to a request object that a caller holds across calls; empty means none.
using SessionObject = std::shared_ptr<RequestObject>;

// Makes a new request object; an empty result means none could be made.
using RequestObjectFactory = std::function<SessionObject()>;

// Lets go of the caller's reference and leaves the variable empty; an empty one stays so.
void ReleaseAutomationObject(SessionObject& object);

}  // namespace vantrel
