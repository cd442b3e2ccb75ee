// Collects the objects per section and lays the file down: identifier, Header section,
// External Reference section, the caller's sections, with lengths and Adler-32 checksums.
// Depends on zlib (compress2 and adler32); the per-class encoders are in m3g_encoders.cpp.
#include "m3g_writer.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>
#include <numeric>

namespace brisquel::m3gw {

namespace {

constexpr std::uint8_t FILE_IDENTIFIER[12] = {0xAB, 0x4A, 0x53, 0x52, 0x31, 0x38,
                                              0x34, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

// Shifting instead of copying memory puts the low byte first on any host, so 0x01020304 is written
// as 04 03 02 01.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

}  // namespace

void Bytes::u16(std::uint16_t v) {
    data_.push_back(static_cast<std::uint8_t>(v));
    data_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Bytes::u32(std::uint32_t v) {
    putU32(data_, v);
}

// An exponent field of 255 means NaN or infinity: zero bits are written so the length stays right,
// and the invalid flag lets add() report the object by name and index. An exponent field of 0
// covers both zeros and the subnormals, which all become +0.
void Bytes::f32(float v) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    if (exponent == 0xFFu) {
        invalid_ = true;
        bits = 0;
    } else if (exponent == 0) {
        bits = 0;  // -0 and subnormals are not allowed in a file
    }
    u32(bits);
}

void Bytes::string(const std::string& s) {
    data_.insert(data_.end(), s.begin(), s.end());
    data_.push_back(0);
}

Writer::Writer(std::string authoring) : authoring_(std::move(authoring)) {}

// The first message is kept because later failures are often just consequences of it. Once one is
// set, build() returns an empty vector.
void Writer::fail(const std::string& message) {
    if (error_.empty()) {
        error_ = message;
    }
}

void Writer::beginSection(Compression compression, SectionDamage damage) {
    sections_.push_back(PendingSection{compression, damage, {}});
}

// The count includes the Header, which holds index 1, so the first object added gets 2, the same
// number build() starts from.
ObjectIndex Writer::nextIndex() const {
    return objectCount_ + 1;
}

// Fills the gap with default polygon modes, so the next object added lands exactly on the given
// index. With 5 next, padTo(8) adds #5, #6 and #7; an index that is already taken gives false and
// adds nothing.
bool Writer::padTo(ObjectIndex index) {
    if (nextIndex() > index) {
        return false;
    }
    while (nextIndex() < index) {
        addPolygonMode({});
    }
    return true;
}

// References may be null or point backwards, but not to the Header: object #5 can name 0 or 2 to
// 4. A failed check still stores the object and returns its index, so callers can carry on and
// find the error at build().
ObjectIndex Writer::add(std::uint8_t type, Bytes&& bytes, const std::vector<ObjectIndex>& refs,
                        const char* what) {
    const ObjectIndex index = nextIndex();
    if (checking_) {
        for (ObjectIndex r : refs) {
            if (r != 0 && (r == 1 || r >= index)) {
                fail(std::string(what) + " #" + std::to_string(index) + " refers to #" +
                     std::to_string(r) + ", which is not an earlier object");
            }
        }
        if (bytes.invalid()) {
            fail(std::string(what) + " #" + std::to_string(index) +
                 " holds a NaN or infinite float");
        }
    }
    // External references are laid down ahead of the other sections, so their indices must
    // directly follow the Header's. The count equals 1 plus their number only while nothing else
    // has been added.
    if (type == TYPE_EXTERNAL_REFERENCE) {
        if (objectCount_ != 1 + externalRefs_.size()) {
            fail("external reference #" + std::to_string(index) + " added after other objects");
        }
        externalRefs_.push_back(PendingObject{type, std::move(bytes.data())});
    } else {
        if (sections_.empty()) {
            beginSection(Compression::None);
        }
        sections_.back().objects.push_back(PendingObject{type, std::move(bytes.data())});
    }
    ++objectCount_;
    return index;
}

// The payload is stored as given, with an empty reference list, so references inside it are not
// checked.
ObjectIndex Writer::addRaw(std::uint8_t type, std::vector<std::uint8_t> data) {
    Bytes b;
    b.data() = std::move(data);
    return add(type, std::move(b), {}, "object");
}

namespace {

struct EncodedSection {
    std::vector<std::uint8_t> bytes;
    SectionLayout layout;
};

// One section: header, object data as stored, Adler-32 of everything before it.
bool encodeSection(Compression compression, const SectionDamage& damage,
                   const std::vector<std::uint8_t>& objects, int level, EncodedSection& out) {
    std::vector<std::uint8_t> stored;
    if (compression == Compression::Zlib) {
        // compress2 needs room for the worst case; it then sets size to the length really used,
        // and the buffer is cut down to that.
        uLongf size = compressBound(static_cast<uLong>(objects.size()));
        stored.resize(size);
        if (compress2(stored.data(), &size, objects.data(), static_cast<uLong>(objects.size()),
                      level) != Z_OK) {
            return false;
        }
        stored.resize(size);
    } else {
        stored = objects;
    }
    // 13 is the scheme byte plus three 32-bit fields: total length, uncompressed length and
    // checksum. 20 stored bytes make a section of 33.
    const std::uint64_t total = 13 + std::uint64_t{stored.size()};
    if (total > 0xFFFFFFFFu) {
        return false;
    }
    const std::uint8_t scheme = static_cast<std::uint8_t>(compression);
    std::vector<std::uint8_t>& b = out.bytes;
    b.clear();
    // Damage changes only the bytes written; the layout below keeps the true values. The checksum
    // is taken over the altered header, so it still matches unless badChecksum is set.
    b.push_back(damage.schemeByte.value_or(scheme));
    putU32(b, static_cast<std::uint32_t>(total));
    putU32(b, damage.uncompressedLength.value_or(static_cast<std::uint32_t>(objects.size())));
    b.insert(b.end(), stored.begin(), stored.end());
    uLong sum = adler32(0L, Z_NULL, 0);
    sum = adler32(sum, b.data(), static_cast<uInt>(b.size()));
    putU32(b, static_cast<std::uint32_t>(sum) + (damage.badChecksum ? 1u : 0u));
    out.layout.totalLength = static_cast<std::uint32_t>(total);
    out.layout.uncompressedLength = static_cast<std::uint32_t>(objects.size());
    out.layout.scheme = scheme;
    return true;
}

std::vector<std::uint8_t> joinObjects(const auto& objects) {
    std::vector<std::uint8_t> out;
    for (const auto& o : objects) {
        out.push_back(o.type);
        putU32(out, static_cast<std::uint32_t>(o.data.size()));
        out.insert(out.end(), o.data.begin(), o.data.end());
    }
    return out;
}

}  // namespace

// Encodes the body sections first, since the Header stores the size of the whole file, then puts
// the Header section in front. Pending objects are only read, so build() can run again after more
// are added.
std::vector<std::uint8_t> Writer::build() {
    layout_.clear();
    if (!error_.empty()) {
        return {};
    }
    std::vector<EncodedSection> body;
    ObjectIndex next = 2;
    if (!externalRefs_.empty()) {
        EncodedSection s;
        if (!encodeSection(Compression::None, {}, joinObjects(externalRefs_), zlibLevel_, s)) {
            fail("the external reference section is too large");
            return {};
        }
        s.layout.firstObject = next;
        s.layout.objectCount = static_cast<std::uint32_t>(externalRefs_.size());
        next += s.layout.objectCount;
        body.push_back(std::move(s));
    }
    for (const PendingSection& p : sections_) {
        // Skipped sections use no object indices, so the numbering still agrees with what add()
        // returned.
        if (p.objects.empty()) {
            continue;
        }
        EncodedSection s;
        if (!encodeSection(p.compression, p.damage, joinObjects(p.objects), zlibLevel_, s)) {
            fail("a section could not be compressed or is too large");
            return {};
        }
        s.layout.firstObject = next;
        s.layout.objectCount = static_cast<std::uint32_t>(p.objects.size());
        next += s.layout.objectCount;
        body.push_back(std::move(s));
    }

    // The Header's length does not depend on the sizes it holds, so its section can be sized
    // before the sizes are known.
    const std::uint64_t headerData = 2 + 1 + 4 + 4 + authoring_.size() + 1;
    // 13 bytes of section framing and 5 of object type and length. A 4-character authoring string
    // gives 16 bytes of data, a 34-byte section and, with the identifier, 46 bytes before the
    // body.
    const std::uint64_t headerSection = 13 + 5 + headerData;
    std::uint64_t fileSize = sizeof(FILE_IDENTIFIER) + headerSection;
    for (const EncodedSection& s : body) {
        fileSize += s.bytes.size();
    }
    if (fileSize + referencedBytes_ > 0xFFFFFFFFu) {
        fail("the file is larger than 4 GiB");
        return {};
    }
    Bytes header;
    header.u8(1);
    header.u8(0);
    header.boolean(!externalRefs_.empty());
    header.u32(static_cast<std::uint32_t>(fileSize));
    header.u32(static_cast<std::uint32_t>(fileSize + referencedBytes_));
    header.string(authoring_);
    std::vector<PendingObject> headerObjects{PendingObject{TYPE_HEADER, header.data()}};
    EncodedSection first;
    encodeSection(Compression::None, {}, joinObjects(headerObjects), zlibLevel_, first);
    first.layout.firstObject = 1;
    first.layout.objectCount = 1;

    std::vector<std::uint8_t> file(std::begin(FILE_IDENTIFIER), std::end(FILE_IDENTIFIER));
    file.reserve(fileSize);
    // The offset is read before the insert, so it marks the section's scheme byte; the Header
    // section's is 12, just past the identifier.
    const auto append = [&](EncodedSection& s) {
        s.layout.offset = file.size();
        file.insert(file.end(), s.bytes.begin(), s.bytes.end());
        layout_.push_back(s.layout);
    };
    append(first);
    for (EncodedSection& s : body) {
        append(s);
    }
    return file;
}

// An empty result can only mean failure, as a built file has at least its identifier and Header.
bool Writer::writeFile(const std::string& path) {
    const std::vector<std::uint8_t> bytes = build();
    if (bytes.empty()) {
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f) {
        fail("cannot create " + path);
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
        fail("cannot write " + path);
        return false;
    }
    // Closed by hand because buffered data may only reach the disk here, and the deleter would
    // drop the error. release() prevents a second close.
    if (std::fclose(f.release()) != 0) {
        fail("cannot write " + path);
        return false;
    }
    return true;
}

}  // namespace brisquel::m3gw
