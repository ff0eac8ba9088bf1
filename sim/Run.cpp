#include "KelvaraSim.h"
#include "ConsoleOutput.h"

#include "TextFile.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <sys/stat.h>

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

CKelvaraSim::StepObserver g_stepObserver = nullptr;
void* g_stepObserverContext = nullptr;

// One world step by the step in effect; false when the step was left out.
bool StepWorld() {
  const double step = CKelvaraSim::m_StepSize;
  const bool usable = StepIsUsable(step);
  if (usable) {
    dWorldStep(CKelvaraSim::m_World, step);
    CKelvaraSim::m_StepCount = CKelvaraSim::m_StepCount + 1;
    CKelvaraSim::m_SimTime = CKelvaraSim::m_SimTime + step;
  }
  dJointGroupEmpty(CKelvaraSim::m_ContactGroup);
  return usable;
}

void AfterStep(bool stepped) {
  if (!stepped) return;
  if (CKelvaraSim::m_Ready) CKelvaraSim::MonitorContacts();
  if (g_stepObserver != nullptr) g_stepObserver(g_stepObserverContext);
}

// One world step and the servo after it; the viewer's pause steps nothing. While an arm follows
// a trajectory that the servo cannot track at the whole step, the step is made in parts, the
// servo and the contact monitor after each: the step's count and its end time stay as one
// step's, and the observer sees the step once.
void StepAndServo(bool pause) {
  const double step = CKelvaraSim::m_StepSize;
  const int parts = pause ? 1 : CKelvaraSim::FollowSubSteps(step);
  if (parts <= 1) {
    const bool stepped = !pause && StepWorld();
    CKelvaraSim::ServoJoints();
    AfterStep(stepped);
    return;
  }
  const double start = CKelvaraSim::m_SimTime, part = step / parts;
  for (int k = 1; k <= parts; ++k) {
    dWorldStep(CKelvaraSim::m_World, part);
    dJointGroupEmpty(CKelvaraSim::m_ContactGroup);
    CKelvaraSim::m_SimTime = k == parts ? start + step : start + part * k;
    CKelvaraSim::ServoJoints(part);
    if (CKelvaraSim::m_Ready) CKelvaraSim::MonitorContacts();
  }
  CKelvaraSim::m_StepCount = CKelvaraSim::m_StepCount + 1;
  if (g_stepObserver != nullptr) g_stepObserver(g_stepObserverContext);
}

// The largest texture accepted: the viewer allocates width x height x 3 bytes
// at once, so a header with huge dimensions would end the process.
constexpr long kMaxTexturePixels = 4096L * 4096L;

// The viewer's own reading of a texture, without its exits: "P6", then width,
// height and colour range as decimal numbers separated by white space and
// "#" comments, the range 255, one optional line end, then the pixels.
}  // namespace

bool ViewerTextureReadable(const std::string& path, std::string& why) {
  std::FILE* f = OpenRegularFile(path, "rb", &why);
  if (f == nullptr) return false;
  auto fail = [&](const char* reason) {
    why = reason;
    std::fclose(f);
    return false;
  };
  if (std::fgetc(f) != 'P' || std::fgetc(f) != '6') return fail("not a binary PPM");
  auto skipWhiteSpace = [&] {
    for (;;) {
      const int c = std::fgetc(f);
      if (c == EOF) return false;
      if (c == '#') {
        int d;
        do d = std::fgetc(f);
        while (d != '\n' && d != EOF);
        if (d == EOF) return false;
        continue;
      }
      if (c > ' ') {
        std::ungetc(c, f);
        return true;
      }
    }
  };
  // Digits up to the first other character; past the limit it stops counting.
  auto readNumber = [&](long& n) {
    n = 0;
    for (;;) {
      const int c = std::fgetc(f);
      if (c == EOF) return false;
      if (c < '0' || c > '9') {
        std::ungetc(c, f);
        return true;
      }
      if (n <= kMaxTexturePixels) n = n * 10 + (c - '0');
    }
  };
  long width = 0, height = 0, range = 0;
  if (!skipWhiteSpace() || !readNumber(width) || !skipWhiteSpace() || !readNumber(height) ||
      !skipWhiteSpace() || !readNumber(range))
    return fail("its header ends early");
  if (width < 1 || height < 1) return fail("its size is not positive");
  if (width > kMaxTexturePixels || height > kMaxTexturePixels ||
      width * height > kMaxTexturePixels)
    return fail("it is larger than 4096 x 4096 pixels");
  if (range != 255) return fail("its colour range is not 255");
  int c = std::fgetc(f);
  if (c == '\r') {
    c = std::fgetc(f);
    if (c != '\n' && c != EOF) std::ungetc(c, f);
  } else if (c != '\n' && c != EOF) {
    std::ungetc(c, f);
  }
  const long start = std::ftell(f);
  struct stat st {};
  if (start < 0 || ::fstat(::fileno(f), &st) != 0 || st.st_size - start < width * height * 3)
    return fail("its pixels end early");
  std::fclose(f);
  return true;
}

namespace {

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
    std::string reason;
    if (!ViewerTextureReadable(path, reason)) {
      XCloseDisplay(display);
      why = "cannot read the texture " + path + ": " + reason;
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
  ConsolePrintf("Viewer unavailable (%s): running without the viewer\n", why.c_str());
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
  m_ObstacleGeoms.clear();
  m_ObstacleSpace = nullptr;
  ResetContacts();
  MakeRobot();
  m_Ready = false;
  m_StepCount = 0;
  m_SimTime = 0.0;
}

bool StepIsUsable(double step) {
  return std::isfinite(step) && step >= kShortestStep && step <= kLongestStep;
}

void CKelvaraSim::SetStepObserver(StepObserver observer, void* context) {
  g_stepObserver = observer;
  g_stepObserverContext = context;
}

void CKelvaraSim::StepHeadless() { StepAndServo(false); }

void CKelvaraSim::TearDownRun() {
  // Joints first, while their bodies exist: a joint left in the world,
  // attached to nothing, is still walked by every later step.
  auto destroyJoint = [](dJointID& joint) {
    if (joint) dJointDestroy(joint);
    joint = nullptr;
  };
  destroyJoint(m_TorsoJoint);
  for (SimObject& part : m_Head) destroyJoint(part.joint);
  for (int j = 0; j < kArmJoints; ++j) {
    destroyJoint(m_JointL[j]);
    destroyJoint(m_JointR[j]);
  }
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
    destroyJoint(cube.joint);
    destroy(cube);
  }
  for (SimObject& part : m_Head) destroy(part);
  DestroyObstacleGeometry();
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
    m_ViewerOpen = true;
    dsSimulationLoop(0, nullptr, kWindowWidth, kWindowHeight, &m_Fn);
    m_ViewerOpen = false;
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
  StepAndServo(pause != 0);
  if (m_GUI && m_Ready) {
    DrawRobot();
    DrawObstacles();
  }
}
