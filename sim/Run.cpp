#include "KelvaraSim.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;

// drawstuff keeps its window in globals and exits the process when its loop
// is entered twice: one viewer run at a time.
std::atomic<bool> g_viewerInUse{false};

// The engine aborts the process on a step that is not positive, and on a huge
// one (its bodies' orientations overflow); a NaN or infinite step would ruin
// every body. Such a step is left out. The panel's longest step is 0.1 s.
constexpr double kLongestStep = 1.0;

void StepWorld() {
  const double step = CKelvaraSim::m_StepSize;
  if (std::isfinite(step) && step > 0 && step <= kLongestStep)
    dWorldStep(CKelvaraSim::m_World, step);
  dJointGroupEmpty(CKelvaraSim::m_ContactGroup);
}

bool TextureReadable(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char magic[2] = {};
  const bool ok = std::fread(magic, 1, 2, f) == 2 && magic[0] == 'P' && magic[1] == '6';
  std::fclose(f);
  return ok;
}

// drawstuff ends the whole process when it cannot open the display, finds no
// OpenGL visual or cannot read a texture; the same checks here come first.
// On success the display stays open until the viewer has ended: an X server
// resets when its last client leaves, and one that is resetting refuses the
// viewer's own connection.
Display* OpenViewerDisplay(const char* textures, std::string& why) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    why = "cannot open the X display";
    return nullptr;
  }
  // The attribute lists drawstuff asks for: double buffered, else single.
  int doubleBuffered[] = {GLX_RGBA,     GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, GLX_RED_SIZE, 4,
                          GLX_GREEN_SIZE, 4,             GLX_BLUE_SIZE,  4,  None};
  int singleBuffered[] = {GLX_RGBA,      GLX_DEPTH_SIZE, 16, GLX_RED_SIZE, 4,
                          GLX_GREEN_SIZE, 4,             GLX_BLUE_SIZE,  4, None};
  const int screen = DefaultScreen(display);
  XVisualInfo* visual = glXChooseVisual(display, screen, doubleBuffered);
  if (!visual) visual = glXChooseVisual(display, screen, singleBuffered);
  if (!visual) {
    XCloseDisplay(display);
    why = "no OpenGL visual on the X display";
    return nullptr;
  }
  XFree(visual);
  for (const char* name : {"sky", "ground", "wood", "checkered"}) {
    const std::string path = std::string(textures ? textures : "") + "/" + name + ".ppm";
    if (!TextureReadable(path)) {
      XCloseDisplay(display);
      why = "cannot read the texture " + path;
      return nullptr;
    }
  }
  return display;
}

// The display held for the viewer run, or nullptr (and one console line
// saying why) when the run has to go on without the viewer.
Display* ClaimViewer(const char* textures) {
  std::string why;
  if (g_viewerInUse.exchange(true)) {
    why = "another run holds the viewer";
  } else if (Display* display = OpenViewerDisplay(textures, why)) {
    return display;
  } else {
    g_viewerInUse = false;
  }
  printf("Viewer unavailable (%s): running without the viewer\n", why.c_str());
  fflush(stdout);
  return nullptr;
}

}  // namespace

void CKelvaraSim::BeginRun() {
  m_ContactGroup = dJointGroupCreate(0);
  // Handles left from an earlier run are stale; bodies are made afresh.
  for (SimObject& cube : m_Obstacles) {
    cube.body = nullptr;
    cube.joint = nullptr;
  }
  MakeRobot();
  m_Ready = false;
}

void CKelvaraSim::StepHeadless() {
  StepWorld();
  ServoJoints();
}

void CKelvaraSim::TearDownRun() {
  // The joints stay in the world, attached to nothing, until it is destroyed.
  auto destroy = [](SimObject& o) {
    if (o.body) dBodyDestroy(o.body);
    if (o.geom) dGeomDestroy(o.geom);
    o.body = nullptr;
    o.geom = nullptr;
  };
  destroy(m_Torso);
  for (int k = 0; k < kArmJoints; ++k) {
    destroy(m_LinkL[k]);
    destroy(m_LinkR[k]);
  }
  for (SimObject& cube : m_Obstacles) {
    destroy(cube);
    cube.joint = nullptr;
  }
  for (SimObject& part : m_Head) destroy(part);
  dJointGroupDestroy(m_ContactGroup);
  m_ContactGroup = nullptr;
}

// m_Stop is left as the starter set it, so that a stop requested before this
// thread got going still ends the run.
void CKelvaraSim::Run() {
  dAllocateODEDataForThread(dAllocateMaskAll);
  BeginRun();

  Display* held = m_GUI ? ClaimViewer(m_Fn.path_to_textures) : nullptr;
  if (held) {
    dsSimulationLoop(0, nullptr, kWindowWidth, kWindowHeight, &m_Fn);
    XCloseDisplay(held);
    g_viewerInUse = false;
  } else {
    while (!m_Stop) StepHeadless();
  }

  TearDownRun();
  // Nothing stands in any posture now: whoever waits for the next run's
  // robot does not see this one's.
  m_Ready = false;
  dCleanupODEAllDataForThread();
}

void CKelvaraSim::StartCallback() {
  float xyz[3] = {1.65f, 0.0f, 1.7f};
  float hpr[3] = {-180.0f, -20.0f, 0.0f};
  dsSetViewpoint(xyz, hpr);
}

void CKelvaraSim::StepCallback(int pause) {
  // Checked in every frame: dsStop only clears a flag that the viewer sets
  // when its loop begins, so a stop asked for earlier is repeated here.
  if (m_Stop) dsStop();
  if (!pause) StepWorld();
  ServoJoints();
  if (m_GUI && m_Ready) {
    DrawRobot();
    DrawObstacles();
  }
}
