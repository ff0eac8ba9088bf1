// The kelvara Python module: bindings over the libraries that the panel and
// kelvara-cli call. Nothing here computes what those libraries compute; it
// checks arguments, converts arrays and maps results to Python's terms.
#include "ModuleSupport.h"

#include "ConsoleOutput.h"

#include <system_error>

namespace {

// The exception of `type` with e's message and its fields as attributes.
void RaiseWithFields(const py::object& type, const KelvaraError& e, const std::string& prefix) {
  py::object error = type(e.what());
  const auto text = [](const std::string& s) { return s.empty() ? py::object(py::none()) : py::object(py::str(s)); };
  std::string reason = e.what();
  if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
  FailureFields none;
  const FailureFields& f = e.fields ? *e.fields : none;
  error.attr("reason") = e.fields ? f.reason : reason;
  error.attr("failure") = text(f.failure);
  error.attr("arm") = text(f.arm);
  error.attr("body") = text(f.body);
  error.attr("obstacle") = f.hasPoint ? py::object(py::make_tuple(f.point[0], f.point[1], f.point[2])) : text(f.obstacle);
  error.attr("joint") = f.joint > 0 ? py::object(py::int_(f.joint)) : py::object(py::none());
  error.attr("miss_mm") = f.missMm > 0 ? py::object(py::float_(f.missMm)) : py::object(py::none());
  error.attr("samples") = f.samples > 0 ? py::object(py::int_(f.samples)) : py::object(py::none());
  PyErr_SetObject(type.ptr(), error.ptr());
}

}  // namespace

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
      RaiseWithFields(noSolution, e, "no solution: ");
    } catch (const NoPathError& e) {
      RaiseWithFields(noPath, e, "no path: ");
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
