// texturedcar2n.m3g: the two car meshes at object indices 13 and 21 (body and wheels, 10216
// triangles together), each with its own 256 x 256 texture (PNG and BMP), under the World with
// a camera that frames the whole car from every side as the tests spin it about the origin.
#include "car_body.h"
#include "scenes.h"
#include "textures.h"

namespace brisquel::scenegen {

namespace {

constexpr ObjectIndex BODY_INDEX = 13;
constexpr ObjectIndex WHEELS_INDEX = 21;

ObjectIndex appearanceOf(m3gw::Writer& w, ObjectIndex texture) {
    m3gw::Appearance a;
    a.textures = {texture};
    return w.addAppearance(a);
}

}  // namespace

SceneSummary generateCarScene(const std::string& folder) {
    SceneSummary s;
    s.file = "texturedcar2n.m3g";
    const CarGeometry car = buildCar();
    m3gw::Writer w;
    SceneBuilder b(w);
    const VertexLayout layout{.normals = true, .colors = true};

    const ObjectIndex bodyImage =
        imageReference(w, folder, "texturedcar2n_body.png", textureCarPaint(256), s);
    const ObjectIndex wheelImage =
        imageReference(w, folder, "texturedcar2n_wheels.bmp", textureWheel(256), s);
    w.beginSection(m3gw::Compression::Zlib);
    const ObjectIndex bodyTexture = w.addTexture2D({.image = bodyImage});
    const ObjectIndex bodyLook = appearanceOf(w, bodyTexture);
    const Geometry body = b.geometry(car.body, layout);
    const ObjectIndex wheelTexture = w.addTexture2D({.image = wheelImage});
    if (!w.padTo(BODY_INDEX)) {
        s.error = "the car body's objects do not fit below index 13";
        return s;
    }
    const ObjectIndex bodyMesh = b.mesh(body, bodyLook);
    const ObjectIndex wheelLook = appearanceOf(w, wheelTexture);
    const Geometry wheels = b.geometry(car.wheels, layout);
    if (!w.padTo(WHEELS_INDEX)) {
        s.error = "the wheels' objects do not fit below index 21";
        return s;
    }
    const ObjectIndex wheelMesh = b.mesh(wheels, wheelLook);

    // Far enough that the spinning car (radius about 2.3) stays inside a 45-degree view even
    // on a portrait screen (aspect 0.75).
    const V3 eye{0.0, 2.4, 7.8};
    V3 axis;
    double angle = 0.0;
    quatToAxisAngle(quatLookAlong(V3{} - eye, {0.0, 1.0, 0.0}), axis, angle);
    m3gw::Camera cam;
    cam.node = placedNode(eye);
    cam.node.transform.component->angle = static_cast<float>(angle);
    cam.node.transform.component->axis = {static_cast<float>(axis.x), static_cast<float>(axis.y),
                                          static_cast<float>(axis.z)};
    cam.fovY = 45.0f;
    cam.aspectRatio = 4.0f / 3.0f;
    cam.nearPlane = 20.0f;    // 0.2 scene units
    cam.farPlane = 10000.0f;  // 100 scene units
    const ObjectIndex camera = w.addCamera(cam);

    m3gw::World world;
    world.group.children = {bodyMesh, wheelMesh, camera};
    world.activeCamera = camera;
    w.addWorld(world);
    finishScene(w, b, folder, s);
    return s;
}

}  // namespace brisquel::scenegen
