#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "components/CameraData.h"
#include "core/Exception.h"
#include "host/DefaultView.h"
#include "scene/lights/EnviroFrame.h"

namespace {

const Dir X(1.f, 0.f, 0.f), Y(0.f, 1.f, 0.f), Z(0.f, 0.f, 1.f);

TEST(DefaultViewTest, ParsesTheUpAxis) {
    struct Case {
        const char* text;
        Dir up;
    };
    const Case cases[] = {{"x", X},   {"y", Y},   {"z", Z},  {"-x", -X},
                          {"-y", -Y}, {"-z", -Z}, {"+y", Y}, {"Z", Z}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Dir up = DefaultView::parseUp(c.text);
        EXPECT_EQ(up.x, c.up.x);
        EXPECT_EQ(up.y, c.up.y);
        EXPECT_EQ(up.z, c.up.z);
    }
    for (const char* bad : {"", "w", "xy", "--y", "1", "-"}) {
        SCOPED_TRACE(bad);
        try {
            DefaultView::parseUp(bad);
            ADD_FAILURE() << "accepted";
        } catch (const Exception::IllegalSettings& e) {
            EXPECT_NE(e.getMessage().find("--up \"" + std::string(bad) + "\" is not one of"),
                      std::string::npos)
                << e.getMessage();
        }
    }
}

TEST(DefaultViewTest, GuessesYUpForModelsStandingOnYZero) {
    struct Case {
        const char* name;
        Pos min, max;
        Dir up;
    };
    const Case cases[] = {
        {"Y-up figure on the ground", Pos(-0.3f, 0.f, -0.2f), Pos(0.3f, 1.8f, 0.2f), Y},
        {"Z-up figure on the ground", Pos(-0.3f, -0.2f, 0.f), Pos(0.3f, 0.2f, 1.8f), Z},
        {"Y-up car, long along Z", Pos(-1.f, 0.f, -2.f), Pos(1.f, 1.4f, 2.f), Y},
        {"Z-up car, long along Y", Pos(-1.f, -2.f, 0.f), Pos(1.f, 2.f, 1.4f), Z},
        {"in the corner, taller along Y", Pos(0.f, 0.f, 0.f), Pos(1.f, 3.f, 1.f), Y},
        {"in the corner, taller along Z", Pos(0.f, 0.f, 0.f), Pos(1.f, 1.f, 3.f), Z},
        {"nearly on the ground", Pos(-1.f, 0.01f, -1.f), Pos(1.f, 2.f, 1.f), Y},
        {"floating, centred", Pos(-1.f, -3.f, -1.f), Pos(1.f, 3.f, 1.f), Z},
        {"empty", Pos(INFINITY), Pos(-INFINITY), Z},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Dir up = DefaultView::guessUp(BoundingBox<Pos>(c.min, c.max));
        EXPECT_EQ(up.x, c.up.x);
        EXPECT_EQ(up.y, c.up.y);
        EXPECT_EQ(up.z, c.up.z);
    }
}

// The statement's numbers, read back the way the scene reader reads them.
struct Statement {
    Pos origin, target;
    float roll = 0.f, fov = 0.f;
};

Statement parse(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    Statement s;
    in >> word;
    EXPECT_EQ(word, "camera");
    in >> word;
    EXPECT_EQ(word, "perspective");
    while (in >> word) {
        if (word == "origin")
            in >> s.origin.x >> s.origin.y >> s.origin.z;
        else if (word == "target")
            in >> s.target.x >> s.target.y >> s.target.z;
        else if (word == "roll")
            in >> s.roll;
        else if (word == "fov")
            in >> s.fov;
        else
            ADD_FAILURE() << "unexpected '" << word << "' in " << line;
    }
    return s;
}

// Every corner of the box lies inside the picture, the box fills a good part of the narrower
// side, and the image's up is the model's up.
TEST(DefaultViewTest, CameraFramesTheWholeBoxTheRightWayUp) {
    const BoundingBox<Pos> boxes[] = {
        {Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 1.f)},
        {Pos(10.f, 20.f, 0.f), Pos(10.5f, 20.2f, 3.f)},
        {Pos(-300.f, 0.f, -50.f), Pos(300.f, 40.f, 50.f)},
    };
    for (const BoundingBox<Pos>& box : boxes) {
        for (const Dir& up : {X, Y, Z, -X, -Y, -Z}) {
            for (const float aspect : {1.f, 16.f / 9.f, 0.5f}) {
                SCOPED_TRACE(testing::Message() << "box " << box.min.x << " up " << up.x << ","
                                                << up.y << "," << up.z << " aspect " << aspect);
                const std::string line = DefaultView::camera(box, up, aspect);
                const Statement s = parse(line);
                const Pos centre = box.center();
                EXPECT_NEAR(length(Dir(s.target - centre)), 0.f, 1e-4f * length(Dir(centre)));
                ASSERT_EQ(s.fov, DefaultView::FOV);

                const Dir view = CameraData::viewDirection(s.origin, s.target);
                Dir right, imageUp;
                CameraData::rolledAxes(view, s.roll, right, imageUp);
                EXPECT_GT(dot(imageUp, up), 0.5f) << line;
                // Seen from the front right, above.
                const EnviroFrame frame = EnviroFrame::withUp(up);
                EXPECT_LT(dot(view, up), 0.f);
                EXPECT_GT(dot(view, frame.yAxis()), 0.f);
                EXPECT_LT(dot(view, frame.xAxis()), 0.f);

                const float tanX = std::tan(0.5f * s.fov), tanY = tanX / aspect;
                float widest = 0.f;
                for (int corner = 0; corner < 8; ++corner) {
                    const Pos p(corner & 1 ? box.max.x : box.min.x,
                                corner & 2 ? box.max.y : box.min.y,
                                corner & 4 ? box.max.z : box.min.z);
                    const Dir d = p - s.origin;
                    const float depth = dot(d, view);
                    ASSERT_GT(depth, 0.f);
                    const float x = std::fabs(dot(d, right)) / depth / tanX;
                    const float y = std::fabs(dot(d, imageUp)) / depth / tanY;
                    EXPECT_LT(x, 1.f);
                    EXPECT_LT(y, 1.f);
                    widest = std::max({widest, x, y});
                }
                // Not lost in the distance: the box spans a fair part of the picture.
                EXPECT_GT(widest, 0.4f);
            }
        }
    }
}

