// kelvara-cli urdf as other tools read it: urdfdom's check_urdf, and KDL's URDF parser (the way ROS
// tools build their chains) against kelvara-cli fk and the link poses.
#define KELVARA_CLI_IN_PROCESS
#include "CliRunners.h"

#include "ArmChain.h"
#include "MatrixHelpers.h"

#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/tree.hpp>
#include <kdl_parser/kdl_parser.hpp>
#include <urdf_parser/urdf_parser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The data directory comes in as a macro of the build, so the tests do not depend on the working
// directory.
const std::string kParam = std::string(KELVARA_DATA_DIR) + "/RobotParam.txt";
constexpr double kPi = std::numbers::pi;

// A file of the test's own in the temporary directory.
std::string WriteFile(const std::string& name, const std::string& text) {
  // The process id keeps test processes that run at the same time from writing each other's files.
  const std::string path = testing::TempDir() + "robot_" + std::to_string(getpid()) + "_" + name;
  // The stream is a temporary that ends with this statement, so the text is flushed and the file
  // closed before a reader gets the path.
  std::ofstream(path) << text;
  return path;
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failure the
// caller therefore still gets whatever was printed.
std::string Urdf(const std::string& param) {
  const CliResult r = RunCli({"urdf", "--param", param});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

KDL::Tree Parse(const std::string& urdf) {
  KDL::Tree tree;
  EXPECT_TRUE(kdl_parser::treeFromString(urdf, tree));
  return tree;
}

// The frame of `tip` in base_link at joint angles q (rad; as many as the chain has joints).
KDL::Frame FrameOf(const KDL::Tree& tree, const std::string& tip, const std::vector<double>& q) {
  // KDL counts only movable joints, so fixed links between base_link and the tip need no entry in
  // q. The angles are taken in order from the base outwards.
  KDL::Chain chain;
  EXPECT_TRUE(tree.getChain("base_link", tip, chain)) << tip;
  EXPECT_EQ(chain.getNrOfJoints(), q.size()) << tip;
  KDL::JntArray joints(chain.getNrOfJoints());
  // The count check above does not stop the function, so the loop is bounded by both sizes to stay
  // inside q.
  for (unsigned i = 0; i < chain.getNrOfJoints() && i < q.size(); ++i) joints(i) = q[i];
  KDL::Frame frame;
  KDL::ChainFkSolverPos_recursive(chain).JntToCart(joints, frame);
  return frame;
}

// Brings the difference of two angles into -pi to pi. Readings of 3.1415 and -3.1415 differ by
// 6.283 as numbers, but after wrapping by only about 0.0002.
double Wrapped(double a) { return std::remainder(a, 2 * kPi); }

TEST(Urdf, CheckUrdfAcceptsTheDocument) {
  const std::string path = WriteFile("kelvara.urdf", Urdf(kParam));
  // The quotes keep the path one argument even if the temporary directory has a space in its name.
  const CliResult check = RunProgram(CHECK_URDF, "'" + path + "'");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("Successfully Parsed XML"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("root Link: base_link"), std::string::npos) << check.out;
  fs::remove(path);
}

// The hand frames that KDL computes from the document are kelvara-cli fk's hand poses, to the
// single precision that fk prints.
TEST(Urdf, KdlHandFramesAreFkForRandomConfigurations) {
  const KDL::Tree tree = Parse(Urdf(kParam));
  std::mt19937 random(7);
  // Drawn as float because fk works to single precision; KDL then gets the very same angle, not a
  // finer one that fk would have to round.
  std::uniform_real_distribution<float> angle(-static_cast<float>(kPi), static_cast<float>(kPi));
  for (const std::string arm : {"left", "right"}) {
    KDL::Chain chain;
    ASSERT_TRUE(tree.getChain("base_link", arm + "_hand", chain));
    ASSERT_EQ(chain.getNrOfJoints(), 6u);
    KDL::ChainFkSolverPos_recursive solver(chain);
    double worstPosition = 0, worstAngle = 0, worstRotation = 0;
    for (int n = 0; n < 1000; ++n) {
      std::vector<std::string> args = {"fk", arm};
      KDL::JntArray q(6);
      for (int j = 0; j < 6; ++j) {
        const float v = angle(random);
        char text[32];
        // Nine significant digits are enough to read a float back unchanged.
        std::snprintf(text, sizeof text, "%.9g", v);
        args.push_back(text);
        q(j) = v;
      }
      const CliResult r = RunCli(args);
      ASSERT_EQ(r.status, 0) << r.err;
      double pose[6];
      // fk prints x, y, z in millimetres, then roll, pitch and yaw in radians, while KDL's
      // positions are in metres.
      std::istringstream(r.out) >> pose[0] >> pose[1] >> pose[2] >> pose[3] >> pose[4] >> pose[5];
      KDL::Frame frame;
      ASSERT_GE(solver.JntToCart(q, frame), 0);
      for (int i = 0; i < 3; ++i) worstPosition = std::max(worstPosition, std::fabs(frame.p(i) * 1000 - pose[i]));
      // The angles themselves where they are defined well; the turn they make everywhere.
      double roll, pitch, yaw;
      frame.M.GetRPY(roll, pitch, yaw);
      // Near a pitch of 90 degrees roll and yaw turn about almost the same axis, and tiny rounding
      // can shift a large angle from one to the other. Such poses are left to the matrix
      // comparison below, which has no such gap.
      if (std::cos(pitch) > 1e-3) {
        // Wrapped because two equal turns can be written with angles near pi and near -pi.
        for (const double d : {roll - pose[3], pitch - pose[4], yaw - pose[5]})
          worstAngle = std::max(worstAngle, std::fabs(Wrapped(d)));
      }
      cv::Matx33d fk;
      RollPitchYawToMatrix(pose[3], pose[4], pose[5], fk);
      for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) worstRotation = std::max(worstRotation, std::fabs(frame.M(i, k) - fk(i, k)));
    }
    EXPECT_LE(worstPosition, 1e-3) << arm << " arm, mm";
    EXPECT_LE(worstAngle, 1e-5) << arm << " arm, rad";
    EXPECT_LE(worstRotation, 1e-5) << arm << " arm";
  }
}

// Every link's frame in the document is the link pose that the Python module gives.
TEST(Urdf, KdlLinkFramesAreTheLinkPoses) {
  const KDL::Tree tree = Parse(Urdf(kParam));
  // Must stay in the order in which ArmLinkPoses fills its frames, since the index k is used for
  // both.
  const char* names[kArmFrames] = {"arm_base", "link1", "link2", "link3", "link4", "link5", "link6", "hand"};
  std::mt19937 random(8);
  std::uniform_real_distribution<double> angle(-kPi, kPi);
  for (const bool left : {true, false}) {
    for (int n = 0; n < 50; ++n) {
      double q[6];
      for (double& v : q) v = angle(random);
      cv::Matx44d poses[kArmFrames];
      ArmLinkPoses(left, q, poses);
      for (int k = 0; k < kArmFrames; ++k) {
        // The arm base stands before all joints and takes none, link k takes the first k angles,
        // and the hand at index 7 is fixed to link 6 and takes the same six.
        const std::vector<double> joints(q, q + std::clamp(k, 0, 6));
        const KDL::Frame frame = FrameOf(tree, std::string(left ? "left_" : "right_") + names[k], joints);
        for (int i = 0; i < 3; ++i) {
          EXPECT_NEAR(frame.p(i) * 1000, poses[k](i, 3), 1e-6) << names[k];
          for (int c = 0; c < 3; ++c) EXPECT_NEAR(frame.M(i, c), poses[k](i, c), 1e-9) << names[k];
        }
      }
    }
  }
}

// The document's arm bodies stand on the chain as the robot description places them: each link's
// and finger's collision cylinder, placed by KDL's forward kinematics, is the body's capsule of
// ArmBodyCapsules (fingers closed, their joints at 0), without any correction.
TEST(Urdf, KdlPlacedBodiesAreTheArmBodyCapsules) {
  const std::string text = Urdf(kParam);
  const KDL::Tree tree = Parse(text);
  // The text is parsed a second time because KDL's tree carries the kinematics but not the
  // collision shapes.
  const urdf::ModelInterfaceSharedPtr model = urdf::parseURDF(text);
  ASSERT_TRUE(model);
  std::mt19937 random(9);
  std::uniform_real_distribution<double> angle(-kPi, kPi);
  for (const bool left : {true, false}) {
    const std::string arm = left ? "left_" : "right_";
    for (int n = 0; n < 50; ++n) {
      double q[6];
      for (double& v : q) v = angle(random);
      Capsule bodies[kArmBodies];
      ArmBodyCapsules(left, q, bodies);
      for (int b = 0; b < kArmBodies; ++b) {
        // Bodies 0 to 5 are link1 to link6, and from 6 on they are the fingers, so body 6 is
        // finger1.
        const std::string name = arm + (b < 6 ? "link" + std::to_string(b + 1) : "finger" + std::to_string(b - 5));
        SCOPED_TRACE(name);
        const urdf::LinkConstSharedPtr link = model->getLink(name);
        ASSERT_TRUE(link);
        const urdf::Cylinder* cylinder = nullptr;
        urdf::Pose pose;
        int cylinders = 0;
        for (const urdf::CollisionSharedPtr& c : link->collision_array) {
          // Other shapes on the link are passed over; the count below makes sure that exactly one
          // cylinder was found, so the pointer is set when it is used.
          if (c->geometry->type != urdf::Geometry::CYLINDER) continue;
          cylinder = static_cast<const urdf::Cylinder*>(c->geometry.get());
          pose = c->origin;
          ++cylinders;
        }
        ASSERT_EQ(cylinders, 1);
        std::vector<double> joints(q, q + std::min(b + 1, 6));
        // A finger has a joint of its own behind the six of the arm, and 0 is its closed position.
        if (b >= 6) joints.push_back(0);
        const KDL::Frame frame = FrameOf(tree, name, joints);
        const KDL::Rotation turn =
            KDL::Rotation::Quaternion(pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.rotation.w);
        const KDL::Vector at(pose.position.x, pose.position.y, pose.position.z);
        // The collision origin is given in the link's frame, so the link's frame is applied first;
        // the other order would move the cylinder to a wrong place.
        const KDL::Frame placed = frame * KDL::Frame(turn, at);
        // A URDF cylinder is centred on its origin and runs along its z axis, so its ends lie half
        // a length to either side.
        const KDL::Vector half = placed.M.UnitZ() * (cylinder->length / 2);
        const KDL::Vector ends[2] = {placed.p - half, placed.p + half};
        auto distance = [](const KDL::Vector& metres, const cv::Vec3d& mm) {
          return cv::norm(cv::Vec3d(metres.x(), metres.y(), metres.z()) * 1000 - mm) / 1000;
        };
        // A cylinder has no first end, so both pairings with the capsule's ends a and b are tried
        // and the better one counts. Taking the larger distance in each pairing keeps one good end
        // from hiding a bad one.
        const double straight = std::max(distance(ends[0], bodies[b].a), distance(ends[1], bodies[b].b));
        const double turned = std::max(distance(ends[1], bodies[b].a), distance(ends[0], bodies[b].b));
        // In metres, so the ends agree to a thousandth of a millimetre.
        EXPECT_LE(std::min(straight, turned), 1e-6);
        EXPECT_NEAR(cylinder->radius * 1000, bodies[b].radius, 1e-9);
      }
    }
  }
}

TEST(Urdf, RobotParamMovesTheArmsAndTheHead) {
  const std::string moved = WriteFile("RobotParam.txt",
                                      "CAMERA_X\t100\nCAMERA_Y\t0\nCAMERA_Z\t1600\n"
                                      "TILT_SHAFT_X\t100\nTILT_SHAFT_Y\t0\nTILT_SHAFT_Z\t1450\n"
                                      "LEFTARM_X\t150.5\nLEFTARM_Y\t74.1\nLEFTARM_Z\t1187\n"
                                      "RIGHTARM_X\t102.8\nRIGHTARM_Y\t-100\nRIGHTARM_Z\t1000\n");
  const KDL::Tree original = Parse(Urdf(kParam)), tree = Parse(Urdf(moved));
  // An arbitrary bent posture: moving an arm's base must shift its hand by the same vector
  // whatever the joints are.
  const std::vector<double> q = {0.3, -0.4, 2.0, 0.1, -1.0, 0.7};
  struct Case {
    const char* link;
    std::vector<double> joints;
    // The moved file's value minus the one in kParam, in metres. For the left arm's x this is
    // 150.5 - 102.8 = 47.7 mm.
    KDL::Vector shift;  // m
  };
  const Case cases[] = {
      {"left_arm_base", {}, {0.0477, 0, 0}},  {"left_hand", q, {0.0477, 0, 0}},
      {"right_arm_base", {}, {0, -0.0259, -0.187}}, {"right_hand", q, {0, -0.0259, -0.187}},
      {"tilt_shaft", {}, {0, 0, 0.06}},       {"camera", {}, {0, 0, 0.1}},
  };
  for (const Case& c : cases) {
    const KDL::Frame before = FrameOf(original, c.link, c.joints), after = FrameOf(tree, c.link, c.joints);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(after.p(i) - before.p(i), c.shift(i), 1e-9) << c.link << " " << i;
    // The parameters only translate, so the orientation must stay as it was.
    EXPECT_TRUE(KDL::Equal(after.M, before.M, 1e-12)) << c.link;
  }
  // The differences above would not notice an offset common to both documents, so one position is
  // also checked absolutely: 150.5 mm is 0.1505 m.
  EXPECT_NEAR(FrameOf(tree, "left_arm_base", {}).p.x(), 0.1505, 1e-12);
  fs::remove(moved);
}

TEST(Urdf, ParamThatCannotBeReadAndUsageErrors) {
  CliResult r = RunCli({"urdf", "--param", "/nonexistent/RobotParam.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kelvara-cli: cannot open /nonexistent/RobotParam.txt: No such file or directory\n");
  // A directory exists, so the error must name the wrong kind of file instead of a missing one.
  r = RunCli({"urdf", "--param", testing::TempDir()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
  // In turn an option without its value, the same option twice, an unknown option and a stray
  // argument.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"urdf", "--param"}, {"urdf", "--param", "a", "--param", "b"}, {"urdf", "--bogus"}, {"urdf", "extra"}}) {
    r = RunCli(args);
    EXPECT_EQ(r.status, kExitUsage) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("(usage: kelvara-cli urdf [--param FILE])"), std::string::npos) << r.err;
  }
}

// A value no document can hold is refused with the file, the line and the key, nothing printed;
// the last value of a key counts, so a finite one after it is still refused (Start would take it).
TEST(Urdf, ValuesThatAreNotFiniteAreRefused) {
  struct Case {
    const char* text;
    const char* error;  // after "kelvara-cli: PATH:"
  };
  // The reported number counts comments and blank lines too, so LEFTARM_Y is on 3. 1e400 is
  // written as an ordinary number but overflows a double to infinity. In the last case the finite
  // second value does not rescue the key.
  const Case cases[] = {
      {"CAMERA_X\t100\nCAMERA_Z\tnan\n", "2: CAMERA_Z is not a finite number"},
      {"# a comment\n\nLEFTARM_Y\t-inf\n", "3: LEFTARM_Y is not a finite number"},
      {"RIGHTARM_Z\t1e400\n", "1: RIGHTARM_Z is not a finite number"},
      {"TILT_SHAFT_X\tinfinity\nTILT_SHAFT_X\t100\n", "1: TILT_SHAFT_X is not a finite number"},
  };
  for (const Case& c : cases) {
    const std::string param = WriteFile("nonfinite.txt", c.text);
    const CliResult r = RunCli({"urdf", "--param", param});
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_EQ(r.out, "") << c.text;
    EXPECT_EQ(r.err, "kelvara-cli: " + param + ":" + c.error + "\n");
    fs::remove(param);
  }
  // Large but finite values are numbers a document holds.
  const std::string large = WriteFile("large.txt", "CAMERA_X\t1e300\n");
  // 1e300 mm divided by 1000 is written as 1e+297 m.
  EXPECT_NE(Urdf(large).find("1e+297"), std::string::npos);
  fs::remove(large);
}

}  // namespace
