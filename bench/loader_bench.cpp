// Loading a generated scene of a few MB in zlib sections, beside what zlib alone needs to
// inflate the same sections and libpng alone to decode its images: the difference is what the
// loader itself costs. Runs on a headless Mesa context (textures are uploaded while loading).
#include <GLES/gl.h>
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "m3g/m3g_reader.h"
#include "scene/scene_context.h"
#include "scenewriter/m3g_writer.h"
#include "support/headless_gl.h"

namespace brisquel {
namespace {

// Writes a synthetic scene and its PNG textures to a temporary folder, then times the complete
// load and, separately, inflating, image decoding and texture upload. The scene is built on first
// use and shared by the cases that read it; its constructor also keeps a copy of the compressed
// sections, so that inflating can be timed without parsing or file access. Loading and uploading
// share one GL context, also made on first use. The sizes here tie the cases together: the load
// checks its mesh count against them and the partial cases derive their repeat counts from them.
constexpr int MESHES = 300;
constexpr int VERTICES = 1200;
constexpr int TEXTURES = 8;
constexpr int IMAGE_SIDE = 256;

// Writes one 256 x 256 RGB image whose pattern depends on the seed, so each texture file has its
// own content. Returns false when the file cannot be opened, libpng reports an error or closing
// fails.
bool writePng(const std::string& path, uint32_t seed) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, where setjmp then returns nonzero and the writer
    // and the file are released.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, IMAGE_SIDE, IMAGE_SIDE, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(IMAGE_SIDE * 3);
    for (int y = 0; y < IMAGE_SIDE; ++y) {
        for (int x = 0; x < IMAGE_SIDE * 3; ++x) {
            row[static_cast<size_t>(x)] =
                static_cast<uint8_t>((x * 7 + y * 13 + seed * 31) ^ (x * y));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose flushes the buffered bytes, so a late write failure shows up in its result.
    return std::fclose(file) == 0;
}

// Owns the generated folder and the in-memory copy of the scene file. compressed and
// inflatedLengths are filled together, so one index describes the same section in both.
struct BenchScene {
    std::filesystem::path folder;
    std::vector<uint8_t> file;
    std::vector<std::vector<uint8_t>> compressed;  // each zlib section's stored bytes
    std::vector<uint32_t> inflatedLengths;
    uint64_t imageBytes = 0;

    BenchScene() {
        folder = std::filesystem::temp_directory_path() /
                 ("brisquel-loader-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        m3gw::Writer w;
        std::vector<m3gw::ObjectIndex> images;
        // The references go in first, because the meshes below pick their image by index from this
        // list.
        for (int t = 0; t < TEXTURES; ++t) {
            const std::string name = "texture" + std::to_string(t) + ".png";
            writePng((folder / name).string(), static_cast<uint32_t>(t));
            imageBytes += std::filesystem::file_size(folder / name);
            images.push_back(w.addExternalReference(name));
        }
        uint32_t state = 12345;
        // A linear congruential generator with a fixed start, so each run builds the same
        // geometry. Fifteen bits shifted down by 16384 give values from -16384 to 16383, which fit
        // a signed 16-bit component.
        auto next = [&state] {
            state = state * 1103515245u + 12345u;
            return static_cast<int32_t>((state >> 16) & 0x7FFF) - 16384;
        };
        std::vector<m3gw::ObjectIndex> children;
        for (int m = 0; m < MESHES; ++m) {
            // Opens a new compressed section at meshes 0, 50, 100 and so on: six for 300 meshes.
            if (m % 50 == 0) {
                w.beginSection(m3gw::Compression::Zlib);
            }
            // Each mesh gets a Texture2D of its own although the images repeat every eight meshes;
            // mesh 9 uses image 1.
            const auto texture =
                w.addTexture2D({.image = images[static_cast<size_t>(m % TEXTURES)]});
            const auto look = w.addAppearance({.textures = {texture}});
            std::vector<int32_t> xyz(VERTICES * 3);
            std::vector<int32_t> normals(VERTICES * 3);
            std::vector<int32_t> uv(VERTICES * 2);
            for (int32_t& v : xyz) {
                v = next();
            }
            for (int32_t& v : normals) {
                // Dividing by 256 brings the range to -64 to 63, which fits the one-byte
                // components declared for normals and texture coordinates.
                v = next() / 256;
            }
            for (int32_t& v : uv) {
                v = next() / 256;
            }
            const auto p = w.addVertexArray({.values = xyz});
            const auto n = w.addVertexArray({.componentSize = 1, .values = normals});
            const auto t =
                w.addVertexArray({.componentSize = 1, .componentCount = 2, .values = uv});
            const auto vb = w.addVertexBuffer({.positions = p, .normals = n, .texCoords = {{t}}});
            // 1200 / 12 gives 100 strips of 12 vertices, which together use the 1200 vertices
            // once; a strip of 12 makes 10 triangles.
            const auto strips =
                w.addTriangleStripArray({.stripLengths = std::vector<uint32_t>(VERTICES / 12, 12)});
            children.push_back(w.addMesh({.vertexBuffer = vb, .submeshes = {{strips, look}}}));
        }
        w.addWorld({.group = {.children = children}});
        file = w.build();
        // The file must be on disk as well, since readScene loads it by folder and name.
        std::ofstream(folder / "bench.m3g", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
        for (const m3gw::SectionLayout& section : w.layout()) {
            if (section.scheme == 1) {
                // An M3G section starts with a scheme byte and two four-byte lengths, 9 bytes in
                // all, and ends with a four-byte checksum. A section with a total length of 1013
                // therefore holds 1000 bytes of zlib data, starting at offset + 9.
                const auto begin = file.begin() + static_cast<std::ptrdiff_t>(section.offset + 9);
                compressed.emplace_back(begin, begin + (section.totalLength - 13));
                inflatedLengths.push_back(section.uncompressedLength);
            }
        }
    }
    ~BenchScene() {
        std::error_code ignored;
        // The error_code overload does not throw on a file system error, which matters in a
        // destructor.
        std::filesystem::remove_all(folder, ignored);
    }
};

// The static is constructed on the first call and destroyed at program exit, which removes the
// folder. Callers fetch it before their timed loop, so building the scene is not measured.
BenchScene& benchScene() {
    static BenchScene scene;
    return scene;
}

testing::HeadlessGl& context() {
    static testing::HeadlessGl gl(64, 64);
    return gl;
}

void BM_ReadScene(benchmark::State& state) {
    BenchScene& data = benchScene();
    if (!context().ok()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    auto config = sceneTestConfigNew(0, data.folder.string() + "/", "bench.m3g",
                                     data.folder.string() + "/", 0, 480, 640, 0);
    for (auto _ : state) {
        // A fresh context for each pass makes the load start from nothing; creating and freeing it
        // are part of the measured time.
        auto scene = sceneContextNew(*config);
        const int32_t result = readScene(*scene);
        benchmark::DoNotOptimize(result);
        if (result != 0 || scene->meshes.meshes.size() != MESHES) {
            state.SkipWithError("scene did not load");
        }
        sceneContextFree(std::move(scene));
    }
    // Counts the stored size of the scene file, without the PNG files. The inflate case uses the
    // same figure, so the two throughputs can be compared directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.file.size()));
    state.counters["fileMB"] = static_cast<double>(data.file.size()) / 1e6;
}

void BM_InflateSectionsOnly(benchmark::State& state) {
    BenchScene& data = benchScene();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        for (size_t i = 0; i < data.compressed.size(); ++i) {
            out.resize(data.inflatedLengths[i]);
            // uncompress reads length as the room available and overwrites it with the size
            // produced, so it is set again for each section.
            uLongf length = out.size();
            uncompress(out.data(), &length, data.compressed[i].data(), data.compressed[i].size());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.file.size()));
}

void BM_DecodeImagesOnly(benchmark::State& state) {
    BenchScene& data = benchScene();
    for (auto _ : state) {
        for (int t = 0; t < TEXTURES; ++t) {
            // The loader decodes each image once per Texture2D that names it.
            for (int use = 0; use < MESHES / TEXTURES; ++use) {
                Image image;
                const std::string path =
                    (data.folder / ("texture" + std::to_string(t) + ".png")).string();
                benchmark::DoNotOptimize(imageReadPng(path.c_str(), image));
            }
        }
    }
    // The integer division 300 / 8 gives 37 uses of each image, 296 decodes per iteration, and the
    // byte count uses the same factor.
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * data.imageBytes * (MESHES / TEXTURES)));
}

// The texture uploads readScene makes, on the same driver: 300 images of 256 x 256 RGB.
void BM_UploadImagesOnly(benchmark::State& state) {
    if (!context().ok()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    std::vector<uint8_t> pixels(IMAGE_SIDE * IMAGE_SIDE * 3, 0x80);
    // Rows are packed without padding, 768 bytes each, which is what an alignment of 1 describes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state) {
        std::vector<GLuint> names(MESHES);
        glGenTextures(MESHES, names.data());
        for (GLuint name : names) {
            glBindTexture(GL_TEXTURE_2D, name);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, IMAGE_SIDE, IMAGE_SIDE, 0, GL_RGB,
                         GL_UNSIGNED_BYTE, pixels.data());
        }
        // Waits for the uploads inside the timed loop, before the names are deleted; otherwise a
        // driver that defers work could make them look cheaper.
        glFinish();
        glDeleteTextures(MESHES, names.data());
    }
}

BENCHMARK(BM_ReadScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateSectionsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeImagesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadImagesOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brisquel
BENCHMARK_MAIN();
