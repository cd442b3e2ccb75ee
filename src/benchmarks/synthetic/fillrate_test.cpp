/*
 * Measures texel throughput by covering the screen with blended, textured quads and counting
 * frames. init sets up the matrices, arrays, textures and blending once, and render relies on that
 * state staying in place, including the texture matrix mode. Each render call turns the texture
 * matrices further without resetting them, then advances frame_, from which the next angles are
 * worked out. finish combines frame_, the screen size and the texture count into the rate.
 */
#include "benchmarks/synthetic/fillrate_test.h"

#include "core/catalogue.h"
#include "core/test_family.h"
#include "platform/registry.h"

namespace brisquel {
namespace {

constexpr TestId FILL_SINGLE_ID = 500;
constexpr TestId FILL_MULTI_8_ID = 502;
constexpr uint32_t FILL_DURATION_MS = 10000;
constexpr int32_t FILL_TEXTURE_SIZE = 64;
// 0.2 x 65536 is 13107.2, cut to a whole 16.16 unit.
constexpr uint32_t ANGLE_STEP = 13107;  // 0.2 degrees

const Fixed QuadCorners[8] = {-FIXED_ONE, -FIXED_ONE, FIXED_ONE,  -FIXED_ONE,
                              FIXED_ONE,  FIXED_ONE,  -FIXED_ONE, FIXED_ONE};
const GLushort QuadIndices[6] = {0, 1, 2, 0, 2, 3};

}  // namespace

// init and finish dereference environment_ without a check, so a null env is replaced by an empty
// environment.
FillRateTest::FillRateTest(TestId id, const RunEnvironment* env)
    : testId_(id),
      environment_(env != nullptr ? runEnvironmentCopy(*env) : runEnvironmentCreateEmpty()),
      durationMs_(FILL_DURATION_MS) {}

int32_t FillRateTest::init(GraphicsContext*) {
    const RunEnvironment& env = *environment_;
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    maxTextureUnits_ = units;
    glViewport(0, 0, env.screenWidth, env.screenHeight);

    // One texel per pixel with 64-texel textures repeating; the origin at the screen centre.
    const Fixed sw = (env.screenWidth * 32768) / 64;
    // Half the number of repeats in 16.16: a height of 1080 gives 552960, or 8.4375, so the
    // coordinates span 16.875 repeats of 64 texels, which is 1080 texels.
    const Fixed sh = (env.screenHeight * 32768) / 64;
    const Fixed corners[8] = {-sw, -sh, sw, -sh, sw, sh, -sw, sh};
    // glTexCoordPointer keeps only an address, so the values go into a member that outlives this
    // call.
    for (int k = 0; k < 8; ++k) {
        texCoords_[k] = corners[k];
    }

    glMatrixMode(GL_PROJECTION);
    // The half-width of 1/4 at a near distance of 1/4 grows to 1 at distance 1, where the quad is
    // moved below. Its corners at -1 and 1 therefore meet the edges of the viewport.
    glFrustumx(-FIXED_ONE / 4, FIXED_ONE / 4, -FIXED_ONE / 4, FIXED_ONE / 4, FIXED_ONE / 4,
               3 * FIXED_ONE);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatex(0, 0, -FIXED_ONE);

    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FIXED, 0, QuadCorners);

