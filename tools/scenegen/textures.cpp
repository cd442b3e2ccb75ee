// Each texture is layered value noise and simple shapes evaluated per texel in double
// precision and rounded to bytes.
#include "textures.h"

#include <algorithm>
#include <cmath>

#include "writer_names.h"

namespace brisquel::scenegen {

namespace {

// Paints square textures texel by texel and returns each as a new image. Colours are worked out as
// doubles with 1.0 as full brightness, blended with mix and scale, and turned into bytes only when
// put stores them. Variation comes either from hashUnit, for grain that jumps between texels or
// blocks, or from fractal, which sums octaves of tiledNoise into soft patches that wrap at the
// borders. Layout is mostly integer arithmetic on fractions of size, so patterns scale with the
// resolution.
std::uint8_t toByte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::floor(v * 255.0 + 0.5), 0.0, 255.0));
}

// Rounding clamps, so callers may scale a colour past 1: 0.5 is stored as 128 and 1.2 as 255.
void put(RgbaImage& img, int x, int y, Colour c, double alpha = 1.0) {
    img.set(x, y, toByte(c.r), toByte(c.g), toByte(c.b), toByte(alpha));
}

// t is not clamped: 0 gives a, 1 gives b, and values outside that range run past the two colours.
Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour scale(Colour a, double s) {
    return {a.r * s, a.g * s, a.b * s};
}

// Noise that tiles over the texture: the lattice period divides the texture.
double tiledNoise(int x, int y, int size, int cells, std::uint32_t seed) {
    // Position in lattice cells: with size 64 and 4 cells, x = 24 becomes 1.5, halfway between
    // lattice points 1 and 2.
    const double fx = static_cast<double>(x) * cells / size;
    const double fy = static_cast<double>(y) * cells / size;
    const double ix = std::floor(fx);
    const double iy = std::floor(fy);
    double tx = fx - ix;
    double ty = fy - iy;
    // Easing makes the slope zero at the lattice points, which hides the creases plain linear
    // blending would show. 0.25 becomes 0.15625.
    tx = tx * tx * (3.0 - 2.0 * tx);
    ty = ty * ty * (3.0 - 2.0 * ty);
    const auto cx0 = static_cast<std::uint32_t>(static_cast<int>(ix) % cells);
    const auto cy0 = static_cast<std::uint32_t>(static_cast<int>(iy) % cells);
    // The wrap is what makes the noise tile: with 4 cells, the right neighbour of cell 3 is cell
    // 0, so the last column blends towards the first.
    const auto cx1 = static_cast<std::uint32_t>((static_cast<int>(ix) + 1) % cells);
    const auto cy1 = static_cast<std::uint32_t>((static_cast<int>(iy) + 1) % cells);
    const double a = hashUnit(cx0, cy0, seed);
    const double b = hashUnit(cx1, cy0, seed);
    const double c = hashUnit(cx0, cy1, seed);
    const double d = hashUnit(cx1, cy1, seed);
    const double top = a + (b - a) * tx;
    const double bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

double fractal(int x, int y, int size, std::uint32_t seed) {
    double sum = 0.0;
    double weight = 0.5;
    // Stops once a lattice cell would be smaller than a texel. Each octave takes the next seed, so
    // the layers differ.
    for (int octave = 0, cells = 4; octave < 4 && cells <= size; ++octave, cells *= 2) {
        sum += weight * tiledNoise(x, y, size, cells, seed + static_cast<std::uint32_t>(octave));
        weight *= 0.5;
    }
    // 0.9375 is the sum of the four weights 0.5, 0.25, 0.125 and 0.0625. Below size 32 fewer
    // octaves run and the peak drops: at size 16 it is 0.875 / 0.9375, about 0.93.
    return sum / 0.9375;
}

}  // namespace

RgbaImage textureGrass(int size, std::uint32_t seed) {
    RgbaImage img(size, size, 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double n = fractal(x, y, size, seed);
            // The offset of 77 keeps this seed clear of the four that fractal uses, so the
            // per-texel speckle is independent of the broad patches.
            const double blade =
                hashUnit(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed + 77);
            Colour c = mix({0.20, 0.42, 0.12}, {0.45, 0.62, 0.22}, n);
            put(img, x, y, scale(c, 0.85 + 0.25 * blade));
        }
    }
    return img;
}

