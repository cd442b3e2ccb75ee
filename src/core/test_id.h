// Test identifiers: every benchmark has a fixed signed 32-bit id; 1000 ends lists of them.
#pragma once

#include <cstdint>

namespace brisquel {

using TestId = int32_t;

constexpr TestId TEST_LIST_END = 1000;

// Scenes a user brings (`brisquel run --scene`) take the ids from here on, one each, below the
// end of the list; the results server's catalogue knows none of them.
constexpr TestId USER_SCENE_FIRST_ID = 950;
constexpr int USER_SCENE_MAX = 40;

constexpr bool isUserSceneTest(TestId id) {
    return id >= USER_SCENE_FIRST_ID && id < USER_SCENE_FIRST_ID + USER_SCENE_MAX;
}

}  // namespace brisquel
