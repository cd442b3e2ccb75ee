// Feeds the bytes to readScene as a scene file (through an in-memory file), then links,
// bakes and animates whatever was read. Images named by the file are looked for in a folder
// that does not exist; GL calls have no current context and do nothing.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "m3g/m3g_reader.h"
#include "scene/hierarchy.h"
#include "scene/scene_context.h"

using namespace brisquel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("scene", 0);
    if (fd < 0) {
        return 0;
    }
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) {
            close(fd);
            return 0;
        }
        written += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    auto config = sceneTestConfigNew(SCENE_MIPMAPS, "/nonexistent-brisquel-fuzz/", path,
                                     "/nonexistent-brisquel-fuzz/", 0, 480, 640, 0);
    auto scene = sceneContextNew(*config);
    if (readScene(*scene) == 0) {
        transformListLink(scene->transforms);
        transformListBakeStatic(scene->transforms);
        for (uint32_t clock : {0u, 40u, 1000u, 100000u}) {
            transformListUpdate(scene->transforms, clock);
        }
    }
    sceneContextFree(std::move(scene));
    close(fd);
    return 0;
}
