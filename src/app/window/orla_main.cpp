#include "orla/app/window/orla_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "orla/app/window/main_window.h"
#include "orla/base/temp_files.h"
#include "orla/gui/base.h"
#include "orla/gui/dialog.h"
#include "orla/model/font_metrics.h"
#include "orla/platform/font_list.h"

namespace orla {

TMainWindow* MyWindow = nullptr;

namespace {

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// Whether a local stream socket accepts a connection; a leading '@' names an abstract one.
bool UnixSocketAnswers(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof(addr.sun_path)) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
  if (!path.empty() && path[0] == '@') addr.sun_path[0] = '\0';
  else ++len;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  ::close(fd);
  return ok;
}

bool TcpAnswers(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (addrinfo* a = found; a && !ok; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return ok;
}

// DISPLAY is [host]:number[.screen], host "unix" or empty for the local socket.
bool XServerAnswers(const std::string& display) {
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = display.substr(0, colon);
  const std::string rest = display.substr(colon + 1);
  const std::string number = rest.substr(0, rest.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 4) return false;
  if (host.rfind("unix/", 0) == 0) host.clear();
  if (!host.empty() && host[0] == '/') return UnixSocketAnswers(display.substr(0, colon));
  if (host.empty() || host == "unix")
    return UnixSocketAnswers("/tmp/.X11-unix/X" + number) || UnixSocketAnswers("@/tmp/.X11-unix/X" + number);
  return TcpAnswers(host, 6000 + std::atoi(number.c_str()));
}

bool WaylandAnswers(const std::string& name) {
  if (name[0] == '/') return UnixSocketAnswers(name);
  const char* dir = Env("XDG_RUNTIME_DIR");
  return dir && UnixSocketAnswers(std::string(dir) + "/" + name);
}

}  // namespace

bool DisplayAvailable(std::string& AReason) {
  const char* platform = Env("QT_QPA_PLATFORM");
  const char* display = Env("DISPLAY");
  const char* wayland = Env("WAYLAND_DISPLAY");
  const std::string name = platform ? std::string(platform).substr(0, std::string(platform).find(':')) : "";
  const bool x = !platform || name == "xcb";
  const bool w = !platform || name.rfind("wayland", 0) == 0;
  if (platform && !x && !w) return true;  // offscreen, vnc, a frame buffer ...: Qt opens these itself
  if (!display && !wayland) {
    AReason = "DISPLAY is not set";
    return false;
  }
  if (x && display && XServerAnswers(display)) return true;
  if (w && wayland && WaylandAnswers(wayland)) return true;
  AReason = display ? "DISPLAY " + std::string(display) + " does not answer"
                    : "WAYLAND_DISPLAY " + std::string(wayland) + " does not answer";
  return false;
}

int RunMainBody(const std::vector<std::string>& AArgs, const std::function<void(TMainWindow*)>& Running) {
  std::unique_ptr<TMUIApplication> own;
  if (!MUIApp) own = std::make_unique<TMUIApplication>();
  TMUIApplication* app = MUIApp;
  // Column widths in characters from the default font as this machine has it, as the other
  // programs here measure it; fonts it lacks fall back to the library's table.
  SetDigitAdvanceMeasure([](std::string_view family, double px) { return tk::DigitAdvance(family, px); });

  MyWindow = new TMainWindow;
  CreateDialogWindows();

  app->SetTitle("ORLA");
  app->SetVersion("$VER: ORLA 0.08 (26.11.2019)");
  app->SetCopyright("Copyright (c) 2019 the ORLA authors");
  app->SetAuthor("The ORLA authors");
  app->SetDescription("Simple Spreadsheet.");
  app->SetBase("ORLA");

  int status = 0;
  TMUITimer* timer = nullptr;
  if (!AArgs.empty()) {
    try {
      MyWindow->LoadFile(AArgs[0]);
    } catch (const std::exception& e) {
      ShowMessage("Cannot load file: " + FilePart(AArgs[0]) + "\n" + e.what(), "Message");
      status = 1;
    }
  }
  if (status == 0) {
    if (Running) {
      timer = app->AddTimer(0, [&](TObject*) {
        timer->Enabled = false;
        Running(MyWindow);
      });
      app->SetPolling(true);
    }
    app->Run();
  }
  MyWindow = nullptr;
  ForgetDialogWindows();  // the application object frees the windows
  return status;
}

namespace {

// The program stopped from outside (the session ending, Ctrl+C in its terminal) while a save
// is writing leaves no temporary file beside the target: the files go, then the signal ends
// the process as it would have.
extern "C" void StopOnSignal(int sig) {
  RemoveTempFilesNow();
  ::raise(sig);  // the handler was reset to the default (SA_RESETHAND) and runs on return
}

}  // namespace

void InstallStopHandlers() {
  struct sigaction stop {};
  stop.sa_handler = StopOnSignal;
  stop.sa_flags = SA_RESETHAND;
  sigemptyset(&stop.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &stop, nullptr);
}

int OrlaMain(int argc, char** argv) {
  InstallStopHandlers();
  // Before any toolkit call: without a display Qt would abort.
  std::string reason;
  if (!DisplayAvailable(reason)) {
    std::fprintf(stderr, "orla: no display to open the window on (%s).\n", reason.c_str());
    return 1;
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  try {
    return RunMainBody(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orla: %s\n", e.what());
    return 1;
  }
}

}  // namespace orla
