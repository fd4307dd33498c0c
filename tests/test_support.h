// Shared helpers for unit tests: temporary folders and files.
#ifndef KORVANT_TESTS_TEST_SUPPORT_H_
#define KORVANT_TESTS_TEST_SUPPORT_H_

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

/// A fresh folder that is removed with everything in it at the end.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    char pattern[] = "/tmp/korvant-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ScopedTempDir() {
    std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) {
    }
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace testing_support

#endif  // KORVANT_TESTS_TEST_SUPPORT_H_
