#pragma once

#include "ArmCollisionModel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A set of obstacle points (mm, robot frame) that the planner tests arm
// configurations against: the built-in 88 points, or a user's scene.
//
// Points are kept in their order. Without an index a test walks them in that
// order and stops at the first hit, so which cylinder counts the hit is fixed
// by the order. BuildIndex adds a uniform grid beside the points for large
// scenes: a test then visits only the points near the arm's cylinders, and
// copies of one point only once. The answer (collides or not) is the same
// either way; with the index, which point, and so which cylinder, is hit
// first may differ.
class CObstaclePoints {
 public:
  void Append(double x, double y, double z);
  std::size_t Size() const;
  void Clear();

  // Indexes the points as they are now. Points appended afterwards make the
  // set walk point by point again until the next BuildIndex; coordinates
  // must not be changed in place once indexed.
  void BuildIndex();
  bool HasIndex() const;
  // How many points the index holds: those an arm can reach, copies once.
  std::size_t IndexedPoints() const;

  // True when a point lies inside the arm in the configuration last given to
  // model.SetJointAngles; the hit is counted in model.m_hitCount.
  bool Collides(CArmCollisionModel& model, bool leftArm) const;
  // The same answer by walking every point in order, index or not.
  bool CollidesPointByPoint(CArmCollisionModel& model, bool leftArm) const;
  // The index of the first point in the set's order that lies inside the
  // arm in the model's configuration; false when none does. Counts no hit.
  // With the index only the points near the arm are looked at.
  bool FirstInside(CArmCollisionModel& model, bool leftArm, std::size_t& index) const;

  // The distance (mm) from the solid cylinder to the nearest point of the set, or `cap` when no
  // point is nearer than that; 0 for a point inside or on it. With an index only the points
  // within `cap` of the cylinder are visited, nearest cells first. Not-a-number geometry gives 0.
  // With a tolerance (0 to below 1) an indexed set may answer less, never more, by at most that
  // share of the distance beyond `floor` (a clearance the caller takes off the answer; below it
  // the answer is exact): a cell whose box of points is known to lie that near to the answer so
  // far is not visited point by point. `work`, when given, grows by the cells and points looked at.
  double Clearance(const CArmCollisionModel::CylinderGeometry& cyl, double cap, double tolerance = 0.0,
                   std::size_t* work = nullptr, double floor = 0.0) const;

  // The coordinates, point i at index i of each.
  std::vector<double> m_x;
  std::vector<double> m_y;
  std::vector<double> m_z;

 private:
  bool CollidesIndexed(CArmCollisionModel& model, bool leftArm) const;
  enum class Visit { kStopped, kFinished, kNoBox };
  // Calls onNear(i) for the grid points i near a cylinder of the model's
  // configuration until it returns true (kStopped); kNoBox when the
  // configuration is not a number.
  template <typename Near>
  Visit VisitNear(const CArmCollisionModel& model, bool leftArm, Near&& onNear) const;

  // The grid: the points that an arm can reach, sorted by cell (x fastest),
  // and where each cell's run of them begins. Cells of one row (same y and z)
  // are neighbours in memory, so a row of cells is one contiguous run.
  struct Grid {
    std::size_t indexedCount = 0;  // Size() when built; 0 with no index
    bool built = false;
    double origin[3] = {};
    double cell = 1.0;
    double inverseCell = 1.0;
    int dims[3] = {};
    std::vector<std::uint32_t> cellBegin;  // dims product + 1 entries
    // Whether row (y, z) holds any point: small enough to stay in the cache,
    // while the run starts of empty rows, most of them, are not read at all.
    std::vector<std::uint8_t> rowUsed;
    std::vector<double> x, y, z;
    // Each grid point's index in the set: the first of its copies.
    std::vector<std::uint32_t> first;
    // The box of each cell's points (low x y z, high x y z), of the cells that hold any, in cell
    // order; cellBox is each cell's entry (meaningful where it holds points).
    std::vector<double> box;
    std::vector<std::uint32_t> cellBox;
  } m_grid;
  // The points outside the arms' reach box, for distance questions that reach past it.
  Grid m_far;
  std::vector<std::size_t> m_beyond;  // the points too far out for a grid
  double m_reachMin[3] = {}, m_reachMax[3] = {};
  // Sorts the points that `keep` takes into the grid; false when there are too many for it.
  template <typename Keep>
  bool FillGrid(Grid& grid, Keep&& keep) const;
  static void MergeCopies(Grid& grid);
  // The distance question (Clearance) over one grid, starting from `best`.
  static double GridClearance(const Grid& grid, const CArmCollisionModel::CylinderGeometry& cyl, double cap,
                              double best, double tolerance, double floor, std::size_t& work);
};

// Appends the planner's built-in obstacle points, in their order: first the table's edge, then
// the chest columns and the shoulder bar.
inline constexpr std::size_t kBuiltInTableEdgePoints = 18;
void AppendBuiltInObstacles(CObstaclePoints& points);
