#pragma once

#include <string>

namespace vantrel::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes. path() has no trailing "/" and is UTF-8 (ASCII in practice).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Helpers for fixtures written without the code under test.
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);

}  // namespace vantrel::test