TEST(DefaultViewTest, DefaultLightingIsDaylightOrTheGivenImageTurnedToTheModelsUp) {
    const Dir zUp(0.f, 0.f, 1.f), yUp(0.f, 1.f, 0.f);
    const std::string daylight =
        "sky hosek turbidity 3 intensity 0.02\nsun elevation 40 azimuth 135 intensity 0.02";
    EXPECT_EQ(defaultLighting("", zUp), daylight);
    EXPECT_EQ(defaultLighting("", yUp), "up y\n" + daylight);
    EXPECT_EQ(defaultLighting("", Dir(0.f, 0.f, -1.f)), "up -z\n" + daylight);
    EXPECT_EQ(defaultLighting("/data/sky.exr", zUp), "enviro texmap /data/sky.exr");
    const std::string relative = defaultLighting("sky.exr", Dir(-1.f, 0.f, 0.f));
    EXPECT_EQ(relative.rfind("up -x\nenviro texmap /", 0), 0u) << relative;
    EXPECT_NE(relative.find("/sky.exr"), std::string::npos) << relative;
}

TEST(DefaultViewTest, AxisNamesReadBack) {
    for (const char* name : {"x", "y", "z", "-x", "-y", "-z"}) {
        Dir axis;
        ASSERT_TRUE(DefaultView::parseAxis(name, axis)) << name;
        EXPECT_STREQ(EnviroFrame::withUp(axis).zenithName(), name);
    }
    Dir axis;
    EXPECT_TRUE(DefaultView::parseAxis("+Y", axis));
    EXPECT_EQ(axis.y, 1.f);
    for (const char* bad : {"", "w", "xy", "--x", "+"})
        EXPECT_FALSE(DefaultView::parseAxis(bad, axis)) << bad;
}

}  // namespace
