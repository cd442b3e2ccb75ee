// Object table storage and the bounded little-endian reads.
#include "m3g/object_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace brisquel {
namespace {

// Copies up to n bytes at the cursor into out (the rest zero) and advances the cursor.
void readBytes(M3gObjectEntry& entry, uint8_t* out, size_t n) {
    // A read that straddles the end keeps the bytes that exist: a 4-byte read with 3 left copies 3
    // and zeroes the last, which in little-endian order is the most significant byte.
    const size_t available = std::min(n, entryRemaining(entry));
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (available > 0) {
        std::memcpy(out, entry.data.data() + entry.cursor, available);
    }
    std::memset(out + available, 0, n - available);
    entry.cursor += static_cast<int32_t>(available);
}

}  // namespace

void objectTableAppend(M3gObjectTable& table, uint8_t type, uint32_t length, const uint8_t* bytes) {
    M3gObjectEntry entry;
    entry.type = type;
    entry.length = length;
    if (length > 0) {
        entry.data.assign(bytes, bytes + length);
    }
    // Taken before the push, so the first entry gets 1 and objectTableRef finds it at reference -
    // 1. The push may reallocate, which invalidates entry pointers handed out earlier.
    entry.index = static_cast<uint32_t>(table.entries.size()) + 1;
    table.entries.push_back(std::move(entry));
    table.count = static_cast<int32_t>(table.entries.size());
}

bool objectTableCharge(M3gObjectTable& table, uint64_t bytes) {
    // Comparing before subtracting keeps the unsigned budget from wrapping. Refusal is sticky:
    // with 100 left, a charge of 60 leaves 40, one of 70 is refused, and a later one of 10 is
    // refused too.
    if (table.overBudget || bytes > table.budget) {
        table.overBudget = true;
        return false;
    }
    table.budget -= bytes;
    table.charged += bytes;
    return true;
}

void objectTableFree(M3gObjectTable& table) {
    // Destroying the entries frees their data; budget, charged and overBudget keep their values,
    // so a reused table continues on the old budget.
    table.entries.clear();
    table.entries.shrink_to_fit();
    table.count = 0;
}

M3gObjectEntry* objectTableRef(M3gObjectTable& table, const M3gObjectEntry& from,
                               uint32_t reference) {
    if (reference == 0 || reference >= from.index || reference > table.entries.size()) {
        return nullptr;
    }
    M3gObjectEntry& entry = table.entries[reference - 1];
    return entry.released ? nullptr : &entry;
}

size_t entryRemaining(const M3gObjectEntry& entry) {
    const size_t size = entry.data.size();
    const auto cursor = static_cast<size_t>(std::max(entry.cursor, 0));
    return cursor < size ? size - cursor : 0;
}

void entrySkip(M3gObjectEntry& entry, size_t count) {
    entry.cursor += static_cast<int32_t>(std::min(count, entryRemaining(entry)));
}

uint8_t entryReadByte(M3gObjectEntry& entry) {
    uint8_t value = 0;
    readBytes(entry, &value, 1);
    return value;
}

bool entryReadBool(M3gObjectEntry& entry) {
    return entryReadByte(entry) != 0;
}

int8_t entryReadInt8(M3gObjectEntry& entry) {
    return static_cast<int8_t>(entryReadByte(entry));
}

uint16_t entryReadUInt16(M3gObjectEntry& entry) {
    uint8_t b[2];
    if (entryRemaining(entry) >= 2) {  // the common case, without the partial-read handling
        std::memcpy(b, entry.data.data() + entry.cursor, 2);
        entry.cursor += 2;
    } else {
        readBytes(entry, b, 2);
    }
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

int16_t entryReadInt16(M3gObjectEntry& entry) {
    return static_cast<int16_t>(entryReadUInt16(entry));
}

uint32_t entryReadUInt32(M3gObjectEntry& entry) {
    uint8_t b[4];
    if (entryRemaining(entry) >= 4) {
        std::memcpy(b, entry.data.data() + entry.cursor, 4);
        entry.cursor += 4;
    } else {
        readBytes(entry, b, 4);
    }
    // The casts come before the shifts because uint8_t promotes to signed int, where a top byte of
    // 0x80 or more shifted by 24 would not fit.
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

int32_t entryReadInt32(M3gObjectEntry& entry) {
    return static_cast<int32_t>(entryReadUInt32(entry));
}

float entryReadFloat(M3gObjectEntry& entry) {
    return std::bit_cast<float>(entryReadUInt32(entry));
}

}  // namespace brisquel
