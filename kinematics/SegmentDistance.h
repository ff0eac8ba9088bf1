#pragma once

// Shortest distance between the segment p0–p1 and the segment q0–q1. Either may be a single point
// (both ends equal); parallel and collinear segments are handled.
double SegmentDistance(const double p0[3], const double p1[3], const double q0[3],
                       const double q1[3]);