RgbaImage textureRoad(int size) {
    RgbaImage img(size, size, 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double grit =
                hashUnit(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 11);
            Colour c = scale({0.30, 0.30, 0.32}, 0.8 + 0.35 * grit);
            // At size 64 the kerbs are the outer 4 texels on each side and the centre line covers
            // x = 28 to 35. Dashes are 8 rows on and 8 off, and their even count lets the road
            // repeat lengthwise.
            const int u = x * 16 / size;  // across the road
            const int v = y * 8 / size;   // along it
            if (u == 0 || u == 15) {
                c = {0.55, 0.55, 0.52};  // kerb
            } else if ((u == 7 || u == 8) && v % 2 == 0) {
                c = {0.92, 0.90, 0.70};  // dashed centre line
            }
            put(img, x, y, c);
        }
    }
    return img;
}

RgbaImage textureFacade(int size, std::uint32_t seed) {
    RgbaImage img(size, size, 3);
    // Hashed from the seed alone, so one facade has a single wall tone and other seeds can give
    // other tones.
    const Colour wall = mix({0.72, 0.62, 0.50}, {0.85, 0.80, 0.72}, hashUnit(seed));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Four by four windows. size must be at least 4, because cell is a divisor.
            const int cell = size / 4;
            const int cx = x % cell;
            const int cy = y % cell;
            // At size 128 a cell is 32 texels and its window covers cx 7 to 24 and cy 9 to 24,
            // leaving wall all round.
            const bool window =
                cx > cell / 5 && cx < cell * 4 / 5 && cy > cell / 4 && cy < cell * 4 / 5;
            const double n = fractal(x, y, size, seed);
            Colour c = scale(wall, 0.85 + 0.2 * n);
            if (window) {
                // Hashing the cell instead of the texel lights or darkens a window as a whole.
                const double lit = hashUnit(static_cast<std::uint32_t>(x / cell),
                                            static_cast<std::uint32_t>(y / cell), seed);
                c = lit > 0.7 ? Colour{0.95, 0.85, 0.45} : Colour{0.25, 0.32, 0.42};
                if (cx == cell / 2) {
                    c = scale(wall, 0.6);  // window bar
                }
            }
            put(img, x, y, c);
        }
    }
    return img;
}

RgbaImage textureRoof(int size) {
    RgbaImage img(size, size, 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int row = y * 8 / size;
            // Moves odd rows by half a tile, like laid roof tiles: at size 64 tiles are 8 texels
            // wide and odd rows shift by 4.
            const int shifted = (x + (row % 2) * size / 16) * 8 / size;
            // Climbs from 0 towards 1 within each row, so a tile is brightest at its top and
            // darkens to about 0.74 in its last texel row at size 64, which makes the rows look
            // overlapped.
            const double edge = static_cast<double>((y * 8) % size) / size;
            const double tile =
                hashUnit(static_cast<std::uint32_t>(shifted), static_cast<std::uint32_t>(row), 5);
            Colour c = mix({0.55, 0.18, 0.12}, {0.70, 0.30, 0.18}, tile);
            put(img, x, y, scale(c, 0.7 + 0.3 * (1.0 - edge)));
        }
    }
    return img;
}

RgbaImage textureSand(int size, std::uint32_t seed) {
    RgbaImage img(size, size, 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double n = fractal(x, y, size, seed);
            put(img, x, y, mix({0.62, 0.52, 0.36}, {0.82, 0.74, 0.55}, n));
        }
    }
    return img;
}

RgbaImage textureField(int size) {
    RgbaImage img(size, size, 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Sixteen stripes, 4 texels wide at size 64. The even number makes a furrow follow a
            // ridge where the texture repeats.
            const bool furrow = (x * 16 / size) % 2 == 0;
            const double n = fractal(x, y, size, 21);
            Colour c = furrow ? Colour{0.75, 0.65, 0.25} : Colour{0.55, 0.45, 0.20};
            put(img, x, y, scale(c, 0.85 + 0.3 * n));
        }
    }
    return img;
}

