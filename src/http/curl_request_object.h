#pragma once

// The request object over a libcurl easy handle.
//
// Every object shares one process-wide cache of connections, DNS answers and TLS sessions, so
// consecutive and concurrent requests to one host reuse open connections. HTTP/2 is used when
// a server offers it over TLS; its lower-case header names are reported in the conventional
// capitalisation of HTTP/1.1 ("Set-Cookie"), so callers see one form whatever the protocol.
// Only http and https addresses are accepted, also as redirect targets. A proxy SetProxy names
// is used; without one, the environment's (http_proxy, https_proxy, no_proxy). A Cookie or
// Authorization header is not sent on to another host, port or scheme after a redirect
// (libcurl's rule for custom headers since 7.83, kept by leaving CURLOPT_UNRESTRICTED_AUTH off).
//
// Timeouts: resolve and connect together bound the time to connect; send and receive bound
// the time the exchange may go without moving a byte (whole seconds, rounded up).
//
// Certificate errors: curl cannot ignore one chain error alone, so ignoring an unknown
// authority, a wrong usage or an expired certificate turns off the chain check; ignoring a
// wrong host name turns off the name check.

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "http/request_object.h"

namespace vantrel {

class CurlRequestObject final : public RequestObject {
 public:
  CurlRequestObject();
  ~CurlRequestObject() override;
  CurlRequestObject(const CurlRequestObject&) = delete;
  CurlRequestObject& operator=(const CurlRequestObject&) = delete;

  // False when libcurl could not make a handle; every member then does nothing.
  bool valid() const { return easy_ != nullptr; }

  void SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) override;
  void SetProxy(int setting, const Text& server) override;
  void Open(const Text& method, const Text& url, bool async) override;
  void Option(int index, int value) override;
  void SetCredentials(const Text& user, const Text& password, int target) override;
  void SetRequestHeader(const Text& name, const Text& value) override;
  void Send(const Text& body) override;
  void Send(const Bytes& body) override;
  void SetBodySink(BodySink sink) override;
  void SetAbortCheck(AbortCheck check) override;
  Bytes ResponseBody() override;
  Text GetAllResponseHeaders() override;
  int Status() override;
  bool Complete() override;

 private:
  struct Header {
    std::string name;  // UTF-8
    std::string value;
  };

  void Perform(const unsigned char* body, std::size_t size);
  void ApplyOptions(const unsigned char* body, std::size_t size, curl_slist*& headers,
                    curl_slist*& proxyHeaders);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  CURL* easy_ = nullptr;

  // Settings that outlive an exchange, as the original object keeps them.
  int connectTimeoutMs_ = 60000;
  int idleTimeoutMs_ = 30000;
  std::string proxy_;
  std::string proxyUser_;
  std::string proxyPassword_;
  std::string serverUser_;
  std::string serverPassword_;
  bool hasServerCredentials_ = false;
  bool followRedirects_ = true;
  int ignoredCertificateErrors_ = 0;

  // The current exchange.
  bool opened_ = false;
  std::string method_;
  std::string url_;
  std::vector<Header> requestHeaders_;
  BodySink sink_;
  AbortCheck abort_;

  // The response.
  int status_ = 0;
  bool headersFromHttp2_ = false;
  bool headerBlockDone_ = false;
  bool bodyStarted_ = false;
  bool complete_ = false;
  std::vector<std::string> responseHeaderLines_;
  Bytes body_;
};

// A new CurlRequestObject, or an empty reference when libcurl could not make one.
SessionObject CreateCurlRequestObject();

}  // namespace vantrel
