# Debian's libopencv-core-dev ships no CMake package: an imported target by hand.
find_path(OPENCV_CORE_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_CORE_LIBRARY opencv_core REQUIRED)
add_library(OpenCV::core UNKNOWN IMPORTED)
set_target_properties(OpenCV::core PROPERTIES
  IMPORTED_LOCATION "${OPENCV_CORE_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${OPENCV_CORE_INCLUDE_DIR}")