    if (testId_ == FILL_SINGLE_ID) {
        glTexCoordPointer(2, GL_FIXED, 0, texCoords_);
        glEnable(GL_TEXTURE_2D);
        const int32_t patterns[4] = {0, 2, 0, 2};
        for (int i = 0; i < 4; ++i) {
            textures_.adopt(makeFillTexture(FILL_TEXTURE_SIZE, FILL_TEXTURE_SIZE, patterns[i]));
        }
        textureCount_ = 4;
    } else {
        // Checked before any texture is made or a second unit is selected, so a device with one
        // unit leaves here with the failure code.
        const int32_t code = fillRateUnitCheck(testId_, maxTextureUnits_);
        if (code != 0) {
            return code;
        }
        // Texture enables and coordinate arrays belong to a unit, so both units need them; they
        // share one set of coordinates. The server and client selectors are moved together because
        // glEnableClientState and glTexCoordPointer follow the client one.
        for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1}) {
            glActiveTexture(unit);
            glClientActiveTexture(unit);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glEnable(GL_TEXTURE_2D);
            glTexCoordPointer(2, GL_FIXED, 0, texCoords_);
        }
        textureCount_ = testId_ == FILL_MULTI_8_ID ? 8 : 4;
        // Unit 1 stays active: every environment call lands there and leaves it at GL_ADD,
        // while unit 0 keeps GL_MODULATE.
        for (int i = 0; i < textureCount_; ++i) {
            textures_.adopt(
                makeFillTexture(FILL_TEXTURE_SIZE, FILL_TEXTURE_SIZE, (i % 2 == 0) ? 0 : 2));
            // Both counts, 8 and 4, are even, so the last pass comes through here and replaces the
            // GL_REPLACE that makeFillTexture has just set on unit 1.
            if (i % 2 == 1) {
                glBindTexture(GL_TEXTURE_2D, textures_[i]);
                glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
            }
        }
    }

    // The layers lie at the same depth, so under the default GL_LESS test every layer after the
    // first would be rejected.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // The RGB textures leave alpha to the current colour, 1 by default, so each layer is added at
    // full strength to those beneath it.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);

    glMatrixMode(GL_TEXTURE);
    // Each unit has its own texture matrix, so the identity is loaded per unit. The matrix mode
    // stays at GL_TEXTURE, which makes the glRotatex calls in render turn the texture and not the
    // quad.
    glActiveTexture(GL_TEXTURE0);
    glLoadIdentity();
    if (testId_ != FILL_SINGLE_ID) {
        glActiveTexture(GL_TEXTURE1);
        glLoadIdentity();
        glActiveTexture(GL_TEXTURE0);
    }
    glClearColorx(0, 0, 0, 0);
    return 0;
}

int32_t FillRateTest::update(uint32_t elapsedMs) {
    return durationMs_ > elapsedMs ? 1 : 0;
}

std::unique_ptr<TestResult> FillRateTest::finish() {
    const int32_t rate = fillRate(environment_->screenWidth, environment_->screenHeight, frame_,
                                  textureCount_, durationMs_);
    return makeResult(testId_, RESULT_TEXELS_PER_SECOND, 0, 0, static_cast<int32_t>(durationMs_),
                      rate);
}

void FillRateSingleTest::render() {
    glClear(GL_COLOR_BUFFER_BIT);
    const int32_t layers = textureCount_;
    for (int32_t i = 0; i < layers; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures_[i]);
        // The rotation is multiplied onto what earlier layers and frames left in the matrix, so
        // drawing order matters and a skipped layer would shift the angles of all later ones.
        glRotatex(fillRateAngle0(i, frame_, layers), 0, 0, FIXED_ONE);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, QuadIndices);
    }
    frame_ += 1;
}

void FillRateMultiTest::render() {
    glClear(GL_COLOR_BUFFER_BIT);
    // Each quad samples a pair of textures, 2i on unit 0 and 2i + 1 on unit 1, so eight textures
    // make four layers.
    const int32_t layers = textureCount_ / 2;
    for (int32_t i = 0; i < layers; ++i) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, textures_[2 * i]);
        glRotatex(fillRateAngle0(i, frame_, layers), 0, 0, FIXED_ONE);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, textures_[2 * i + 1]);
        glRotatex(fillRateAngle1(i, frame_, layers), 0, 0, FIXED_ONE);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, QuadIndices);
    }
    frame_ += 1;
}

std::vector<uint8_t> makeFillImage(int32_t width, int32_t height, int32_t pattern) {
    std::vector<uint8_t> image(static_cast<size_t>(width) * height * 3);
    for (int32_t r = 0; r < height; ++r) {
        const int32_t c = (256 * r) / height;
        // Row r = 0 goes to the last row of the buffer, so the gradient runs upwards through the
        // image.
        uint8_t* row = &image[static_cast<size_t>(height - 1 - r) * width * 3];
        for (int32_t x = 0; x < width; ++x) {
            const bool same = (r / 32) % 2 == (x / 32) % 2;
            const bool bright = pattern == 0 ? same : !same;
            const int32_t e = bright ? 255 - c : c;
            // Moves the gradient by half its range, wrapping: 0 becomes 128, 127 becomes 255 and
            // 128 becomes 0. In pattern 2 at r = 0, green cells get 128 and red ones 255 + 128 -
            // 256 = 127.
            const uint8_t v = static_cast<uint8_t>((e + 128) % 256);
            uint8_t rgb[3] = {0, 0, 0};
            switch (pattern) {
                case 0:
                    rgb[2] = v;
                    break;
                case 1:
                    rgb[1] = v;
                    break;
                case 2:
                    rgb[same ? 1 : 0] = v;
                    break;
                default:
                    rgb[0] = v;
                    rgb[1] = v;
                    break;
            }
            row[x * 3 + 0] = rgb[0];
            row[x * 3 + 1] = rgb[1];
            row[x * 3 + 2] = rgb[2];
        }
    }
    return image;
}

