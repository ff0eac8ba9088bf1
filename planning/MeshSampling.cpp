#include "MeshSampling.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace {

ScenePoint Sub(const ScenePoint& p, const ScenePoint& q) { return {p[0] - q[0], p[1] - q[1], p[2] - q[2]}; }
double Dot(const ScenePoint& p, const ScenePoint& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; }
double Norm(const ScenePoint& p) { return std::sqrt(Dot(p, p)); }

// Divisions of a length into pieces of at most `step`: a length of whole steps (within
// rounding) is not given an extra piece.
double Pieces(double length, double step) { return std::max(1.0, std::ceil(length / step - 1e-9)); }

const ScenePoint& Corner(const SceneTriangle& t, int k) { return k == 0 ? t.a : k == 1 ? t.b : t.c; }

// The corner opposite the longest side.
int LongestSide(const SceneTriangle& t) {
  int corner = 0;
  double longest = -1.0;
  for (int k = 0; k < 3; ++k) {
    const ScenePoint side = Sub(Corner(t, (k + 1) % 3), Corner(t, (k + 2) % 3));
    if (Dot(side, side) > longest) {
      longest = Dot(side, side);
      corner = k;
    }
  }
  return corner;
}

// The corner opposite the longest side when the angle there is right (within rounding), else -1.
int RightCorner(const SceneTriangle& t) {
  const int corner = LongestSide(t);
  const ScenePoint u = Sub(Corner(t, (corner + 1) % 3), Corner(t, corner));
  const ScenePoint v = Sub(Corner(t, (corner + 2) % 3), Corner(t, corner));
  const double nu = Norm(u), nv = Norm(v);
  if (nu == 0.0 || nv == 0.0 || std::fabs(Dot(u, v)) > 1e-6 * nu * nv) return -1;
  return corner;
}

struct Rectangle {
  ScenePoint corner, u, v;
  double nu, nv;
};

// A triangle sampled in rows parallel to its longest side ab, at most a spacing apart from ab
// up to c, each row from side to side, and its three sides, all every spacing at most. A point
// between two rows is then within half a row and half a step of the row nearer to it; where
// that row ends short of it (near a side, which leans in over ab as the angles at a and b are
// not obtuse), within half a row of the side and half a step of a sample on the side. So the
// samples grow with the area and the sides, not with the square of the longest side.
struct Rows {
  ScenePoint a, b, c;
  double m;  // rows 1 .. m - 1 lie between ab (row 0) and c (row m)
};

Rows RowsOf(const SceneTriangle& t, double spacing) {
  const int k = LongestSide(t);
  Rows r{Corner(t, (k + 1) % 3), Corner(t, (k + 2) % 3), Corner(t, k), 1.0};
  const ScenePoint u = Sub(r.b, r.a), v = Sub(r.c, r.a);
  const ScenePoint cross = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const double base = Norm(u);
  if (base > 0.0) r.m = Pieces(Norm(cross) / base, spacing);  // the height over ab
  return r;
}

// The ends of row i, on the sides ac and bc.
std::pair<ScenePoint, ScenePoint> RowEnds(const Rows& r, double i) {
  std::pair<ScenePoint, ScenePoint> ends;
  for (int k = 0; k < 3; ++k) {
    ends.first[k] = r.a[k] + (r.c[k] - r.a[k]) * i / r.m;
    ends.second[k] = r.b[k] + (r.c[k] - r.b[k]) * i / r.m;
  }
  return ends;
}

using EdgeKey = std::pair<ScenePoint, ScenePoint>;

EdgeKey KeyOf(const ScenePoint& p, const ScenePoint& q) { return p < q ? EdgeKey(p, q) : EdgeKey(q, p); }

// A side is sampled from its smaller end, so that the two triangles sharing it give the same
// points, which are then kept once.
EdgeKey SideOf(const Rows& r, int k) { return k == 0 ? KeyOf(r.a, r.b) : k == 1 ? KeyOf(r.b, r.c) : KeyOf(r.c, r.a); }

// The segment from p to q cut in `pieces`: the ends of the pieces, p and q exactly.
template <typename Add>
void SampleSegment(const ScenePoint& p, const ScenePoint& q, double pieces, const Add& add) {
  add(p[0], p[1], p[2]);
  for (double j = 1; j < pieces; ++j)
    add(p[0] + (q[0] - p[0]) * j / pieces, p[1] + (q[1] - p[1]) * j / pieces, p[2] + (q[2] - p[2]) * j / pieces);
  add(q[0], q[1], q[2]);
}

}  // namespace

