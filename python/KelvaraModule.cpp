// The kelvara Python module: bindings over the libraries that the panel and
// kelvara-cli call. Nothing here computes what those libraries compute; it
// checks arguments, converts arrays and maps results to Python's terms.
#include "ModuleSupport.h"

#include "ConsoleOutput.h"

#include <system_error>

PYBIND11_MODULE(_kelvara, m) {
  m.doc() = "Kelvara's libraries: kinematics, planning and simulated-time runs of the dual-arm robot";
  // The console lines of the program stay quiet unless set_verbose(True).
  SetConsoleQuiet(true);

  static py::exception<KelvaraError> error(m, "Error", PyExc_RuntimeError);
  static py::exception<NoSolutionError> noSolution(m, "NoSolution", error.ptr());
  static py::exception<NoPathError> noPath(m, "NoPath", error.ptr());
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const NoSolutionError& e) {
      noSolution(e.what());
    } catch (const NoPathError& e) {
      noPath(e.what());
    } catch (const KelvaraError& e) {
      error(e.what());
    } catch (const std::system_error& e) {
      PyErr_SetString(PyExc_OSError, e.what());
    }
  });

  m.def("set_verbose", [](bool verbose) { SetConsoleQuiet(!verbose); }, py::arg("verbose"));
  BindKinematics(m);
  BindPlanning(m);
  BindSimulation(m);
  BindMotion(m);
  BindRobot(m);
  BindCamera(m);
}
