#pragma once

#include <array>
#include <cstddef>
#include <vector>

// Points on a mesh's surfaces for the obstacle set, which holds points only.
using ScenePoint = std::array<double, 3>;
struct SceneTriangle {
  ScenePoint a, b, c;
};

// Samples the triangles so that every point of them lies within spacing / sqrt(2) of a sample
// (edges and corners included, so neighbouring triangles leave no gap between them), and
// appends the samples, sorted and each once, to `samples`. Deterministic.
//   Two right triangles that make a rectangle (a box's side split along its diagonal) are
// sampled together as a grid from one corner, every spacing mm along each side, or a little
// less where a side is not a whole number of spacings: a rectangle of whole spacings gives
// exactly the grid points on it. Any other triangle is sampled in rows parallel to its longest
// side, at most spacing apart, each from side to side, and along its three sides, every
// spacing at most: about area / spacing^2 + perimeter / spacing samples, so that a long sliver
// gives a row along its length, not a number that grows with its length squared.
//   A triangle whose corners are in a line is a segment or a point (sampled the same way).
// False, with `samples` unchanged, when that would take more than maxPoints samples.
bool SampleTriangles(const std::vector<SceneTriangle>& triangles, double spacing, std::size_t maxPoints,
                     std::vector<ScenePoint>& samples);
