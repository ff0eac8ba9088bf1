// A run with the viewer asked for, under a private X server (xvfb-run) or
// none. Modes:
//   draw SHOT   the viewer reaches the initial posture and draws the robot and
//               the orange cubes; SHOT.ppm and SHOT.png are grabbed from the screen
//   fallback    the viewer cannot run here: the run goes on without it
//   prestop     a stop asked for before the viewer loop starts ends the run
// Prints "CHECK FAILED: ..." and exits 1 on a failed check.
#include "KelvaraSim.h"
#include "Servo.h"
#include "SimTestSupport.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int Fail(const char* what) {
  printf("CHECK FAILED: %s\n", what);
  fflush(stdout);
  return 1;
}

bool InitialPostureReached() {
  for (int i = 0; i < 8; ++i) {
    const double hL = JointSign[i] * CKelvaraSim::m_JointAngleL[i];
    const double hR = JointSign[i] * CKelvaraSim::m_JointAngleR[i];
    if (std::fabs(WrapAngle(hL - CKelvaraSim::m_InitAngleL[i])) > kDeg) return false;
    if (std::fabs(WrapAngle(hR - CKelvaraSim::m_InitAngleR[i])) > kDeg) return false;
  }
  return true;
}

// Pixels of the obstacle cubes' orange-red, lit or shaded.
long CountOrange(const std::string& ppm) {
  FILE* f = std::fopen(ppm.c_str(), "rb");
  if (!f) return -1;
  int w = 0, h = 0, maxval = 0;
  if (std::fscanf(f, "P6 %d %d %d", &w, &h, &maxval) != 3 || maxval != 255 || w <= 0 || h <= 0) {
    std::fclose(f);
    return -1;
  }
  std::fgetc(f);
  long orange = 0;
  for (long n = 0; n < static_cast<long>(w) * h; ++n) {
    int r = std::fgetc(f), g = std::fgetc(f), b = std::fgetc(f);
    if (b == EOF) break;
    if (r >= 100 && g >= r / 10 && g <= r * 6 / 10 && b <= r * 3 / 10) ++orange;
  }
  std::fclose(f);
  return orange;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) return Fail("usage: sim_viewer_check draw SHOT | fallback | prestop");
  const std::string mode = argv[1];
  if (mode == "draw" && argc < 3) return Fail("draw needs a file name");

  CKelvaraSim sim;
  LoadStartValues();
  LoadObstacleCloud();
  CKelvaraSim::m_GUI = true;
  CKelvaraSim::m_Manual = true;
  CKelvaraSim::m_Stop = mode == "prestop";

  std::atomic<bool> ended{false};
  std::thread run([&] {
    sim.Run();
    ended = true;
  });
  auto stop = [&] {
    CKelvaraSim::m_Stop = true;
    if (!WaitFor([&] { return ended.load(); }, std::chrono::seconds(30))) {
      run.detach();
      return false;
    }
    run.join();
    return true;
  };

  if (mode == "prestop") {
    if (!stop()) return Fail("a stop asked for before the viewer loop did not end the run");
    printf("prestop run ended\n");
    return 0;
  }

  if (!WaitFor([] { return CKelvaraSim::m_Ready.load(); }, std::chrono::seconds(120))) {
    stop();
    return Fail("the initial posture was not reached");
  }
  if (!InitialPostureReached()) {
    stop();
    return Fail("joints not within 1 degree of the initial posture");
  }

  if (mode == "draw") {
    // Frames follow the ready step at the viewer's pace, which a software GL
    // under a sanitizer can make slow: grab until the cubes show, for a while.
    const std::string shot = argv[2];
    const std::string grab = "import -window root -depth 8 " + shot + ".ppm && convert " + shot +
                             ".ppm " + shot + ".png";
    long orange = 0;
    for (int attempt = 0; attempt < 30 && orange < 500; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      if (std::system(grab.c_str()) != 0) {
        stop();
        return Fail("cannot grab the screen with import");
      }
      orange = CountOrange(shot + ".ppm");
    }
    if (!stop()) return Fail("the viewer run did not end after the stop");
    printf("orange pixels: %ld\n", orange);
    if (orange < 500) return Fail("no orange obstacle cubes on the screen");
    printf("viewer run drew the robot and the cubes\n");
    return 0;
  }

  if (!stop()) return Fail("the run did not end after the stop");
  printf("fallback run reached the initial posture\n");
  return 0;
}
