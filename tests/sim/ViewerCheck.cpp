// A run with the viewer asked for, under a private X server (xvfb-run) or
// none. Modes:
//   draw SHOT   the viewer reaches the initial posture and draws the robot and
//               the orange cubes; SHOT.ppm and SHOT.png are grabbed from the screen
//   fallback    the viewer cannot run here: the run goes on without it
//   prestop     a stop asked for before the viewer loop starts ends the run
//   frames      Ctrl-W in the viewer records frames into frame/ (made when
//               missing); where frame/ cannot be made (a file of that name is
//               in the way) one console line says so and the run goes on
//   cycles N SHOT  N viewer runs one after the other (Start, ready, Stop), each
//               of which must draw the robot and the cubes; prints the
//               process's resident memory after each
//   scene SHOT  a scene (a table and a box on it) in place of the cubes: the
//               viewer draws its boxes and no cube
// Prints "CHECK FAILED: ..." and exits 1 on a failed check.
#include "KelvaraSim.h"
#include "Servo.h"
#include "SimTestSupport.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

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

// Pixels of the colour `is` takes, in a binary PPM; -1 when it cannot be read.
template <typename Is>
long CountPixels(const std::string& ppm, Is is) {
  FILE* f = std::fopen(ppm.c_str(), "rb");
  if (!f) return -1;
  int w = 0, h = 0, maxval = 0;
  if (std::fscanf(f, "P6 %d %d %d", &w, &h, &maxval) != 3 || maxval != 255 || w <= 0 || h <= 0) {
    std::fclose(f);
    return -1;
  }
  std::fgetc(f);
  long count = 0;
  for (long n = 0; n < static_cast<long>(w) * h; ++n) {
    int r = std::fgetc(f), g = std::fgetc(f), b = std::fgetc(f);
    if (b == EOF) break;
    if (is(r, g, b)) ++count;
  }
  std::fclose(f);
  return count;
}

// Pixels of the obstacle cubes' orange-red, lit or shaded.
long CountOrange(const std::string& ppm) {
  return CountPixels(ppm, [](int r, int g, int b) {
    return r >= 100 && g >= r / 10 && g <= r * 6 / 10 && b <= r * 3 / 10;
  });
}

// Pixels of the scene's browns and tans, lit or shaded (the floor is grey,
// the sky blue).
long CountScene(const std::string& ppm) {
  return CountPixels(ppm, [](int r, int g, int b) {
    return r >= 40 && r - b >= 20 && g * 10 >= r * 6 && g * 10 <= r * 9 && b * 10 >= r * 3 &&
           b * 10 <= r * 8;
  });
}


long ResidentKiB() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Grabs the screen until the obstacles show, for a while; the count of their
// pixels (the cubes' orange, or what `count` counts).
long GrabUntilDrawn(const std::string& shot, long (*count)(const std::string&) = CountOrange) {
  const std::string grab = "import -window root -depth 8 " + shot + ".ppm && convert " + shot +
                           ".ppm " + shot + ".png";
  long drawn = 0;
  for (int attempt = 0; attempt < 30 && drawn < 500; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    if (std::system(grab.c_str()) != 0) return -1;
    drawn = count(shot + ".ppm");
  }
  return drawn;
}

