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

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "m3g_fields.h"

namespace brisquel::m3gw {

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
