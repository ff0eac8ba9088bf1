#pragma once

#include "Scene.h"
#include "Shared.h"

#include <drawstuff/drawstuff.h>
#include <ode/ode.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One simulated rigid object: torso, head part, arm link, finger or obstacle cube.
struct SimObject {
  dBodyID body = nullptr;
  dGeomID geom = nullptr;
  double lx = 0, ly = 0, lz = 0;  // box sides, m
  double l = 0;                   // length; the torso's height, m
  double r = 0;                   // radius; the torso's depth, m
  double m = 0;                   // mass, kg
  double theta = 0;               // construction angle of the link's joint, rad
  dMatrix3 R = {0};               // construction rotation, ODE's 3x4 row-major layout
  dJointID joint = nullptr;       // fixed joint to the world (head parts)
  double x = 0, y = 0, z = 0;     // position, m
};

// The integration steps the world is stepped by, in seconds. The engine
// aborts the process on a step that is not positive, on a tiny one (its
// quaternions no longer normalise) and on a huge one (its bodies'
// orientations overflow); a step outside this range is left out.
inline constexpr double kShortestStep = 1e-6;
inline constexpr double kLongestStep = 1.0;
bool StepIsUsable(double step);

// Whether the viewer can load the texture at `path` (a binary PPM of at most
// 4096 x 4096 pixels, read by the viewer's own rules); `why` says why not.
// The viewer ends the process on a texture it cannot load.
bool ViewerTextureReadable(const std::string& path, std::string& why);

// A trajectory for one arm to follow: joint angles 1..6 (arm convention, rad) and their speeds
// (rad/s) at any time from its start, given by `sample` (which clamps the time into [0,
// duration]); after its end the arm holds the last angles. It must stay alive, unchanged, while
// the servo may read it.
struct FollowedTrajectory {
  double duration = 0.0;
  double speedLimit = 3.0;    // rad/s: no joint is commanded faster, corrections included
  double acceleration = 1.0;  // rad/s^2: the most any joint's speed changes along it
  std::function<void(double t, double angles[6], double speeds[6])> sample;
  double Duration() const { return duration; }
  // Angles and speeds at time t from the start.
  void At(double t, double angles[6], double speeds[6]) const;
  // The longest servo interval that keeps the arm within a quarter of kFollowArrival of the
  // trajectory: the servo's lag behind a speed that changes by a*h within its interval h is
  // about a*h^2.
  double LongestServoInterval() const;
};
// The servo holds a followed arm's end until every joint is this near (rad): 0.05 degrees.
inline constexpr double kFollowArrival = 0.05 * 3.141592653589793 / 180;

// Arm angle = JointSign[i] * hinge angle, the same for both arms.
inline constexpr double JointSign[8] = {-1, +1, +1, +1, -1, +1, +1, +1};
inline constexpr int kArmJoints = 8;

// The simulation: the physics world and the state shared by every thread.
// Everything but the viewer's function table is class-wide, because the
// viewer calls its callbacks as free functions without an object.
class CKelvaraSim {
public:
  CKelvaraSim();
  ~CKelvaraSim();
  CKelvaraSim(const CKelvaraSim&) = delete;
  CKelvaraSim& operator=(const CKelvaraSim&) = delete;

  // The body of the simulation thread: builds the robot, steps the world in
  // the viewer or headless, tears the run down and returns.
  void Run();

  static void StartCallback();
  static void StepCallback(int pause);

  // One run, piece by piece (Run.cpp); the benchmark and the tests drive a
  // run through the same calls. Simulation thread only.
  static void BeginRun();      // contact group, robot, m_Ready 0, counters 0
  static void StepHeadless();  // one world step and one servo call
  static void TearDownRun();   // destroys every joint and body of the run

  // Called on the simulation thread after every world step of a run (after
  // the servo has published the readings); set only while no run exists.
  using StepObserver = void (*)(void* context);
  static void SetStepObserver(StepObserver observer, void* context);

  // Robot model (RobotModel.cpp)
  static void MakeRobot();
  // Chain of one arm: link rotations into R, link centres and joint anchors
  // in the arm's base frame into the caller's arrays.
  static void CalcLinkPoseL(double cx[8], double cy[8], double cz[8],
                            double ax[8], double ay[8], double az[8]);
  static void CalcLinkPoseR(double cx[8], double cy[8], double cz[8],
                            double ax[8], double ay[8], double az[8]);

  // Joint servo (Servo.cpp): one call after every world step (by m_StepSize), or after every
  // part of a world step that is cut into parts of `interval` seconds (a followed arm's
  // trajectory changes speed faster than the servo tracks at the world step).
  static void ServoJoints();
  static void ServoJoints(double interval);
  // The parts one world step of `step` seconds is cut into while a trajectory is followed: 1
  // unless a followed trajectory's LongestServoInterval is shorter than the step.
  static int FollowSubSteps(double step);

