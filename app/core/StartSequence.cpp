#include "KelvaraCore.h"
#include "ConsoleOutput.h"

#include "CoordinateTransform.h"
#include "DepthFile.h"
#include "MotionPlanner.h"
#include "ObstacleCloud.h"
#include "ObstaclePoints.h"
#include "StartValues.h"
#include "TextFile.h"

#include <cmath>
#include <cstdio>

namespace {
// Degrees; entries 0..5 of each array.
constexpr double kInitAngleL[6] = {19, 64, -51, 0, -5.74, -89.96};    // hinge convention
constexpr double kInitAngleR[6] = {180, -124, -34, 0, 0, 0};          // hinge convention
}  // namespace

void WriteStartAngles() {
  const double pi = std::acos(-1.0);
  const JointVector targetL = StartTarget(true), targetR = StartTarget(false);
  for (int i = 0; i < 6; ++i) {
    CKelvaraSim::m_InitAngleL[i] = kInitAngleL[i] * pi / 180;
    CKelvaraSim::m_TargetAngleL[i] = targetL[i];
    CKelvaraSim::m_InitAngleR[i] = kInitAngleR[i] * pi / 180;
    CKelvaraSim::m_TargetAngleR[i] = targetR[i];
  }
}

bool CKelvaraCore::Start(bool manual) {
  CKelvaraSim::m_Manual = manual;
  // A stopped run's thread may still be tearing down: the shared arrays and
  // the obstacle list are rewritten only after it has ended.
  if (CKelvaraSim::m_Stop) {
    JoinSimulation();
    if (m_clock == Clock::Simulated && m_simRunning) EndSimulatedRun();
  }
  const bool runExists = m_simRunning.load();
  if (!runExists) {
    // No servo runs now: the trajectories of the last run can go.
    CKelvaraSim::m_FollowL = nullptr;
    CKelvaraSim::m_FollowR = nullptr;
    m_followed.clear();
  }

  WriteStartAngles();
  // The running simulation reads the obstacle list; it is only rebuilt
  // while no simulation thread exists.
  if (!runExists) {
    CKelvaraSim::m_Obstacles.clear();
    CKelvaraSim::m_Scene.clear();
  }

  CCoordinateTransform transform;  // reads RobotParam.txt, as every Start does

  // Only a regular file counts: a FIFO would block the open, a directory
  // is not the file. An empty one leaves the grid empty; an image fills it.
  DepthFrame frame;
  m_startError.clear();
  const DepthFileRead depth = ReadDepthFile("depth1.txt", frame, m_startError);
  if (depth == DepthFileRead::kCannotOpen || depth == DepthFileRead::kMalformed) {
    if (depth == DepthFileRead::kMalformed) ConsolePrintf("%s\n", m_startError.c_str());
    ConsolePrintf("障害物情報のファイルが読み込めません\n");
    Pause(3000);
    return false;
  }
  m_startError.clear();
  ObstacleGrid grid;
  if (depth == DepthFileRead::kImage) CountDepthGrid(frame, grid);

  m_gridCubes = -1;
  if (!runExists) {
    AppendGridCubes(grid, CKelvaraSim::m_Obstacles);
    if (depth == DepthFileRead::kImage) m_gridCubes = static_cast<int>(CKelvaraSim::m_Obstacles.size());
    m_gridCubePoints.Clear();
    for (const SimObject& cube : CKelvaraSim::m_Obstacles) AppendCubePoints(cube, m_gridCubePoints);
    if (m_scene)
      CKelvaraSim::m_Scene = *m_scene;
    else
      BuildObstacleCloud(CKelvaraSim::m_Obstacles);
  }

  if (CKelvaraSim::m_Stop) {
    CKelvaraSim::m_Stop = false;
    m_simRunning = true;
    if (m_clock == Clock::Simulated) {
      // The run lives on this thread; the waits step it.
      dAllocateODEDataForThread(dAllocateMaskAll);
      CKelvaraSim::BeginRun();
      m_stepsSincePoll = 0;
      return true;
    }
    m_simThread = std::thread([this] {
      m_sim.Run();
      m_simRunning = false;
    });
    StartStatusThread();
  }
  return true;
}

void CKelvaraCore::SetScene(const CObstaclePoints* scene) {
  if (scene == nullptr) {
    m_scene.reset();
    return;
  }
  std::size_t leftOut = 0;
  m_scene = SceneBoxesFromPoints(scene->m_x.data(), scene->m_y.data(), scene->m_z.data(),
                                 scene->Size(), leftOut);
  if (leftOut > 0)
    ConsolePrintf("%zu scene point(s) farther than %g km from the robot were left out of the world\n",
                  leftOut, kSceneReachMm / 1e6);
}
