// Procedural texture images of the three scenes: ground, road, walls, roofs, foliage, fences,
// signs, vehicles, sky, creature skin, rock and car paint. Every image is a pure function of
// its size and seed. Depends on det_math and image_files.
#pragma once

#include <cstdint>

#include "writer_names.h"

namespace brisquel::scenegen {

struct Colour {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
};

RgbaImage textureGrass(int size, std::uint32_t seed);
RgbaImage textureRoad(int size);
RgbaImage textureFacade(int size, std::uint32_t seed);
RgbaImage textureRoof(int size);
RgbaImage textureSand(int size, std::uint32_t seed);
RgbaImage textureField(int size);
RgbaImage textureVehicle(int size);
RgbaImage textureFoliage(int size, std::uint32_t seed);  // RGBA, cut-out leaves
RgbaImage textureFence(int size);                        // RGBA, planks with gaps
RgbaImage textureSign(int size);                         // RGBA, a round sign on a pole
RgbaImage textureSky(int size);
RgbaImage textureSkin(int size, Colour base, Colour stripes, std::uint32_t seed);
RgbaImage textureRock(int size, std::uint32_t seed);
RgbaImage textureCarPaint(int size);
RgbaImage textureWheel(int size);

}  // namespace brisquel::scenegen