RgbaImage textureVehicle(int size) {
    RgbaImage img(size, size, 3);
    const Colour paints[4] = {
        {0.80, 0.12, 0.10}, {0.15, 0.30, 0.75}, {0.90, 0.75, 0.15}, {0.20, 0.55, 0.25}};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Picks one paint per quadrant: top left 0, top right 1, bottom left 2, bottom right
            // 3. A mesh chooses its colour by the quadrant its texture coordinates fall in.
            const Colour paint = paints[(x * 2 / size) + 2 * (y * 2 / size)];
            const int lx = x % (size / 2);
            const int ly = y % (size / 2);
            // Measured within the quadrant, so all four share one layout: at size 96 the glass
            // covers lx 7 to 41 and ly 0 to 15.
            const bool glass = ly < size / 6 && lx > size / 16 && lx < size * 7 / 16;
            Colour c = glass ? Colour{0.35, 0.45, 0.55} : paint;
            if (ly > size * 7 / 16) {
                c = {0.08, 0.08, 0.08};  // tyres and underside
            }
            put(img, x, y, c);
        }
    }
    return img;
}

RgbaImage textureFoliage(int size, std::uint32_t seed) {
    RgbaImage img(size, size, 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // A crown over a trunk, its edge broken by noise so the cut-out looks leafy.
            const double u = (x + 0.5) / size * 2.0 - 1.0;
            const double v = (y + 0.5) / size;  // 0 top, 1 bottom
            const double n = fractal(x, y, size, seed);
            // The factor 1.6 shapes the crown as an ellipse centred a little above the middle.
            // Without noise the 0.55 limit reaches 0.55 in u and about 0.43 in v.
            const double crown = detSqrt(u * u + (v - 0.42) * (v - 0.42) * 1.6);
            const bool trunk = v > 0.7 && u > -0.08 && u < 0.08;
            const bool leaf = crown < 0.55 + 0.35 * (n - 0.5);
            Colour c =
                trunk ? Colour{0.35, 0.24, 0.14} : mix({0.10, 0.30, 0.08}, {0.30, 0.55, 0.15}, n);
            // Alpha is either full or zero, which suits a cut-out test. Transparent texels still
            // get a leaf colour, so texture filtering does not pull a dark fringe into the edge.
            put(img, x, y, c, (leaf || trunk) ? 1.0 : 0.0);
        }
    }
    return img;
}

RgbaImage textureFence(int size) {
    RgbaImage img(size, size, 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int plank = x * 8 / size;
            // Position within the plank, scaled to 0 .. size - 1. At size 64 a plank is 8 texels
            // wide, px goes up in steps of 8, and the first two texels form the gap.
            const int px = (x * 8) % size;
            const bool gap = px < size / 5;
            const bool rail =
                (y > size / 4 && y < size / 3) || (y > size * 2 / 3 && y < size * 3 / 4);
            // Cuts the plank tops to a point: at size 64, row 0 keeps only px = 32, row 4 keeps 16
            // to 48, and from row 8 down the full plank remains.
            const bool pointed = y < size / 8 && std::abs(px - size / 2) > y * 4;
            const double grain =
                hashUnit(static_cast<std::uint32_t>(plank), static_cast<std::uint32_t>(y / 3), 9);
            Colour c = scale({0.60, 0.45, 0.28}, 0.8 + 0.3 * grain);
            // Rails override the gaps, so they run unbroken across the fence.
            const bool solid = (!gap && !pointed) || rail;
            put(img, x, y, c, solid ? 1.0 : 0.0);
        }
    }
    return img;
}

RgbaImage textureSign(int size) {
    RgbaImage img(size, size, 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double u = (x + 0.5) / size * 2.0 - 1.0;
            const double v = (y + 0.5) / size * 2.0 - 1.0;
            const double r = detSqrt(u * u + (v + 0.3) * (v + 0.3));
            const bool pole = v > 0.3 && u > -0.06 && u < 0.06;
            Colour c{0.5, 0.5, 0.5};
            double alpha = 0.0;
            // The disc is tested before the pole and reaches down to v = 0.32, past the pole's
            // start at 0.3, so the two join without a hole and the pole stays behind the plate.
            if (r < 0.62) {
                alpha = 1.0;
                c = r > 0.5 ? Colour{0.85, 0.05, 0.05} : Colour{0.98, 0.98, 0.95};
                if (r <= 0.5 && v + 0.3 > -0.08 && v + 0.3 < 0.08 && u > -0.35 && u < 0.35) {
                    c = {0.85, 0.05, 0.05};  // bar across
                }
            } else if (pole) {
                alpha = 1.0;
            }
            put(img, x, y, c, alpha);
        }
    }
    return img;
}

