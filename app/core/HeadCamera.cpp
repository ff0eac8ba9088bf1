/*
 * Places the head camera, captures depth frames with it and turns frames into obstacle points.
 * CaptureEngineDepth gathers the engine's joints and boxes and hands them to CapturePostureDepth,
 * which renders them and stores the posture beside the depths. FramePoints later relies on that
 * stored posture to take the robot out, and WritePointsFile saves the result.
 */
#include "HeadCamera.h"

#include "KelvaraSim.h"
#include "NumberText.h"
#include "ObstacleCloud.h"
#include "ObstaclePoints.h"
#include "RobotDescription.h"
#include "RobotGeometry.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

bool HeadCameraPosition(const std::string& path, cv::Vec3d& position, std::string& why) {
  RobotParamPositions positions;
  std::size_t lines[3] = {};
  switch (ReadRobotParamPositions(path, positions, why, lines)) {
    case RobotParamRead::kRead: break;
    case RobotParamRead::kCannotOpen:
      // A result of true with text in `why` is a warning: the fallback position is in use. The old
      // `why` is read into the new text before it is replaced.
      why = "cannot read " + path + " (" + why + "): the camera stands at the centre of the head's camera box";
      position = cv::Vec3d(kHeadPart[0].x, kHeadPart[0].y, kHeadPart[0].z);
      return true;
    // `why` is passed on as the reader left it, and `position` is not touched.
    case RobotParamRead::kNotFinite: return false;
  }
  for (int a = 0; a < 3; ++a) {
    if (std::fabs(positions.camera[a]) <= kCameraMostOffMm) continue;
    char text[160];
    // 'X' + a names the axis: 0, 1, 2 give X, Y, Z.
    std::snprintf(text, sizeof text, ": CAMERA_%c %.9g mm is farther than the camera may stand (within %.0f mm)",
                  'X' + a, positions.camera[a], kCameraMostOffMm);
    why = path + ":" + std::to_string(lines[a]) + text;
    return false;
  }
  position = cv::Vec3d(positions.camera[0], positions.camera[1], positions.camera[2]);
  return true;
}

bool CaptureEngineDepth(const DepthCamera& camera, DepthFrame& frame, std::string& error) {
  // Copied once, so that the rendered robot and the posture kept in the frame come from the same
  // readings.
  double left[6], right[6];
  for (int i = 0; i < 6; ++i) {
    left[i] = CKelvaraSim::m_JointAngleL[i];
    right[i] = CKelvaraSim::m_JointAngleR[i];
  }
  // The obstacles enter the world when the robot is ready.
  std::vector<SceneBox> scene;
  if (CKelvaraSim::m_Ready) {
    scene = CubeBoxes(CKelvaraSim::m_Obstacles);
    scene.insert(scene.end(), CKelvaraSim::m_Scene.begin(), CKelvaraSim::m_Scene.end());
  }
  return CapturePostureDepth(camera, left, right, scene, frame, error);
}

bool CapturePostureDepth(const DepthCamera& camera, const double left[6], const double right[6],
                         const std::vector<SceneBox>& scene, DepthFrame& frame, std::string& error) {
  DepthImage image;
  // A failed render returns before `frame` is touched.
  if (!RenderDepth(camera, MakeCameraWorld(left, right, scene), image, error)) return false;
  frame.camera = camera;
  std::copy(left, left + 6, frame.left);
  std::copy(right, right + 6, frame.right);
  frame.depth = std::move(image.depth);
  return true;
}

std::vector<SceneBox> WorldBoxes(const CObstaclePoints* scene) {
  if (scene == nullptr) {
    std::vector<SimObject> cubes;
    BuildObstacleCloud(cubes);
    return CubeBoxes(cubes);
  }
  std::size_t leftOut = 0;
  return SceneBoxesFromPoints(scene->m_x.data(), scene->m_y.data(), scene->m_z.data(), scene->Size(), leftOut);
}

std::vector<cv::Vec3d> FramePoints(const DepthFrame& frame, bool dropRobot, bool dropFloor) {
  // Passes a bare pointer, so frame.depth must hold width x height values.
  std::vector<cv::Vec3d> points = DepthPoints(frame.camera, frame.depth.data());
  // Uses the posture at the capture, not the robot's present one.
  const RobotPointFilter robot(frame.left, frame.right);
  // The cheaper floor test comes first and spares those points the robot test.
  std::erase_if(points, [&](const cv::Vec3d& p) { return (dropFloor && p[2] < 1.0) || (dropRobot && robot.IsRobot(p)); });
  return points;
}

bool WritePointsFile(const std::string& path, const std::vector<cv::Vec3d>& points,
                     const std::vector<std::string>& inputs, WriteFailure* failure) {
  std::string text = "# X Y Z (mm, robot frame): what the head camera saw\n";
  // A line such as "1234.5 -1234.5 1234.5" takes 22 bytes with its line end.
  text.reserve(text.size() + points.size() * 24);
  for (const cv::Vec3d& p : points) {
    for (int k = 0; k < 3; ++k) {
      if (k > 0) text += ' ';
      text += FormatFixed(p[k], 1);
    }
    text += '\n';
  }
  CAtomicFile file;
  if (!file.Open(path, inputs, failure)) return false;
  if (std::fwrite(text.data(), 1, text.size(), file.File()) != text.size()) {
    // Saved before the strings below are built, which may change errno.
    const int err = errno;
    if (failure != nullptr) *failure = WriteFailure{std::strerror(err), err};
    return false;
  }
  return file.Commit(failure);
}
