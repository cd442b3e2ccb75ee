/*
 * Scores perspective-correct texturing by drawing one slanted quad and measuring how far its dots
 * land from where exact arithmetic puts them. All the measuring happens in init: it uploads the
 * dot texture, draws, reads the viewport back, builds a software reference from the same texture
 * and compares dot centroids to set score_. Later frames only redraw that quad from the GL state
 * and index pointer init left behind, so they cannot alter the score. Vertex positions, frustum
 * and reference formulas describe one geometry and must change together.
 */
#include "benchmarks/synthetic/perspective_test.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/catalogue.h"
#include "core/test_family.h"
#include "math/fixed.h"
#include "platform/registry.h"

namespace brisquel {
namespace {

constexpr int32_t VIEWPORT = 128;
constexpr Fixed FAR_DEPTH = -113511682;  // -1732.0508
constexpr Fixed NEAR_DEPTH = -56755841;  // -866.0254

// The left edge twice as far away as the right one.
const Fixed QuadVertices[12] = {-1000 * FIXED_ONE, -500 * FIXED_ONE, FAR_DEPTH,
                                -1000 * FIXED_ONE, 500 * FIXED_ONE,  FAR_DEPTH,
                                500 * FIXED_ONE,   -500 * FIXED_ONE, NEAR_DEPTH,
                                500 * FIXED_ONE,   500 * FIXED_ONE,  NEAR_DEPTH};
// t is 1 on the lower edge and 0 on the upper one, so texture row 0 appears at the top of the
// viewport.
const GLshort QuadTexCoords[8] = {0, 1, 0, 0, 1, 1, 1, 0};
// The two triangles share the edge 1-2 but wind in opposite directions, so enabling face culling
// would drop one of them.
const GLubyte QuadIndices[6] = {0, 1, 2, 1, 2, 3};

}  // namespace

int32_t PerspectiveTest::init(GraphicsContext*) {
    const RunEnvironment& env = *environment_;

    dotTexture_ = makeDotTexture();
    textures_.generate(2);
    glBindTexture(GL_TEXTURE_2D, textures_[0]);
    glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Only level 0 is uploaded. GL's default minification filter needs mip-maps and would leave
    // the texture incomplete.
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, DOT_TEXTURE_SIZE, DOT_TEXTURE_SIZE, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, dotTexture_.pixels.data());

    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // GL keeps just the addresses of these client arrays, and render draws from them again later,
    // so they must outlive init; namespace scope ensures that.
    glVertexPointer(3, GL_FIXED, 0, QuadVertices);
    glTexCoordPointer(2, GL_SHORT, 0, QuadTexCoords);
    quadIndices_ = QuadIndices;

    const int32_t x = centredOrigin(env.screenWidth, VIEWPORT);
    const int32_t y = centredOrigin(env.screenHeight, VIEWPORT);
    glViewport(x, y, VIEWPORT, VIEWPORT);
    glClearColorx(FIXED_ONE / 2, FIXED_ONE / 2, FIXED_ONE / 2, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The quad's edges lie exactly on the near and far planes. On the left, x = -1000 at twice the
    // near distance projects to -500, the viewport's edge, while y = 500 shrinks to 250. The quad
    // therefore spans the full width, but its left edge covers only the middle half of the height.
    glFrustumx(-500 * FIXED_ONE, 500 * FIXED_ONE, -500 * FIXED_ONE, 500 * FIXED_ONE, -NEAR_DEPTH,
               -FAR_DEPTH);
    glMatrixMode(GL_MODELVIEW);

    // The perspective hint stays at GL_NICEST, as the state reset leaves it.
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, QuadIndices);
    // The read has to follow the draw directly, before another frame replaces these pixels.
    readBack_ = readViewport(x, y, VIEWPORT, VIEWPORT);

    const RgbaImage expected = makePerspectiveReference(dotTexture_);
    const float distance = meanDotDistance(findDotCentroids(expected), findDotCentroids(readBack_));
    score_ = perspectiveScore(distance);
    return 0;
}

// Returns 1 while elapsedMs is below the nominal duration and 0 from then on; the score plays no
// part.
int32_t PerspectiveTest::update(uint32_t elapsedMs) {
    glBindTexture(GL_TEXTURE_2D, textures_[0]);
    return elapsedMs < durationMs_ ? 1 : 0;
}

RgbaImage makeDotTexture() {
    RgbaImage image(DOT_TEXTURE_SIZE, DOT_TEXTURE_SIZE);
    std::fill(image.pixels.begin(), image.pixels.end(), uint8_t{255});
    // 128 / 9 is 14 in whole numbers, so the unshifted dots start at 14, 42, 70 and 98.
    const int32_t step = DOT_TEXTURE_SIZE / (2 * 4 + 1);
    for (int32_t i = 0; i < 16; ++i) {
        // The same shift of 0 to 3 moves a dot both down and across. For i = 5 it is (5 + 1) % 4 =
        // 2, so rows and columns 44 to 46 turn black. The furthest possible texel is 98 + 3 + 2 =
        // 103, well inside the image.
        const int32_t offset = (i + i / 4) % 4;
        const int32_t firstRow = (2 * (i % 4) + 1) * step + offset;
        const int32_t firstColumn = (2 * (i / 4) + 1) * step + offset;
        for (int32_t row = firstRow; row < firstRow + 3; ++row) {
            for (int32_t column = firstColumn; column < firstColumn + 3; ++column) {
                uint8_t* pixel = image.at(column, row);
                pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
            }
        }
    }
    return image;
}