RgbaImage textureSky(int size) {
    RgbaImage img(size, size, 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double v = (y + 0.5) / size;  // 0 zenith, 1 horizon
            const double cloud = fractal(x, y, size, 31);
            Colour c = mix({0.22, 0.40, 0.78}, {0.75, 0.85, 0.95}, v);
            // Noise below 0.55 leaves clear sky, and cover thins to half towards the horizon. A
            // cloud value of 0.75 gives 0.6, which at v = 0.5 becomes 0.45.
            const double cover = std::clamp((cloud - 0.55) * 3.0, 0.0, 1.0) * (1.0 - v * 0.5);
            put(img, x, y, mix(c, {0.97, 0.97, 0.97}, cover));
        }
    }
    return img;
}

RgbaImage textureSkin(int size, Colour base, Colour stripes, std::uint32_t seed) {
    RgbaImage img(size, size, 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double n = fractal(x, y, size, seed);
            const int sx = x * 16 / size;
            const int sy = y * 16 / size;
            const double scaleBump =
                hashUnit(static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy), seed);
            // Four whole waves across the width, so the stripes meet at the border, while the
            // noise shifts the phase to make them wavy. The 0.55 threshold below leaves stripes
            // narrower than the gaps between them.
            const double band = detSin(2.0 * PI * (4.0 * x / size + 0.6 * n));
            Colour c = band > 0.55 ? stripes : base;
            put(img, x, y, scale(c, 0.75 + 0.2 * scaleBump + 0.15 * n));
        }
    }
    return img;
}

RgbaImage textureRock(int size, std::uint32_t seed) {
    RgbaImage img(size, size, 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double n = fractal(x, y, size, seed);
            const double crack = tiledNoise(x, y, size, 16, seed + 3);
            Colour c = mix({0.35, 0.33, 0.30}, {0.62, 0.60, 0.56}, n);
            // Smooth noise passes through this narrow band only along thin contour lines, which
            // read as cracks.
            if (crack > 0.47 && crack < 0.5) {
                c = scale(c, 0.55);
            }
            put(img, x, y, c);
        }
    }
    return img;
}

RgbaImage textureCarPaint(int size) {
    RgbaImage img(size, size, 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double v = (y + 0.5) / size;
            const double flake =
                hashUnit(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 41);
            Colour c = mix({0.78, 0.08, 0.06}, {0.45, 0.02, 0.04}, v);
            // At size 128 the dashes fill rows 61 to 67, in blocks 16 texels wide with equal gaps,
            // starting at the left edge. size / 8 is a divisor here and must not be zero.
            if (y > size * 3 / 8 && y < size * 5 / 8 && (x / (size / 8)) % 2 == 0 &&
                y > size * 15 / 32 && y < size * 17 / 32) {
                c = {0.95, 0.95, 0.95};  // racing stripe dashes
            }
            if (v < 0.25) {
                // Replaces the paint in the top quarter; v * 4 stretches that quarter over the
                // whole blend.
                c = mix({0.20, 0.28, 0.36}, {0.45, 0.55, 0.65}, v * 4.0);  // glass band
            }
            put(img, x, y, scale(c, 0.92 + 0.1 * flake));
        }
    }
    return img;
}

RgbaImage textureWheel(int size) {
    RgbaImage img(size, size, 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // u runs round the wheel, v across the tread: tread blocks, then the rim.
            const double v = (y + 0.5) / size;
            // Adding the row's parity shifts every other row by one block, giving a checkerboard:
            // at size 64, blocks are 2 texels wide and 8 high.
            const int block = (x * 32 / size + (y * 8 / size) % 2) % 2;
            Colour c = block ? Colour{0.10, 0.10, 0.10} : Colour{0.16, 0.16, 0.17};
            if (v > 0.6) {
                // Five whole waves round the wheel give five evenly spaced spokes, one centred on
                // the seam at x = 0, where both ends of the texture match.
                const double spoke = detCos(2.0 * PI * 5.0 * x / size);
                c = spoke > 0.6 ? Colour{0.80, 0.80, 0.82} : Colour{0.45, 0.46, 0.50};
            }
            put(img, x, y, c);
        }
    }
    return img;
}

}  // namespace brisquel::scenegen
