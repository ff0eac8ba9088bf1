#include "Console.h"
#include "KelvaraApp.h"
#include "PanelRules.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
  SetUpConsole();
  // Without a display the panel cannot open: say so instead of aborting.
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "Kelvara: no display (DISPLAY is not set); kelvara-cli runs without one\n");
    return 1;
  }
  CKelvaraApp app(argc, argv, BuildCommandLine(argc, argv));
  return app.InitInstance();
}
