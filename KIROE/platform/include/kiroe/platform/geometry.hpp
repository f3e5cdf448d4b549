// Points, sizes and rectangles in screen points, with the desktop's convention: the
// origin at the lower left of the primary screen and y growing upwards. Plain values.
#pragma once

#include <algorithm>

namespace kiroe::platform {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double min_x() const { return x; }
  double min_y() const { return y; }
  double max_x() const { return x + width; }
  double max_y() const { return y + height; }
  bool is_zero() const { return x == 0 && y == 0 && width == 0 && height == 0; }
  // Plain containment: the lower and left edges are inside, the upper and right ones not.
  bool contains(Point p) const { return p.x >= x && p.x < max_x() && p.y >= y && p.y < max_y(); }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace kiroe::platform
