#include "ModuleSupport.h"

#include "AtomicFile.h"
#include "MotionPlanner.h"
#include "ObstacleFile.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>


bool ParseArmName(const std::string& arm) {
  if (arm == "left") return true;
  if (arm == "right") return false;
  throw py::value_error("arm must be 'left' or 'right', not '" + arm + "'");
}

std::string ShapeText(const Array& a) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < a.ndim(); ++d) text += (d ? ", " : "") + std::to_string(a.shape(d));
  return text + (a.ndim() == 1 ? ",)" : ")");
}

// The values must be finite numbers that single precision holds, as
// kelvara-cli's strict parsing demands of the same numbers.
void CheckValues(const double* v, py::ssize_t n, const char* name, bool singlePrecision) {
  for (py::ssize_t i = 0; i < n; ++i) {
    if (!std::isfinite(v[i]))
      throw py::value_error(std::string(name) + " holds a value that is not finite");
    if (singlePrecision && std::fabs(v[i]) > std::numeric_limits<float>::max())
      throw py::value_error(std::string(name) + " holds a value beyond single precision");
  }
}

double Finite(double v, const char* name, bool singlePrecision) {
  CheckValues(&v, 1, name, singlePrecision);
  return v;
}

// Rows of `width` values: a (width,) array is one row (single), (N, width) is N rows.
py::ssize_t Rows(const Array& a, py::ssize_t width, const char* name, bool& single) {
  single = a.ndim() == 1 && a.shape(0) == width;
  if (single) return 1;
  if (a.ndim() == 2 && a.shape(1) == width) return a.shape(0);
  throw py::value_error(std::string(name) + " must have shape (" + std::to_string(width) + ",) or (N, " +
                        std::to_string(width) + "), not " + ShapeText(a));
}

void CheckShape(const Array& a, py::ssize_t length, const char* name) {
  if (a.ndim() != 1 || a.shape(0) != length)
    throw py::value_error(std::string(name) + " must have shape (" + std::to_string(length) + ",), not " +
                          ShapeText(a));
}

// A goal coordinate as the goal edits read it: whole millimetres, the
// fraction cut off as atoi cuts "12.7" to 12, saturated at the int range.
int GoalMillimetres(double v, const char* name) {
  Finite(v, name, false);
  const double t = std::trunc(v);
  if (t >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (t <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(t);
}

std::size_t SampleBudget(std::int64_t samples) {
  if (samples < 100 || samples > static_cast<std::int64_t>(kMostMotionSamples))
    throw py::value_error("samples must be a whole number from 100 to " + std::to_string(kMostMotionSamples));
  return static_cast<std::size_t>(samples);
}

std::uint32_t Seed(const py::object& seed) {
  // Any integer: Python's int, NumPy's integer scalars, whatever has __index__.
  if (!PyIndex_Check(seed.ptr()))
    throw py::type_error("seed must be an integer, not " +
                         std::string(py::str(py::type::handle_of(seed).attr("__name__"))));
  const py::int_ value = py::reinterpret_steal<py::int_>(PyNumber_Index(seed.ptr()));
  if (!value) throw py::error_already_set();
  if (value < py::int_(0) || value > py::int_(0xFFFFFFFFull))
    throw py::value_error("seed must be a whole number from 0 to 4294967295");
  return value.cast<std::uint32_t>();
}

std::string PathText(const py::object& path) {
  py::object text = py::module_::import("os").attr("fsdecode")(path);
  std::string s = text.cast<std::string>();
  // A C path ends at its first NUL: a path holding one would name another file.
  if (s.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  return s;
}

// A file that could not be opened: FileNotFoundError when it is missing,
// else OSError with the reason (not a regular file, say).
[[noreturn]] void CannotOpen(const std::string& path, const std::string& why) {
  if (why == std::strerror(ENOENT)) {
    errno = ENOENT;
    PyErr_SetFromErrnoWithFilename(PyExc_FileNotFoundError, path.c_str());
    throw py::error_already_set();
  }
  throw std::system_error(std::make_error_code(std::errc::invalid_argument), "cannot open " + path + ": " + why);
}

[[noreturn]] void RaiseWriteFailure(const std::string& path, const WriteFailure& failure) {
  if (failure.errorNumber != 0) {
    errno = failure.errorNumber;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
  }
  throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                          "cannot write " + path + ": " + failure.reason);
}

py::array_t<double> Matrix(py::ssize_t rows, py::ssize_t cols) {
  return py::array_t<double>({rows, cols});
}

py::array_t<double> PathArray(const std::vector<std::array<double, 6>>& path) {
  py::array_t<double> out = Matrix(static_cast<py::ssize_t>(path.size()), 6);
  for (std::size_t i = 0; i < path.size(); ++i)
    std::copy(path[i].begin(), path[i].end(), out.mutable_data() + i * 6);
  return out;
}

// An obstacle argument: an (N, 3) array of points (mm, robot frame) or the
// path of an obstacle file; the set is indexed as plan --obstacles indexes it.
bool IsPathArgument(const py::object& value) {
  return py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) || py::hasattr(value, "__fspath__");
}

std::unique_ptr<CObstaclePoints> ObstacleArgument(const py::object& obstacles, double meshSpacing) {
  if (!ValidMeshSpacing(meshSpacing))
    throw py::value_error("mesh_spacing must be from 0.5 to 100 mm, not " + std::string(py::str(py::float_(meshSpacing))));
  auto points = std::make_unique<CObstaclePoints>();
  if (IsPathArgument(obstacles)) {
    const std::string path = PathText(obstacles);
    std::string error, openWhy;
    bool loaded;
    {
      py::gil_scoped_release release;
      loaded = LoadObstacleFile(path, *points, error, &openWhy, meshSpacing);
    }
    // A file that cannot be opened is an OSError (FileNotFoundError when it
    // is missing), as for pass files; bad contents are a ValueError.
    if (!loaded && !openWhy.empty()) CannotOpen(path, openWhy);
    if (!loaded) throw py::value_error(error);
    return points;
  }
  const Array a = obstacles.cast<Array>();
  if (a.ndim() != 2 || a.shape(1) != 3)
    throw py::value_error("obstacles must have shape (N, 3) or be the path of an obstacle file, not " +
                          ShapeText(a));
  CheckValues(a.data(), a.shape(0) * 3, "obstacles", false);
  for (py::ssize_t i = 0; i < a.shape(0); ++i) points->Append(a.data()[i * 3], a.data()[i * 3 + 1], a.data()[i * 3 + 2]);
  points->BuildIndex();
  return points;
}

py::array_t<double> PointArray(const CObstaclePoints* points) {
  py::array_t<double> out = Matrix(static_cast<py::ssize_t>(points->Size()), 3);
  for (std::size_t i = 0; i < points->Size(); ++i) {
    out.mutable_data()[i * 3] = points->m_x[i];
    out.mutable_data()[i * 3 + 1] = points->m_y[i];
    out.mutable_data()[i * 3 + 2] = points->m_z[i];
  }
  return out;
}