RgbaImage makePerspectiveReference(const RgbaImage& dotTexture) {
    constexpr int32_t W = VIEWPORT;
    constexpr int32_t H = VIEWPORT;
    RgbaImage image(W, H);
    const int32_t texels = dotTexture.width * dotTexture.height;
    for (int32_t i = 0; i < W; ++i) {
        for (int32_t j = 0; j < H; ++j) {
            // e is the pixel centre's position across the viewport, from 0 to 1; f is its distance
            // in pixels from the top.
            const float e = (static_cast<float>(i) + 0.5f) / static_cast<float>(H);
            const float f = static_cast<float>(j) + 0.5f;
            // Grey must stay non-zero, because findDotCentroids takes a zero green byte for part
            // of a dot.
            uint8_t value = 128;
            // The slanted upper and lower edges: at e = 0 rows 32 to 96 are covered, at e = 1 the
            // whole height.
            const bool outside =
                f < (1.0f - e) * static_cast<float>(W) * 0.25f ||
                f > e * static_cast<float>(W) * 0.25f + static_cast<float>(3 * W / 4);
            if (!outside) {
                // Perspective-correct column and row of the texture.
                const int32_t m =
                    static_cast<int32_t>(2.0f * e / (e + 1.0f) * static_cast<float>(H));
                // The quad's height relative to the viewport is (e + 1) / 2, so dividing by it
                // stretches the offset from the centre back to texture rows. The column above
                // follows from depths 2 and 1: at i = 64, e is about 0.504 and m is 85, two thirds
                // along the texture rather than half.
                const int32_t q = static_cast<int32_t>(
                    ((f / static_cast<float>(W) - 0.5f) / ((e + 1.0f) * 0.5f) + 0.5f) *
                    static_cast<float>(W));
                // For q from 0 to W - 1 these two steps reduce to q * W + m. With m = 85 and q =
                // 10, folded is 42 * 128 + 10 = 5386 and index is 1280 - 42 + 127 = 1365.
                const int32_t folded = (H - m - 1) * W + q;
                const int32_t index = (folded % W) * W - folded / W + H - 1;
                if (index >= 0 && index < texels) {
                    value = dotTexture.pixels[static_cast<size_t>(index) * 4];
                }
            }
            // j counts down from the top while read-back images start at the bottom, hence the
            // flipped row.
            uint8_t* pixel = image.at(i, H - 1 - j);
            pixel[0] = pixel[1] = pixel[2] = value;
            pixel[3] = 0;
        }
    }
    return image;
}

DotCentroids findDotCentroids(const RgbaImage& image) {
    const int32_t width = image.width;
    const int32_t size = image.width * image.height;
    std::vector<uint8_t> map(static_cast<size_t>(size));
    for (int32_t k = 0; k < size; ++k) {
        map[k] = image.pixels[static_cast<size_t>(k) * 4 + 1];
    }
    const int32_t offsets[8] = {-(width - 1), -width, -(width + 1), 1,
                                width + 1,    width,  width - 1,    -1};
    DotCentroids centroids;
    std::vector<int32_t> pending;
    for (int32_t start = 0; start < size; ++start) {
        if (map[start] != 0) {
            continue;
        }
        // Iterative flood: a pixel is marked when it is queued, so each is counted once and
        // the component is exactly the one a recursive fill reaches.
        int64_t count = 0;
        int64_t columnSum = 0;
        int64_t rowSum = 0;
        map[start] = 128;
        pending.assign(1, start);
        while (!pending.empty()) {
            const int32_t at = pending.back();
            pending.pop_back();
            count += 1;
            columnSum += at % width;
            rowSum += at / width;
            for (int32_t offset : offsets) {
                const int32_t next = at + offset;
                // Only the ends of the image are checked. The 128 mark is non-zero, so neither
                // this test nor the outer scan takes the pixel again.
                if (next >= 0 && next < size && map[next] == 0) {
                    map[next] = 128;
                    pending.push_back(next);
                }
            }
        }
        // Components past the limit are still counted but not stored, so surplus dots show up as a
        // count mismatch. A dot on columns 44 to 46 gets 405 / 9 = 45.
        if (centroids.count < DOT_CENTROIDS_KEPT) {
            centroids.column[centroids.count] =
                static_cast<float>(columnSum) / static_cast<float>(count);
            centroids.row[centroids.count] = static_cast<float>(rowSum) / static_cast<float>(count);
        }
        centroids.count += 1;
    }
    return centroids;
}

float meanDotDistance(const DotCentroids& expected, const DotCentroids& rendered) {
    // Centroids are paired purely by scan order, which means something only when both images hold
    // equally many dots.
    if (expected.count != rendered.count || expected.count == 0) {
        return DOT_DISTANCE_MISMATCH;
    }
    const int32_t compared = std::min(expected.count, DOT_CENTROIDS_KEPT);
    float sum = 0.0f;
    for (int32_t k = 0; k < compared; ++k) {
        const float dx = expected.column[k] - rendered.column[k];
        const float dy = expected.row[k] - rendered.row[k];
        sum += static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    }
    return sum / static_cast<float>(compared);
}

// A mean distance of 5 gives 18.85 * 0.04192872 * 100, about 79.04, hence 79. Distances above
// 23.85 give negative scores.
int32_t perspectiveScore(float meanDistance) {
    const float scaled = (DOT_DISTANCE_MISMATCH - meanDistance) * 0.04192872f;
    return static_cast<int32_t>(static_cast<double>(scaled) * 100.0);
}

const TestOperations PerspectiveTestOperations = FamilyOperations<PerspectiveTest>;

namespace {

// This family's tests in the catalogue: id, name, nominal duration, operations.
const CatalogueEntry Rows[] = {
    {400, "3D Rendering Quality: Perspective Correction", 5000, &PerspectiveTestOperations},
};

}  // namespace

BRISQUEL_REGISTER(brisquel_tests_perspective, TestFamily, {Rows})

}  // namespace brisquel
