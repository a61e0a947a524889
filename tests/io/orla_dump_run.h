// Runs the orla-dump tool on a fixture file and returns what it printed.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace orla::test {

// args: the file, optionally preceded by options. exitStatus receives pclose's status (0 when
// the tool succeeded).
inline std::string RunOrlaDump(const std::string& args, int& exitStatus) {
  std::string cmd = std::string(ORLA_DUMP) + " " + args;
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    exitStatus = -1;
    return out;
  }
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  exitStatus = pclose(p);
  return out;
}

// The whole file, as the expected dumps beside the fixtures are compared.
inline std::string ReadExpectedDump(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace orla::test
