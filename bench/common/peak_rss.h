// Peak resident size of one task of a benchmark program, measured in a fresh process so that
// earlier cases do not raise it: the parent runs the program again with its arguments
// (ChildPeakMB), the child does the task and prints its high-water mark (PrintPeakMB).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace orla::bench {

// Runs this program with args (args[0] is the name it gets) and reads the MB it prints.
inline double ChildPeakMB(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(1);
  }
  close(fds[1]);
  char buf[64] = {};
  (void)!read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return std::atof(buf);
}

// A line of /proc/self/status in kB (VmHWM: the peak of this process image, which getrusage
// would not give after exec), -1 when missing.
inline long StatusKB(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  long kb = -1;
  const std::string format = std::string(key) + " %ld kB";
  while (f && std::fgets(line, sizeof line, f))
    if (std::sscanf(line, format.c_str(), &kb) == 1) break;
  if (f) std::fclose(f);
  return kb;
}

// The child's answer to ChildPeakMB.
inline void PrintPeakMB() { std::printf("%.1f\n", static_cast<double>(StatusKB("VmHWM:")) / 1024.0); }

}  // namespace orla::bench
