// The fields of every M3G class the writer lays down, in the order the file format stores
// them, with the format's constant values. Defaults are the format's defaults, so a caller
// names only what it changes (designated initialisers). No dependencies.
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

}  // namespace brisquel::m3gw
