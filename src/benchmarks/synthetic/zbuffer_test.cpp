/*
 * Finds how close a blue plane can come to a red one at distance 1000 before the depth buffer
 * confuses them. Init does all the measuring: it draws both planes as 64 tiles, reads the pixels
 * back and moves the blue plane by bisection. Render then only shows the planes at the distance
 * found, and finish reports that distance out of 1000. Init must therefore run first, with a
 * current GL context.
 */
#include "benchmarks/synthetic/zbuffer_test.h"

#include "core/catalogue.h"
#include "core/test_family.h"
#include "platform/registry.h"

namespace brisquel {
namespace {

constexpr int32_t VIEWPORT = 128;
constexpr uint32_t DEPTH_DURATION_MS = 4000;
// 1000 in 16.16 fixed point, just inside the far clipping distance of 1001 set in init.
constexpr Fixed FAR_SCALE = 1000 * FIXED_ONE;

// 256 vertices are 64 tiles of 4 corners, each with R, G, B and full alpha.
void fillColors(std::array<uint8_t, 256 * 4>& colors, uint8_t r, uint8_t g, uint8_t b) {
    for (size_t at = 0; at < colors.size(); at += 4) {
        colors[at + 0] = r;
        colors[at + 1] = g;
        colors[at + 2] = b;
        colors[at + 3] = 255;
    }
}

}  // namespace

DepthTest::DepthTest(TestId id, const RunEnvironment* env)
    : testId_(id),
      environment_(env != nullptr ? runEnvironmentCopy(*env) : runEnvironmentCreateEmpty()),
      durationMs_(DEPTH_DURATION_MS) {}

void DepthTest::drawTile(bool nearPlane, int32_t tile) const {
    const Fixed* vertices = nearPlane ? nearVertices_.data() : farVertices_.data();
    const uint8_t* colors = nearPlane ? nearColors_.data() : farColors_.data();
    // A tile takes 4 corners of 3 values, so tile 5 starts at value 60. The colours need no offset
    // because a plane has a single colour.
    glVertexPointer(3, GL_FIXED, 0, vertices + tile * 12);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, indices_.data());
}

// Where the depth buffer cannot tell the planes apart the first one drawn stays (GL_LESS):
// even tiles draw the far plane first, odd tiles the near one.
void DepthTest::drawPlanes() const {
    for (int32_t tile = 0; tile < 64; ++tile) {
        const bool nearFirst = tile % 2 == 1;
        drawTile(nearFirst, tile);
        drawTile(!nearFirst, tile);
    }
}

void DepthTest::setNearPlane(Fixed scale) {
    depthPlaneTiles(scale, nearVertices_.data());
    fillColors(nearColors_, 0, 0, 255);
}

