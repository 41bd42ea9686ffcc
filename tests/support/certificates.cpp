/*
 * Builds a test authority and two server certificates by running the openssl command through the
 * shell. The constructor makes a self-signed authority in the object's temporary folder.
 * MakeSigned then makes a key and a request for each stem and signs them with that authority,
 * taking subjectAltName entries from an extension file. The && chain stops at the first failed
 * step and leaves ok_ false.
 */
#include "support/certificates.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantrel::test {
namespace {

// Output and errors are thrown away; only the shell's exit status counts.
bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A key and a certificate for `names` (subjectAltName entries) signed by the authority in
// `folder`.
bool MakeSigned(const std::string& folder, const std::string& stem, const std::string& names) {
  const std::string base = folder + "/" + stem;
  if (!Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + base +
           ".key -out " + base + ".csr -subj /CN=" + stem)) {
    return false;
  }
  // The extension file carries the names into the signed certificate.
  WriteFileBytes(base + ".ext", "subjectAltName=" + names + "\n");
  return Run("openssl x509 -req -in " + base + ".csr -CA " + folder + "/ca.pem -CAkey " + folder +
             "/ca.key -CAcreateserial -days 2 -out " + base + ".pem -extfile " + base + ".ext");
}

}  // namespace

TestCertificates::TestCertificates() {
  const std::string dir = folder_.path();
  ok_ = Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
            dir + "/ca.key -out " + dir + "/ca.pem -days 2 -subj /CN=Vantrel-Test-Authority") &&
        MakeSigned(dir, "local", "IP:127.0.0.1,DNS:localhost") &&
        MakeSigned(dir, "other", "DNS:other.example");
  if (!ok_) {
    ADD_FAILURE() << "openssl could not make the test certificates";
  }
}

}  // namespace vantrel::test
