// Puts the OpenGL ES state to the defaults every test starts from. Needs a current context.
#pragma once

namespace brisquel {

void resetGlState();

}  // namespace brisquel
