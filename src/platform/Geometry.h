/*
 * Plain geometry values in doubles; which way y grows is left to the users.
 */
#pragma once

namespace tarvel::platform {

struct Point {
  double x = 0;
  double y = 0;
};

struct Size {
  double width = 0;
  double height = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool contains(Point p) const {
    // The far edges are outside: with x 0 and width 10, 9.9 is in and 10 is not.
    return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
  }
};

}  // namespace tarvel::platform
