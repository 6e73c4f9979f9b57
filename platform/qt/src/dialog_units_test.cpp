// Dialog units to pixels: the system's rounding, for two dialog fonts.
#include "dialog_units.h"

#include <gtest/gtest.h>

namespace winenv::qt {
namespace {

TEST(DialogUnits, BecomePixelsFromTheBaseUnitsRoundingHalvesUp) {
  struct row {
    dialog_base_units units;
    int x, y, width, height;
    QRect pixels;
  };
  // 6 x 13: an 8-point sans serif at 96 dpi; 7 x 16: a 9-point Japanese gothic.
  const row rows[] = {
      {{6, 13}, 7, 8, 48, 11, QRect(11, 13, 72, 18)},      // 10.5 -> 11, 17.875 -> 18
      {{6, 13}, 58, 6, 69, 12, QRect(87, 10, 104, 20)},    // 9.75 -> 10, 103.5 -> 104, 19.5 -> 20
      {{6, 13}, 0, 0, 220, 167, QRect(0, 0, 330, 271)},    // 271.375 -> 271
      {{6, 13}, 61, 149, 43, 14, QRect(92, 242, 65, 23)},  // 91.5 -> 92, 242.125, 64.5 -> 65, 22.75 -> 23
      {{7, 16}, 7, 8, 48, 11, QRect(12, 16, 84, 22)},      // 12.25 -> 12
      {{7, 16}, 0, 0, 241, 179, QRect(0, 0, 422, 358)},    // 421.75 -> 422
      {{7, 16}, 8, 56, 244, 8, QRect(14, 112, 427, 16)},   // 427
      {{5, 12}, 1, 1, 1, 1, QRect(1, 2, 1, 2)},            // 1.25 -> 1, 1.5 -> 2
  };
  for (const auto& r : rows) {
    EXPECT_EQ(pixels_from_dialog_units(r.x, r.y, r.width, r.height, r.units), r.pixels)
        << r.units.x << "x" << r.units.y << " at " << r.x << "," << r.y << "," << r.width << "," << r.height;
  }
}

}  // namespace
}  // namespace winenv::qt
