#include "Console.h"
#include "KelvaraApp.h"
#include "PanelRules.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// Whether a Wayland compositor listens on the socket that WAYLAND_DISPLAY names.
bool WaylandReachable(const std::string& name) {
  std::string path = name;
  if (path.empty() || path[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return false;
    path = std::string(runtime) + "/" + name;
  }
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// The panel needs a display; Qt aborts the process without one. Says why on
// one line and returns false when there is none to open.
bool DisplayAvailable() {
  // A platform chosen by hand (offscreen, say) is Qt's to open.
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
  const std::string x11 = qEnvironmentVariable("DISPLAY").toStdString();
  const std::string wayland = qEnvironmentVariable("WAYLAND_DISPLAY").toStdString();
  if (x11.empty() && wayland.empty()) {
    std::fprintf(stderr, "Kelvara: no display (DISPLAY is not set); kelvara-cli runs without one\n");
    return false;
  }
  if (!wayland.empty() && WaylandReachable(wayland)) return true;
  if (!x11.empty()) {
    if (Display* display = XOpenDisplay(x11.c_str())) {
      XCloseDisplay(display);
      return true;
    }
    std::fprintf(stderr, "Kelvara: cannot open display %s\n", x11.c_str());
    return false;
  }
  std::fprintf(stderr, "Kelvara: cannot open Wayland display %s\n", wayland.c_str());
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  SetUpConsole();
  if (!DisplayAvailable()) return 1;
  CKelvaraApp app(argc, argv, BuildCommandLine(argc, argv));
  return app.InitInstance();
}