  // Obstacles (Obstacles.cpp): the cubes' bodies, and static geometry of the
  // cubes and the scene boxes in m_ObstacleSpace for the contact monitor.
  static void MakeObstacles();
  static void DestroyObstacleGeometry();  // the monitor's copy and its space

  // Contact monitor (Contacts.cpp): after every world step of a ready run,
  // the engine's collision test of the arms' links against the obstacles, of
  // the left arm's links against the right arm's, and of each arm's links
  // against the torso and the head; no contact joint
  // is made, so the motion is the same as without it.
  static void MonitorContacts();
  static void ResetContacts();

  // Drawing (Drawing.cpp); inside the viewer's step callback only.
  static void DrawRobot();
  static void DrawObstacles();  // the cubes and the scene boxes

  dsFunctions m_Fn{};

  // Engine handles
  static inline dWorldID m_World = nullptr;
  static inline dSpaceID m_Space = nullptr;
  static inline dGeomID m_Ground = nullptr;
  static inline dJointGroupID m_ContactGroup = nullptr;

  // Run control
  static inline Shared<bool> m_Stop{false};
  static inline Shared<bool> m_GUI{false};
  // True while the viewer's window is open (from before the run's first step until the window
  // is closed or the run stops); a run with m_GUI whose viewer was unavailable never sets it.
  static inline Shared<bool> m_ViewerOpen{false};
  static inline Shared<double> m_StepSize{0.0};
  static inline Shared<bool> m_Manual{false};
  static inline Shared<bool> m_Ready{false};
  static inline Shared<bool> m_Reached{false};
  // Movers number every complete set of targets they write (release); the
  // servo reads the number before it reads the targets (acquire) and, when it
  // finds every joint there, reports that number as reached. A mover waiting
  // for its own number never takes an arrival at an older, half-written set.
  static inline std::atomic<std::uint32_t> m_TargetSeq{0};
  static inline Shared<std::uint32_t> m_ReachedSeq{0};

  // A trajectory each arm follows instead of holding its targets (set by a mover: the start
  // time first, then the trajectory, released; nullptr: none). While one is followed, the
  // servo writes its angles at every step into the arm's targets, and reports arrival once the
  // trajectory has ended and every joint of the arm is within kFollowArrival of its end.
  static inline std::atomic<const FollowedTrajectory*> m_FollowL{nullptr};
  static inline std::atomic<const FollowedTrajectory*> m_FollowR{nullptr};
  static inline Shared<double> m_FollowStartL{0.0};
  static inline Shared<double> m_FollowStartR{0.0};

  // World steps of the current (or last) run and the simulated time they
  // made, in seconds.
  static inline Shared<std::uint64_t> m_StepCount{0};
  static inline Shared<double> m_SimTime{0.0};

  // Per arm, indexed by joint: 0..5 joints 1..6, 6 first finger, 7 second finger
  static inline Shared<double> m_InitAngleL[8];    // rad, hinge convention
  static inline Shared<double> m_InitAngleR[8];
  static inline Shared<double> m_TargetAngleL[8];  // rad, arm convention
  static inline Shared<double> m_TargetAngleR[8];
  static inline Shared<double> m_JointAngleL[8];   // rad, arm convention
  static inline Shared<double> m_JointAngleR[8];
  static inline Shared<double> m_JointVelL[8];     // rad/s, hinge convention
  static inline Shared<double> m_JointVelR[8];
  static inline dJointID m_JointL[8] = {};
  static inline dJointID m_JointR[8] = {};
  static inline SimObject m_LinkL[8];
  static inline SimObject m_LinkR[8];

  // Robot parts
  static inline SimObject m_Torso;
  static inline dJointID m_TorsoJoint = nullptr;
  // The head's parts are bodies pinned to the world; their geoms stand alone
  // (no body, no space) for the contact monitor, so the engine's steps never
  // see them.
  static inline SimObject m_Head[4];

  // Obstacle cubes; rebuilt only while no simulation thread exists.
  static inline std::vector<SimObject> m_Obstacles;
  // A user's scene, made into the world beside the cubes (Start leaves the
  // cubes out when it gives a scene); rebuilt only while no simulation thread
  // exists.
  static inline std::vector<SceneBox> m_Scene;
  // The monitor's static geometry of the cubes and the scene, and its space:
  // from the step that completes the initial posture to the end of the run.
  static inline std::vector<dGeomID> m_ObstacleGeoms;
  static inline dSpaceID m_ObstacleSpace = nullptr;
};
