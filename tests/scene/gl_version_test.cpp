// The version number taken from GL_VERSION texts.
#include <gtest/gtest.h>

#include "scene/gl_caps.h"

namespace brisquel {
namespace {

TEST(GlVersion, FirstListedSubstringWins) {
    struct Case {
        const char* text;
        float version;
    };
    const Case cases[] = {
        {"OpenGL ES-CM 1.1 Mesa 22.3.6", 1.1f},
        {"OpenGL ES-CM 1.0", 1.0f},
        {"GL 1.1 and 1.0", 1.0f},          // 1.0 is looked for first
        {"OpenGL ES 1.2 over 2.0", 2.0f},  // 2.0 before 1.2 in the list
        // The vendor's text after the profile's number does not count: Mesa 23.1.0 and
        // 21.0.3 drivers are OpenGL ES 1.1 all the same.
        {"OpenGL ES-CM 1.1 Mesa 23.1.0", 1.1f},
        {"OpenGL ES-CM 1.1 Mesa 21.0.3", 1.1f},
        {"OpenGL ES-CL 1.0 build 2.0.1", 1.0f},
        {"OpenGL ES-CM 1.1", 1.1f},
        {"OpenGL ES-CM 1.3", 1.3f},
        {"OpenGL ES-CM 2.1", 2.1f},
        {"OpenGL ES-CM 1.2", 1.2f},
        {"OpenGL ES-CM", 1.0f},
        {"", 1.0f},
        {nullptr, 1.0f},
        {"Vendor 11.1", 1.1f},  // plain substring search anywhere in the text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glVersionFromString(c.text), c.version) << (c.text ? c.text : "(null)");
    }
}

}  // namespace
}  // namespace brisquel
