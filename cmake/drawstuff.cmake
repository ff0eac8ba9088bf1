# drawstuff, ODE's viewer, built as a static library from the sources that
# scripts/fetch-drawstuff.sh unpacks from Debian's ode source package.
set(DRAWSTUFF_DIR "${PROJECT_SOURCE_DIR}/third_party/drawstuff")
if(NOT EXISTS "${DRAWSTUFF_DIR}/src/x11.cpp")
  message(FATAL_ERROR "drawstuff sources missing in ${DRAWSTUFF_DIR}: run scripts/install-deps.sh")
endif()

set(DRAWSTUFF_GEN "${CMAKE_BINARY_DIR}/drawstuff-gen")
# Without the time functions the viewer loop runs with no frame pacing.
file(WRITE "${DRAWSTUFF_GEN}/config.h.in"
"#pragma once
#define HAVE_SYS_TIME_H 1
#define HAVE_UNISTD_H 1
#define HAVE_GETTIMEOFDAY 1
")
configure_file("${DRAWSTUFF_GEN}/config.h.in" "${DRAWSTUFF_GEN}/config.h" COPYONLY)
# x11.cpp only needs dEpsilon from ODE's internal common.h.
file(WRITE "${DRAWSTUFF_GEN}/common.h.in"
"#pragma once
#include <cfloat>
#include <ode/common.h>
#ifndef dEpsilon
#define dEpsilon DBL_EPSILON
#endif
")
configure_file("${DRAWSTUFF_GEN}/common.h.in" "${DRAWSTUFF_GEN}/common.h" COPYONLY)

find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
find_package(X11 REQUIRED)

add_library(drawstuff STATIC
  "${DRAWSTUFF_DIR}/src/drawstuff.cpp"
  "${DRAWSTUFF_DIR}/src/x11.cpp")
target_include_directories(drawstuff SYSTEM
  PUBLIC "${DRAWSTUFF_DIR}/include"
  PRIVATE "${DRAWSTUFF_GEN}" "${DRAWSTUFF_DIR}/src")
target_link_libraries(drawstuff PUBLIC PkgConfig::ODE OpenGL::GL OpenGL::GLU OpenGL::GLX X11::X11)
# Not our code: keep its warnings out of our build.
target_compile_options(drawstuff PRIVATE -w)
set_target_properties(drawstuff PROPERTIES POSITION_INDEPENDENT_CODE ON)

set(DRAWSTUFF_TEXTURES "${DRAWSTUFF_DIR}/textures")
