// Turns matrices into the component transforms M3G nodes carry (translation, rotation as an
// axis and an angle, scale) and back. Depends on the import model's matrix type.
#pragma once

#include "import_model.h"

namespace brisquel::importer {

struct Decomposed {
    V3 translation{};
    Q4 rotation{0.0, 0.0, 0.0, 1.0};  // x, y, z, w
    V3 scale{1.0, 1.0, 1.0};
    bool exact = true;  // false when the matrix holds a shear or a projection that T R S cannot
};

Decomposed decompose(const Mat4d& m);
// The matrix of translation x rotation x scale.
Mat4d compose(const Decomposed& d);

// The unit quaternion of a rotation matrix given by its three columns.
Q4 quatFromBasis(V3 x, V3 y, V3 z);
// The rotation that turns -Z to `forward` and keeps +Y as near `up` as may be.
Q4 quatLookingAlong(V3 forward, V3 up);
Q4 quatNormalized(const Q4& q);

}  // namespace brisquel::importer
