// The orla-convert program; tools/convert.h describes it.
#include <signal.h>

#include <string>
#include <vector>

#include "orla/base/temp_files.h"
#include "orla/tools/convert.h"

namespace {

// A conversion stopped from outside leaves no temporary file beside its output: the files
// are removed, then the signal ends the process as it would have.
extern "C" void StopOnSignal(int sig) {
  orla::RemoveTempFilesNow();
  ::raise(sig);  // the handler was reset to the default (SA_RESETHAND) and runs on return
}

void InstallSignalHandlers() {
  struct sigaction stop {};
  stop.sa_handler = StopOnSignal;
  stop.sa_flags = SA_RESETHAND;
  sigemptyset(&stop.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &stop, nullptr);
  // Past the file size limit a write fails (EFBIG) and the failure path removes the file.
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  InstallSignalHandlers();
  return orla::RunOrlaConvert(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
