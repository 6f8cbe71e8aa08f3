#include "app/placement.h"

#include <gtest/gtest.h>

namespace {

// A window centred on the screen's free area unless that would put an edge off it.
TEST(PlacedOnScreen, InsideTheAvailableArea) {
    struct Case {
        const char* name;
        QRect frame;
        QRect available;
        QRect placed;
    };
    const QRect laptop(0, 0, 1093, 582); // 1366 x 768 at 125 %, less the taskbar
    for (const Case& c : {
             Case{"fits: centred", QRect(500, 500, 600, 400), QRect(0, 0, 1280, 1024),
                  QRect(340, 312, 600, 400)},
             Case{"taller: the title bar at the top", QRect(0, 33, 893, 748), laptop,
                  QRect(100, 0, 893, 748)},
             Case{"bigger both ways", QRect(10, 10, 1200, 700), laptop, QRect(0, 0, 1200, 700)},
             Case{"a screen left of the main one", QRect(0, 0, 600, 400),
                  QRect(-1920, 40, 1920, 1040), QRect(-1259, 360, 600, 400)},
             Case{"a taskbar at the top", QRect(0, 0, 893, 748), QRect(0, 48, 1920, 700),
                  QRect(513, 48, 893, 748)},
         }) {
        EXPECT_EQ(placedOnScreen(c.frame, c.available), c.placed) << c.name;
    }
}

} // namespace
