// Texture names a test makes, deleted with the test. A test is destroyed while its GL context is
// still current, so the names go back to the context that made them.
#pragma once

#include <GLES/gl.h>

#include <cstddef>
#include <vector>

namespace brisquel {

class GlTextureNames {
  public:
    GlTextureNames() = default;
    ~GlTextureNames() {
        if (!names_.empty()) {
            glDeleteTextures(static_cast<GLsizei>(names_.size()), names_.data());
        }
    }
    GlTextureNames(const GlTextureNames&) = delete;
    GlTextureNames& operator=(const GlTextureNames&) = delete;

    // `count` new names from glGenTextures.
    void generate(GLsizei count) {
        const size_t first = names_.size();
        names_.resize(first + static_cast<size_t>(count));
        glGenTextures(count, &names_[first]);
    }
    // A name made elsewhere, deleted with the others.
    void adopt(GLuint name) { names_.push_back(name); }

    GLuint operator[](size_t index) const { return names_[index]; }
    size_t size() const { return names_.size(); }

  private:
    std::vector<GLuint> names_;
};

}  // namespace brisquel
