// Switches a client array the frame has enabled off for one draw when the mesh lacks it, so GL
// never reads through a pointer left by another mesh (or a null one); restores it afterwards.
// Depends on GLES only.
#pragma once

#include <GLES/gl.h>

namespace brisquel {

class MissingArray {
  public:
    MissingArray(GLenum array, bool present)
        : array_(array), off_(!present && glIsEnabled(array) == GL_TRUE) {
        if (off_) {
            glDisableClientState(array_);
        }
    }
    ~MissingArray() {
        if (off_) {
            glEnableClientState(array_);
        }
    }
    MissingArray(const MissingArray&) = delete;
    MissingArray& operator=(const MissingArray&) = delete;

  private:
    GLenum array_;
    bool off_;
};

}  // namespace brisquel
