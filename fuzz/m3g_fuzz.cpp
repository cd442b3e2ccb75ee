// Feeds the bytes to readScene as a scene file (through an in-memory file), then links,
// bakes and animates whatever was read. Images named by the file are looked for in a folder
// that does not exist; GL calls have no current context and do nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "m3g/m3g_reader.h"
#include "memory_file.h"
#include "scene/hierarchy.h"
#include "scene/scene_context.h"

using namespace brisquel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const MemoryFile file("scene", data, size);
    if (file.path().empty()) {
        return 0;
    }
    const std::string& path = file.path();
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
    return 0;
}