// Rows are packed without padding while GL expects 4-byte row alignment by default, so width x 3
// should be a multiple of 4; 64 x 3 = 192 is.
GLuint makeFillTexture(int32_t width, int32_t height, int32_t pattern) {
    const std::vector<uint8_t> image = makeFillImage(width, height, pattern);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Only level 0 is uploaded, and the default minifying filter needs mip-maps, without which the
    // texture would be incomplete.
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // This mode belongs to the active unit and not to the texture, so a caller wanting another one
    // must set it after this call.
    glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 image.data());
    return name;
}

Fixed fillRateAngle0(int32_t layer, int32_t frame, int32_t layers) {
    const uint32_t f = static_cast<uint32_t>(frame);
    // Layer 0 undoes most of the turn the previous frame left, so layer i stands at (i + 1) x
    // (frame + 1) steps. With four layers, frame 0 reaches 1, 2, 3, 4; frame 1 turns by 1 - 3 =
    // -2, then 2 each, reaching 2, 4, 6, 8. Unsigned arithmetic wraps, and the cast turns the
    // result back into a negative angle.
    const uint32_t turns = layer == 0 ? 1u - f * static_cast<uint32_t>(layers - 1) : f + 1u;
    return static_cast<Fixed>(ANGLE_STEP * turns);
}

Fixed fillRateAngle1(int32_t layer, int32_t frame, int32_t layers) {
    const uint32_t f = static_cast<uint32_t>(frame);
    // The same scheme with a larger step: four layers stand at 2, 4, 6, 8 steps in frame 0 and 7,
    // 10, 13, 16 in frame 1, so they advance by 5, 6, 7 and 8 steps per frame.
    const uint32_t turns = layer == 0 ? 2u - f * static_cast<uint32_t>(layers - 1) : f + 2u;
    return static_cast<Fixed>(ANGLE_STEP * turns);
}

int32_t fillRate(int32_t screenWidth, int32_t screenHeight, int32_t frames, int32_t textureCount,
                 uint32_t durationMs) {
    // 64 bits: a 1920 x 1080 screen with eight textures passes 2^32 texels in 259 frames.
    const uint64_t texels = uint64_t{static_cast<uint32_t>(screenWidth)} *
                            static_cast<uint32_t>(screenHeight) * static_cast<uint32_t>(frames) *
                            static_cast<uint32_t>(textureCount);
    // The duration must be at least 1000 ms, or this divides by zero. 1920 x 1080 with 600 frames
    // and 4 textures over 10 s gives 497664000.
    const uint64_t rate = texels / (durationMs / 1000u);
    return rate > uint64_t{INT32_MAX} ? INT32_MAX : static_cast<int32_t>(rate);
}

int32_t fillRateUnitCheck(TestId id, int32_t maxTextureUnits) {
    return (id != FILL_SINGLE_ID && maxTextureUnits < 2) ? FILL_RATE_NO_SECOND_UNIT : 0;
}

const TestOperations FillRateSingleTestOperations = FamilyOperations<FillRateSingleTest>;
const TestOperations FillRateMultiTestOperations = FamilyOperations<FillRateMultiTest>;

namespace {

// This family's tests in the catalogue: id, name, nominal duration, operations.
const CatalogueEntry Rows[] = {
    {500, "Fill Rate: Single-textured, 4x1", FILL_DURATION_MS, &FillRateSingleTestOperations},
    {501, "Fill Rate: Multi-Textured, 2x2", FILL_DURATION_MS, &FillRateMultiTestOperations},
    {502, "Fill Rate: Multi-textured, 4x2", FILL_DURATION_MS, &FillRateMultiTestOperations},
};

}  // namespace

BRISQUEL_REGISTER(brisquel_tests_fill_rate, TestFamily, {Rows})

}  // namespace brisquel
