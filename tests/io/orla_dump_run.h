// Runs the orla-dump tool on a fixture file and returns what it printed.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace orla::test {

// What a shell command writes to its standard output; status receives pclose's status (-1 when
// the command could not be started).
inline std::string RunCommandOutput(const std::string& cmd, int& status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    status = -1;
    return out;
  }
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  status = pclose(p);
  return out;
}

// args: the file, optionally preceded by options. exitStatus receives pclose's status (0 when
// the tool succeeded).
inline std::string RunOrlaDump(const std::string& args, int& exitStatus) {
  return RunCommandOutput(std::string(ORLA_DUMP) + " " + args, exitStatus);
}

// The whole file, as the expected dumps beside the fixtures are compared.
inline std::string ReadExpectedDump(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace orla::test
