#pragma once

#include <cstdint>
#include <string>

// The bodies the contact monitor names: an arm's link or finger as
// 8 * arm + k (arm 0 left, 1 right; k the index of m_LinkL: 0..5 the links
// that joints 1..6 turn, 6 and 7 the fingers), the obstacles, the torso, or
// head part h (as m_Head: 0 the camera, 1 the tilt shaft, 2 the left lens,
// 3 the right lens) as kHeadBody - h.
inline constexpr int kObstacleBody = -1;
inline constexpr int kTorsoBody = -2;
inline constexpr int kHeadBody = -3;
// "left link 6", "right finger 1", "the scene", "the torso", "the head's left lens"
std::string ContactBodyName(int body);

// Which pairs count. Link 1 (index 0) turns about its own axis and never
// moves: it is not tested against the obstacles (the built-in chest columns
// stand inside both arms' link 1), the torso (its foot stands in it) or the
// head, and the two arms' links 1, 148 mm apart and 220 mm thick, overlap by
// construction. Links of one arm are not tested against each other: the upper
// arm joins link 1 at the shoulder, inside it, and neighbours touch at their
// joints.
bool CountsWithObstacles(int link);
bool CountsBetweenArms(int leftLink, int rightLink);
bool CountsWithTorsoAndHead(int link);

// What the monitor has counted in the current (or last) run: one contact per
// step for each pair that touches in it, a pair being (link, the obstacles)
// for robot-scene, and for arm-arm a link with the robot itself: (left link,
// right link), (link, the torso) or (link, a head part).
struct ContactReport {
  std::uint64_t robotScene = 0;
  std::uint64_t armArm = 0;
  bool any = false;          // a first contact is known
  double firstTime = 0;      // simulated s after its step
  int firstBodies[2] = {};   // its bodies; the first of them an arm's
};
// Readable from any thread while the run goes on.
ContactReport CurrentContacts();
// "left link 6 with the scene", "left finger 1 with right link 5",
// "left link 3 with the torso", "right finger 1 with left link 1"
std::string FirstContactText(const ContactReport& report);