int32_t DepthTest::init(GraphicsContext*) {
    const RunEnvironment& env = *environment_;
    indices_ = {0, 1, 2, 0, 2, 3};

    // Depth function GL_LESS and an identity modelview, as the state reset leaves them.
    glEnable(GL_DEPTH_TEST);
    const int32_t x = centredOrigin(env.screenWidth, VIEWPORT);
    const int32_t y = centredOrigin(env.screenHeight, VIEWPORT);
    glViewport(x, y, VIEWPORT, VIEWPORT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // At near distance 1 the view is as wide as it is deep, so a plane scaled by its distance
    // fills the viewport exactly at any distance.
    glFrustumx(-FIXED_ONE, FIXED_ONE, -FIXED_ONE, FIXED_ONE, FIXED_ONE, 1001 * FIXED_ONE);
    glMatrixMode(GL_MODELVIEW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);

    // The far plane never moves, so it is built once; the near one is rebuilt for each distance
    // tried.
    depthPlaneTiles(FAR_SCALE, farVertices_.data());
    fillColors(farColors_, 255, 0, 0);

    result_ = depthBisect([&](float distance) {
        glClearColorx(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        setNearPlane(static_cast<Fixed>(distance * 65536.0f));
        drawPlanes();
        // Reads the same rectangle the viewport covers, after both planes are drawn.
        return nearPlaneWon(readViewport(x, y, VIEWPORT, VIEWPORT));
    });
    return 0;
}

int32_t DepthTest::update(uint32_t elapsedMs) {
    return elapsedMs < durationMs_ ? 1 : 0;
}

void DepthTest::render() {
    glClearColorx(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // result_ is a whole number, so the planes shown may differ slightly from the last pair tried
    // in the search.
    setNearPlane(static_cast<Fixed>(static_cast<uint32_t>(result_) * 65536u));
    drawPlanes();
}

std::unique_ptr<TestResult> DepthTest::finish() {
    return makeResult(testId_, RESULT_PER_MILLE, 0, 0, static_cast<int32_t>(durationMs_), result_);
}

// Writes 768 values, 12 for each of 64 tiles, with row 0 at the bottom.
void depthPlaneTiles(Fixed scale, Fixed* vertices) {
    static const Fixed corners[4][3] = {{-FIXED_ONE, FIXED_ONE, -FIXED_ONE},
                                        {-FIXED_ONE, -FIXED_ONE, -FIXED_ONE},
                                        {FIXED_ONE, -FIXED_ONE, -FIXED_ONE},
                                        {FIXED_ONE, FIXED_ONE, -FIXED_ONE}};
    for (int32_t row = 0; row < 8; ++row) {
        for (int32_t column = 0; column < 8; ++column) {
            Fixed* tile = vertices + (8 * row + column) * 12;
            for (int corner = 0; corner < 4; ++corner) {
                const Fixed cx = corners[corner][0];
                const Fixed cy = corners[corner][1];
                const Fixed cz = corners[corner][2];
                // Maps a corner at -1 or 1 into its eighth of the plane before scaling: column 0
                // runs from -1 to -0.75 and column 7 ends at 1. Neighbouring tiles get equal edge
                // values, so no gap opens.
                tile[corner * 3 + 0] =
                    fixedMul((cx + 2 * column * FIXED_ONE + FIXED_ONE) / 8 - FIXED_ONE, scale);
                tile[corner * 3 + 1] =
                    fixedMul((cy + 2 * row * FIXED_ONE + FIXED_ONE) / 8 - FIXED_ONE, scale);
                tile[corner * 3 + 2] = fixedMul(cz, scale);
            }
        }
    }
}

bool nearPlaneWon(const RgbaImage& readBack) {
    for (int32_t a = 0; a < 16; ++a) {
        for (int32_t b = 0; b < 16; ++b) {
            // Tiles are 16 pixels wide, so samples 8 apart hit each one four times. Red and the
            // black background both have blue 0, so a near plane that is clipped away also loses.
            if (readBack.at(8 * b + 4, 8 * a + 4)[2] == 0) {
                return false;
            }
        }
    }
    return true;
}

// A win moves the distance out, a loss moves it in, and the step halves each time: 500 wins, 1012
// loses, 756 is next. Once the step is 1 or less, the first loss ends the search with the distance
// as it stands.
int32_t depthBisect(const std::function<bool(float distance)>& nearWins) {
    float d = 500.0f;
    float e = 512.0f;
    // A step that has halved down to nothing ends the search too: a depth buffer whose near
    // plane won every time would otherwise keep it going for ever.
    while (e > 0.0f) {
        if (nearWins(d)) {
            d = d + e;
        } else {
            if (e <= 1.0f) {
                break;
            }
            d = d - e;
        }
        e = static_cast<float>(static_cast<double>(e) * 0.5);
    }
    // Winning every time takes the distance towards 500 + 1024 = 1524, so the result is capped at
    // 999.
    return d >= 1000.0f ? 999 : static_cast<int32_t>(d);
}

const TestOperations DepthTestOperations = FamilyOperations<DepthTest>;

namespace {

// This family's tests in the catalogue: id, name, nominal duration, operations.
const CatalogueEntry Rows[] = {
    {403, "3D Rendering Quality: Z-buffer Precision", DEPTH_DURATION_MS, &DepthTestOperations},
};

}  // namespace

BRISQUEL_REGISTER(brisquel_tests_zbuffer, TestFamily, {Rows})

}  // namespace brisquel