int Cycles(CKelvaraSim& sim, int count, const std::string& shot) {
  for (int cycle = 1; cycle <= count; ++cycle) {
    CKelvaraSim::m_Stop = false;
    std::atomic<bool> ended{false};
    std::thread run([&] {
      sim.Run();
      ended = true;
    });
    if (!WaitFor([] { return CKelvaraSim::m_Ready.load(); }, std::chrono::seconds(120))) {
      CKelvaraSim::m_Stop = true;
      run.join();
      return Fail("the initial posture was not reached");
    }
    const long orange = GrabUntilDrawn(shot + std::to_string(cycle));
    CKelvaraSim::m_Stop = true;
    if (!WaitFor([&] { return ended.load(); }, std::chrono::seconds(30))) {
      run.detach();
      return Fail("the viewer run did not end after the stop");
    }
    run.join();
    printf("cycle %d: orange pixels %ld, resident %ld KiB\n", cycle, orange, ResidentKiB());
    if (orange < 500) return Fail("a viewer run did not draw the robot and the cubes");
  }
  printf("every viewer run drew the robot and the cubes\n");
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) return Fail("usage: sim_viewer_check draw SHOT | fallback | prestop");
  const std::string mode = argv[1];
  if ((mode == "draw" || mode == "scene") && argc < 3) return Fail(mode == "draw" ? "draw needs a file name" : "scene needs a file name");

  if (mode == "cycles") {
    if (argc < 4) return Fail("cycles needs a count and a file name");
    CKelvaraSim sim;
    LoadStartValues();
    LoadObstacleCloud();
    CKelvaraSim::m_GUI = true;
    CKelvaraSim::m_Manual = true;
    return Cycles(sim, std::atoi(argv[2]), argv[3]);
  }

  CKelvaraSim sim;
  LoadStartValues();
  LoadObstacleCloud();
  if (mode == "scene") {
    // A table in front of the robot and a box on it, as Start gives a scene.
    CKelvaraSim::m_Obstacles.clear();
    CKelvaraSim::m_Scene = {SceneBox{{0.75, 0, 0.6}, {1.0, 1.2, 0.01}}, SceneBox{{0.5, 0.2, 0.75}, {0.15, 0.15, 0.3}}};
  }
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

  if (mode == "frames") {
    // The viewer's window is titled "Simulation"; a key sent to it is taken
    // as typed there.
    const char* ctrlW = "xdotool search --name '^Simulation$' key --window %@ ctrl+w >/dev/null 2>&1";
    std::filesystem::remove_all("frame");
    auto frames = [] {
      std::error_code ec;
      long n = 0;
      for (auto it = std::filesystem::directory_iterator("frame", ec);
           !ec && it != std::filesystem::directory_iterator(); ++it)
        ++n;
      return n;
    };
    if (std::system(ctrlW) != 0) {
      stop();
      return Fail("cannot send Ctrl-W to the viewer with xdotool");
    }
    if (!WaitFor([&] { return frames() >= 3; }, std::chrono::seconds(60))) {
      stop();
      return Fail("Ctrl-W recorded no frames into frame/");
    }
    std::system(ctrlW);  // recording off again
    // The key reaches the viewer some frames later: frame/ is taken away
    // only once no new frame has come for a while, or the viewer would make
    // it again in place of the blocking file.
    long seen = -1;
    bool still = false;
    for (int look = 0; look < 120 && !still; ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const long now = frames();
      still = now == seen;
      seen = now;
    }
    if (!still) {
      stop();
      return Fail("Ctrl-W did not stop the recording");
    }
    std::filesystem::remove_all("frame");
    {
      FILE* blocker = std::fopen("frame", "w");  // frame/ cannot be made now
      if (blocker) std::fclose(blocker);
    }
    std::system(ctrlW);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const bool running = !ended && CKelvaraSim::m_Ready;
    if (!stop()) return Fail("the viewer run did not end after the stop");
    std::remove("frame");
    if (!running) return Fail("the run ended when frame/ could not be made");
    printf("frames recorded, and a run whose frames cannot be written goes on\n");
    return 0;
  }

  if (mode == "draw") {
    // Frames follow the ready step at the viewer's pace, which a software GL
    // under a sanitizer can make slow: grab until the cubes show, for a while.
    const long orange = GrabUntilDrawn(argv[2]);
    if (orange < 0) {
      stop();
      return Fail("cannot grab the screen with import");
    }
    if (!stop()) return Fail("the viewer run did not end after the stop");
    printf("orange pixels: %ld\n", orange);
    if (orange < 500) return Fail("no orange obstacle cubes on the screen");
    printf("viewer run drew the robot and the cubes\n");
    return 0;
  }

  if (mode == "scene") {
    const long scene = GrabUntilDrawn(argv[2], CountScene);
    if (!stop()) return Fail("the viewer run did not end after the stop");
    const long orange = CountOrange(std::string(argv[2]) + ".ppm");
    printf("scene pixels: %ld, orange pixels: %ld\n", scene, orange);
    if (scene < 500) return Fail("no scene boxes on the screen");
    if (orange > 50) return Fail("obstacle cubes on the screen beside the scene");
    printf("viewer run drew the scene in place of the cubes\n");
    return 0;
  }

  if (!stop()) return Fail("the run did not end after the stop");
  printf("fallback run reached the initial posture\n");
  return 0;
}