bool SampleTriangles(const std::vector<SceneTriangle>& triangles, double spacing, std::size_t maxPoints,
                     std::vector<ScenePoint>& samples) {
  // Right triangles by their longest side, to find the other half of each rectangle.
  std::vector<int> right(triangles.size());
  std::map<EdgeKey, std::vector<std::size_t>> byDiagonal;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    right[i] = RightCorner(triangles[i]);
    if (right[i] < 0) continue;
    const SceneTriangle& t = triangles[i];
    byDiagonal[KeyOf(Corner(t, (right[i] + 1) % 3), Corner(t, (right[i] + 2) % 3))].push_back(i);
  }
  std::vector<bool> paired(triangles.size(), false);
  std::vector<Rectangle> rectangles;
  std::vector<Rows> rows;
  // Counted before any is made, so that too many are refused without the memory for them;
  // counted in doubles, which stay exact up to far more than maxPoints, and stops once past it.
  const double most = static_cast<double>(maxPoints);
  double count = 0.0;
  for (std::size_t i = 0; i < triangles.size() && count <= most; ++i) {
    if (paired[i]) continue;
    const SceneTriangle& t = triangles[i];
    if (right[i] >= 0) {
      const ScenePoint& corner = Corner(t, right[i]);
      const ScenePoint& b = Corner(t, (right[i] + 1) % 3);
      const ScenePoint& c = Corner(t, (right[i] + 2) % 3);
      const ScenePoint u = Sub(b, corner), v = Sub(c, corner);
      const ScenePoint opposite = {b[0] + v[0], b[1] + v[1], b[2] + v[2]};
      const double tolerance = 1e-6 * (Norm(u) + Norm(v));
      for (std::size_t j : byDiagonal[KeyOf(b, c)]) {
        if (j == i || paired[j]) continue;
        if (Norm(Sub(Corner(triangles[j], right[j]), opposite)) > tolerance) continue;
        paired[i] = paired[j] = true;
        const Rectangle r{corner, u, v, Pieces(Norm(u), spacing), Pieces(Norm(v), spacing)};
        count += (r.nu + 1) * (r.nv + 1);
        rectangles.push_back(r);
        break;
      }
      if (paired[i]) continue;
    }
    const Rows r = RowsOf(t, spacing);
    for (int k = 0; k < 3; ++k) {
      const EdgeKey side = SideOf(r, k);
      count += Pieces(Norm(Sub(side.second, side.first)), spacing) + 1;
    }
    for (double row = 1; row < r.m && count <= most; ++row) {
      const auto [p, q] = RowEnds(r, row);
      count += Pieces(Norm(Sub(q, p)), spacing) + 1;
    }
    rows.push_back(r);
  }
  if (!(count <= most)) return false;

  std::vector<ScenePoint> found;
  found.reserve(static_cast<std::size_t>(count));
  // +0.0 for -0.0, so that one point is one value.
  const auto add = [&found](double x, double y, double z) { found.push_back({x + 0.0, y + 0.0, z + 0.0}); };
  for (const Rectangle& r : rectangles) {
    const int nu = static_cast<int>(r.nu), nv = static_cast<int>(r.nv);
    // Multiplied before divided: a grid point of whole spacings comes out exact.
    for (int i = 0; i <= nu; ++i)
      for (int j = 0; j <= nv; ++j)
        add(r.corner[0] + r.u[0] * i / r.nu + r.v[0] * j / r.nv, r.corner[1] + r.u[1] * i / r.nu + r.v[1] * j / r.nv,
            r.corner[2] + r.u[2] * i / r.nu + r.v[2] * j / r.nv);
  }
  for (const Rows& r : rows) {
    for (int k = 0; k < 3; ++k) {
      const EdgeKey side = SideOf(r, k);
      SampleSegment(side.first, side.second, Pieces(Norm(Sub(side.second, side.first)), spacing), add);
    }
    for (double row = 1; row < r.m; ++row) {
      const auto [p, q] = RowEnds(r, row);
      SampleSegment(p, q, Pieces(Norm(Sub(q, p)), spacing), add);
    }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  samples.insert(samples.end(), found.begin(), found.end());
  return true;
}
