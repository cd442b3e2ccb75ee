// Writes M3G (JSR 184, version 1.0) files: the caller adds objects in file order and gets each
// object's 1-based index back; the writer lays down the Header section, the External Reference
// section and the caller's plain or zlib sections with their lengths and Adler-32 checksums.
// padTo() places the next object at a chosen index. Depends on zlib only.
//
//   m3gw::Writer w;
//   auto png = w.addExternalReference("car.png");    // index 2: refs come before everything
//   w.beginSection(m3gw::Compression::Zlib);
//   auto tex = w.addTexture2D({.image = png});
//   ...
//   w.padTo(13);
//   auto mesh = w.addMesh({.vertexBuffer = vb, .submeshes = {{strips, app}}});  // index 13
//   std::vector<uint8_t> bytes = w.build();          // empty when w.error() is set
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisquel::m3gw {

using ObjectIndex = std::uint32_t;  // 0 is the null reference
using Vec3f = std::array<float, 3>;
using Rgb = std::array<std::uint8_t, 3>;
using Rgba = std::array<std::uint8_t, 4>;

// Object type bytes.
enum ObjectType : std::uint8_t {
    TYPE_HEADER = 0,
    TYPE_ANIMATION_CONTROLLER = 1,
    TYPE_ANIMATION_TRACK = 2,
    TYPE_APPEARANCE = 3,
    TYPE_BACKGROUND = 4,
    TYPE_CAMERA = 5,
    TYPE_COMPOSITING_MODE = 6,
    TYPE_FOG = 7,
    TYPE_POLYGON_MODE = 8,
    TYPE_GROUP = 9,
    TYPE_IMAGE2D = 10,
    TYPE_TRIANGLE_STRIP_ARRAY = 11,
    TYPE_LIGHT = 12,
    TYPE_MATERIAL = 13,
    TYPE_MESH = 14,
    TYPE_MORPHING_MESH = 15,
    TYPE_SKINNED_MESH = 16,
    TYPE_TEXTURE2D = 17,
    TYPE_SPRITE3D = 18,
    TYPE_KEYFRAME_SEQUENCE = 19,
    TYPE_VERTEX_ARRAY = 20,
    TYPE_VERTEX_BUFFER = 21,
    TYPE_WORLD = 22,
    TYPE_EXTERNAL_REFERENCE = 255,
};

// Constants of the format used by the field structs below.
inline constexpr std::uint32_t PROPERTY_ORIENTATION = 268;
inline constexpr std::uint32_t PROPERTY_SCALE = 270;
inline constexpr std::uint32_t PROPERTY_TRANSLATION = 275;
inline constexpr std::uint32_t PROPERTY_VISIBILITY = 276;
inline constexpr std::uint8_t INTERPOLATION_LINEAR = 176;
inline constexpr std::uint8_t INTERPOLATION_SLERP = 177;
inline constexpr std::uint8_t INTERPOLATION_STEP = 180;
inline constexpr std::uint8_t REPEAT_CONSTANT = 192;
inline constexpr std::uint8_t REPEAT_LOOP = 193;
inline constexpr std::uint8_t LIGHT_MODE_AMBIENT = 128;
inline constexpr std::uint8_t LIGHT_MODE_DIRECTIONAL = 129;
inline constexpr std::uint8_t LIGHT_MODE_OMNI = 130;
inline constexpr std::uint8_t LIGHT_MODE_SPOT = 131;
inline constexpr std::uint8_t PROJECTION_GENERIC = 48;
inline constexpr std::uint8_t PROJECTION_PARALLEL = 49;
inline constexpr std::uint8_t PROJECTION_PERSPECTIVE = 50;
inline constexpr std::uint8_t WRAP_CLAMP = 240;
inline constexpr std::uint8_t WRAP_REPEAT = 241;
inline constexpr std::uint8_t FILTER_BASE_LEVEL = 208;
inline constexpr std::uint8_t FILTER_LINEAR = 209;
inline constexpr std::uint8_t FILTER_NEAREST = 210;
inline constexpr std::uint8_t BLEND_MODULATE = 227;
inline constexpr std::uint8_t BLEND_REPLACE = 228;
inline constexpr std::uint8_t IMAGE_ALPHA = 96;
inline constexpr std::uint8_t IMAGE_LUMINANCE = 97;
inline constexpr std::uint8_t IMAGE_LUMINANCE_ALPHA = 98;
inline constexpr std::uint8_t IMAGE_RGB = 99;
inline constexpr std::uint8_t IMAGE_RGBA = 100;

// ---- fields of the base classes -------------------------------------------------------------

struct UserParameter {
    std::uint32_t id = 0;
    std::vector<std::uint8_t> value{};
};

struct Object3D {
    std::uint32_t userId = 0;
    std::vector<ObjectIndex> animationTracks{};
    std::vector<UserParameter> userParameters{};
};

struct ComponentTransform {
    Vec3f translation{0.0f, 0.0f, 0.0f};  // file units (100 per scene unit)
    Vec3f scale{1.0f, 1.0f, 1.0f};
    float angle = 0.0f;  // degrees
    Vec3f axis{0.0f, 0.0f, 1.0f};
};

struct Transformable {
    Object3D object{};
    std::optional<ComponentTransform> component{};   // hasComponentTransform
    std::optional<std::array<float, 16>> general{};  // hasGeneralTransform
};

struct NodeAlignment {
    std::uint8_t zTarget = 144;  // NONE
    std::uint8_t yTarget = 144;
    ObjectIndex zReference = 0;
    ObjectIndex yReference = 0;
};

struct Node {
    Transformable transform{};
    bool enableRendering = true;
    bool enablePicking = true;
    std::uint8_t alphaFactor = 255;
    std::uint32_t scope = 0xFFFFFFFFu;
    std::optional<NodeAlignment> alignment{};
};

// ---- the classes ----------------------------------------------------------------------------

struct Image2D {
    Object3D object{};
    std::uint8_t format = IMAGE_RGB;
    bool isMutable = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> palette{};  // written only when not mutable
    std::vector<std::uint8_t> pixels{};   // rows top first; written only when not mutable
};

struct Texture2D {
    Transformable transform{};
    ObjectIndex image = 0;  // an Image2D or an External Reference
    Rgb blendColor{0, 0, 0};
    std::uint8_t blending = BLEND_MODULATE;
    std::uint8_t wrapS = WRAP_REPEAT;
    std::uint8_t wrapT = WRAP_REPEAT;
    std::uint8_t levelFilter = FILTER_BASE_LEVEL;
    std::uint8_t imageFilter = FILTER_LINEAR;
};

struct Material {
    Object3D object{};
    Rgb ambient{51, 51, 51};
    Rgba diffuse{204, 204, 204, 255};
    Rgb emissive{0, 0, 0};
    Rgb specular{0, 0, 0};
    float shininess = 0.0f;
    bool vertexColorTracking = false;
};

struct CompositingMode {
    Object3D object{};
    bool depthTest = true;
    bool depthWrite = true;
    bool colorWrite = true;
    bool alphaWrite = true;
    std::uint8_t blending = 68;  // REPLACE
    std::uint8_t alphaThreshold = 0;
    float depthOffsetFactor = 0.0f;
    float depthOffsetUnits = 0.0f;
};

struct PolygonMode {
    Object3D object{};
    std::uint8_t culling = 160;  // BACK
    std::uint8_t shading = 165;  // SMOOTH
    std::uint8_t winding = 168;  // CCW
    bool twoSidedLighting = false;
    bool localCameraLighting = false;
    bool perspectiveCorrection = false;
};

struct Appearance {
    Object3D object{};
    std::uint8_t layer = 0;
    ObjectIndex compositingMode = 0;
    ObjectIndex fog = 0;
    ObjectIndex polygonMode = 0;
    ObjectIndex material = 0;
    std::vector<ObjectIndex> textures{};
};

// componentSize 1 writes each value's low byte (so -128..255 fit: signed data or unsigned
// colours), 2 writes signed 16-bit values. The vertex count is values.size() / componentCount.
struct VertexArray {
    Object3D object{};
    std::uint8_t componentSize = 2;
    std::uint8_t componentCount = 3;
    std::uint8_t encoding = 0;  // 0 raw, 1 delta (values are written as given)
    std::vector<std::int32_t> values{};
};

struct TexCoordSet {
    ObjectIndex array = 0;
    Vec3f bias{0.0f, 0.0f, 0.0f};
    float scale = 1.0f;
};

struct VertexBuffer {
    Object3D object{};
    Rgba defaultColor{255, 255, 255, 255};
    ObjectIndex positions = 0;
    Vec3f positionBias{0.0f, 0.0f, 0.0f};
    float positionScale = 1.0f;
    ObjectIndex normals = 0;
    ObjectIndex colors = 0;
    std::vector<TexCoordSet> texCoords{};
};

// Implicit strips (indices empty) start at startIndex; explicit strips list their indices.
// Without an encoding the smallest one that holds the values is chosen (1/2/0, 129/130/128).
struct TriangleStripArray {
    Object3D object{};
    std::optional<std::uint8_t> encoding{};
    std::uint32_t startIndex = 0;
    std::vector<std::uint32_t> indices{};
    std::vector<std::uint32_t> stripLengths{};
};

struct Submesh {
    ObjectIndex indexBuffer = 0;
    ObjectIndex appearance = 0;
};

struct Mesh {
    Node node{};
    ObjectIndex vertexBuffer = 0;
    std::vector<Submesh> submeshes{};
};

struct BoneReference {
    ObjectIndex transformNode = 0;
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;
    std::int32_t weight = 1;
};

struct SkinnedMesh {
    Mesh mesh{};
    ObjectIndex skeleton = 0;  // a Group
    std::vector<BoneReference> bones{};
};

struct Group {
    Node node{};
    std::vector<ObjectIndex> children{};
};

struct World {
    Group group{};
    ObjectIndex activeCamera = 0;
    ObjectIndex background = 0;
};

struct Camera {
    Node node{};
    std::uint8_t projection = PROJECTION_PERSPECTIVE;
    float fovY = 60.0f;  // PARALLEL: the view height
    float aspectRatio = 1.0f;
    float nearPlane = 1.0f;
    float farPlane = 10000.0f;
    std::array<float, 16> matrix{};  // GENERIC only
};

struct Light {
    Node node{};
    float attenuationConstant = 1.0f;
    float attenuationLinear = 0.0f;
    float attenuationQuadratic = 0.0f;
    Rgb color{255, 255, 255};
    std::uint8_t mode = LIGHT_MODE_DIRECTIONAL;
    float intensity = 1.0f;
    float spotAngle = 45.0f;
    float spotExponent = 0.0f;
};

// encoding 0: values holds times.size() x componentCount floats. Encodings 1 and 2 (8- and
// 16-bit quantised) write vectorBias, vectorScale and quantised (times.size() x componentCount).
struct KeyframeSequence {
    Object3D object{};
    std::uint8_t interpolation = INTERPOLATION_LINEAR;
    std::uint8_t repeatMode = REPEAT_CONSTANT;
    std::uint8_t encoding = 0;
    std::optional<std::uint32_t> duration{};         // default last key time + 1
    std::optional<std::uint32_t> validRangeFirst{};  // default 0
    std::optional<std::uint32_t> validRangeLast{};   // default keys - 1
    std::uint32_t componentCount = 3;
    std::vector<std::uint32_t> times{};
    std::vector<float> values{};
    std::vector<float> vectorBias{};
    std::vector<float> vectorScale{};
    std::vector<std::uint16_t> quantised{};
};

struct AnimationController {
    Object3D object{};
    float speed = 1.0f;
    float weight = 1.0f;
    std::int32_t activeIntervalStart = 0;
    std::int32_t activeIntervalEnd = 0;
    float referenceSequenceTime = 0.0f;
    std::int32_t referenceWorldTime = 0;
};

struct AnimationTrack {
    Object3D object{};
    ObjectIndex keyframeSequence = 0;
    ObjectIndex animationController = 0;
    std::uint32_t property = PROPERTY_TRANSLATION;
};

// ---- sections and the file ------------------------------------------------------------------

enum class Compression : std::uint8_t { None = 0, Zlib = 1 };

// Deliberate damage, for tests of a reader: a different scheme byte in the header (the data is
// still stored as `compression` says), a wrong uncompressedLength, a checksum that is off by one.
struct SectionDamage {
    std::optional<std::uint8_t> schemeByte{};
    std::optional<std::uint32_t> uncompressedLength{};
    bool badChecksum = false;
};

// Where build() put each section: byte offset in the file, whole length, objects held.
struct SectionLayout {
    std::size_t offset = 0;
    std::uint32_t totalLength = 0;
    std::uint32_t uncompressedLength = 0;
    std::uint8_t scheme = 0;
    ObjectIndex firstObject = 0;
    std::uint32_t objectCount = 0;
};

// Little-endian field encoder; also for callers that compose raw objects (addRaw).
class Bytes {
  public:
    void u8(std::uint8_t v) { data_.push_back(v); }
    void boolean(bool v) { data_.push_back(v ? 1 : 0); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    // Writes -0 and subnormals as +0; NaN and infinities set invalid().
    void f32(float v);
    void string(const std::string& s);  // UTF-8 and a terminating zero byte
    void raw(const std::uint8_t* p, std::size_t n) { data_.insert(data_.end(), p, p + n); }
    const std::vector<std::uint8_t>& data() const { return data_; }
    std::vector<std::uint8_t>& data() { return data_; }
    bool invalid() const { return invalid_; }

  private:
    std::vector<std::uint8_t> data_;
    bool invalid_ = false;
};

class Writer {
  public:
    explicit Writer(std::string authoring = "Brisquel scenegen");

    // Objects after this call go into a new section. Before the first call they go into a
    // plain section. An empty section is not written.
    void beginSection(Compression compression, SectionDamage damage = {});

    // The index the next object will get (the Header is 1).
    ObjectIndex nextIndex() const;
    // Adds never-read PolygonMode objects until nextIndex() == index; false (and nothing added)
    // when nextIndex() is already past it.
    bool padTo(ObjectIndex index);

    // External references all go into the second section: they must be added before any other
    // object (otherwise error() is set).
    ObjectIndex addExternalReference(const std::string& uri);

    ObjectIndex addImage2D(const Image2D& v);
    ObjectIndex addTexture2D(const Texture2D& v);
    ObjectIndex addMaterial(const Material& v);
    ObjectIndex addCompositingMode(const CompositingMode& v);
    ObjectIndex addPolygonMode(const PolygonMode& v);
    ObjectIndex addAppearance(const Appearance& v);
    ObjectIndex addVertexArray(const VertexArray& v);
    ObjectIndex addVertexBuffer(const VertexBuffer& v);
    ObjectIndex addTriangleStripArray(const TriangleStripArray& v);
    ObjectIndex addMesh(const Mesh& v);
    ObjectIndex addSkinnedMesh(const SkinnedMesh& v);
    ObjectIndex addGroup(const Group& v);
    ObjectIndex addWorld(const World& v);
    ObjectIndex addCamera(const Camera& v);
    ObjectIndex addLight(const Light& v);
    ObjectIndex addKeyframeSequence(const KeyframeSequence& v);
    ObjectIndex addAnimationController(const AnimationController& v);
    ObjectIndex addAnimationTrack(const AnimationTrack& v);
    // Any object type with the caller's data bytes (references in it are not checked).
    ObjectIndex addRaw(std::uint8_t type, std::vector<std::uint8_t> data);

    // With checking on (the default), a reference that is not to an earlier object (other than
    // the Header), or a value the format cannot hold, sets error(). Off, such objects are
    // written as given (for files that test a reader's defences).
    void setChecking(bool on) { checking_ = on; }
    // Added to the file size in the Header's ApproximateContentSize (the referenced files).
    void setReferencedBytes(std::uint32_t bytes) { referencedBytes_ = bytes; }
    void setZlibLevel(int level) { zlibLevel_ = level; }  // default 9

    // The first misuse found, or empty.
    const std::string& error() const { return error_; }

    // The whole file; empty when error() is set.
    std::vector<std::uint8_t> build();
    // build() and write it; false with a message in error() on failure.
    bool writeFile(const std::string& path);
    // The sections of the last build(), the Header's first.
    const std::vector<SectionLayout>& layout() const { return layout_; }

  private:
    struct PendingObject {
        std::uint8_t type;
        std::vector<std::uint8_t> data;
    };
    struct PendingSection {
        Compression compression = Compression::None;
        SectionDamage damage;
        std::vector<PendingObject> objects;
    };

    ObjectIndex add(std::uint8_t type, Bytes&& bytes, const std::vector<ObjectIndex>& refs,
                    const char* what);
    void fail(const std::string& message);

    void object3d(Bytes& b, const Object3D& v, std::vector<ObjectIndex>& refs);
    void transformable(Bytes& b, const Transformable& v, std::vector<ObjectIndex>& refs);
    void node(Bytes& b, const Node& v, std::vector<ObjectIndex>& refs);
    void group(Bytes& b, const Group& v, std::vector<ObjectIndex>& refs);
    void mesh(Bytes& b, const Mesh& v, std::vector<ObjectIndex>& refs);

    std::string authoring_;
    std::vector<PendingObject> externalRefs_;
    std::vector<PendingSection> sections_;
    std::uint32_t objectCount_ = 1;  // the Header
    bool checking_ = true;
    std::uint32_t referencedBytes_ = 0;
    int zlibLevel_ = 9;
    std::string error_;
    std::vector<SectionLayout> layout_;
};

}  // namespace brisquel::m3gw
