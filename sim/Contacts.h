#pragma once

#include <cstdint>
#include <string>

// The bodies the contact monitor names: an arm's link or finger as
// 8 * arm + k (arm 0 left, 1 right; k the index of m_LinkL: 0..5 the links
// that joints 1..6 turn, 6 and 7 the fingers), or the obstacles.
inline constexpr int kObstacleBody = -1;
// "left link 6", "right finger 1", "the scene"
std::string ContactBodyName(int body);

// Which pairs count. Link 1 (index 0) turns about its own axis and never
// moves: it is not tested against the obstacles (the built-in chest columns
// stand inside both arms' link 1), and the two arms' links 1, 148 mm apart
// and 220 mm thick, overlap by construction. Links of one arm are not tested
// against each other: neighbours touch at their joints.
bool CountsWithObstacles(int link);
bool CountsBetweenArms(int leftLink, int rightLink);

// What the monitor has counted in the current (or last) run: one contact per
// step for each pair that touches in it, a pair being (link, the obstacles)
// or (left link, right link).
struct ContactReport {
  std::uint64_t robotScene = 0;
  std::uint64_t armArm = 0;
  bool any = false;          // a first contact is known
  double firstTime = 0;      // simulated s after its step
  int firstBodies[2] = {};   // its bodies; the first of them an arm's
};
// Readable from any thread while the run goes on.
ContactReport CurrentContacts();
// "left link 6 with the scene", "left finger 1 with right link 5"
std::string FirstContactText(const ContactReport& report);
