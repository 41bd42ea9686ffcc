#pragma once

// Certificates for TLS tests, made with the openssl command in a temporary folder: a test
// authority, a server certificate it signed for 127.0.0.1 and localhost, and one it signed for
// another name. Files are PEM; the folder goes with the object.

#include <string>

#include "support/temp_dir.h"

namespace vantrel::test {

class TestCertificates {
 public:
  TestCertificates();

  // False when openssl failed (a test failure has been reported).
  bool ok() const { return ok_; }
  std::string authority() const { return folder_.File("ca.pem"); }
  std::string certificate() const { return folder_.File("local.pem"); }
  std::string key() const { return folder_.File("local.key"); }
  std::string otherNameCertificate() const { return folder_.File("other.pem"); }
  std::string otherNameKey() const { return folder_.File("other.key"); }

 private:
  TempDir folder_;
  bool ok_ = false;
};

}  // namespace vantrel::test
