// The objects of one M3G file held in memory while it is read, and the bounded cursor every
// decoder reads an object through: a read past the object's end yields zero and leaves the
// cursor at the end, so no decoder can reach outside its object. Depends on nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brisquel {

struct M3gObjectEntry {
    int32_t cursor = 0;  // read position in data
    uint32_t length = 0;
    uint8_t type = 0;
    std::vector<uint8_t> data;  // released once the object has been visited
    uint32_t index = 0;         // the object's own 1-based index
    bool released = false;
};

// Entry k holds object index k + 1.
struct M3gObjectTable {
    std::vector<M3gObjectEntry> entries;
    int32_t count = 0;
    // What the file may still make the reader allocate: inflated sections, object records and
    // the decoded objects alike. Once a charge is refused the file is refused as a whole.
    uint64_t budget = UINT64_MAX;
    uint64_t charged = 0;
    bool overBudget = false;
};

// Takes `bytes` from the table's budget before they are allocated. False, with the table
// marked over budget, when the budget cannot cover them: the caller then allocates nothing.
bool objectTableCharge(M3gObjectTable& table, uint64_t bytes);

void objectTableAppend(M3gObjectTable& table, uint8_t type, uint32_t length, const uint8_t* bytes);
void objectTableFree(M3gObjectTable& table);

// The object that `from` refers to with reference: null for 0, for an index past the table,
// and for one that is not earlier in the file than `from` (which also rules out loops).
M3gObjectEntry* objectTableRef(M3gObjectTable& table, const M3gObjectEntry& from,
                               uint32_t reference);

// Bytes left between the cursor and the object's end.
size_t entryRemaining(const M3gObjectEntry& entry);
void entrySkip(M3gObjectEntry& entry, size_t count);
uint8_t entryReadByte(M3gObjectEntry& entry);
bool entryReadBool(M3gObjectEntry& entry);
int8_t entryReadInt8(M3gObjectEntry& entry);
uint16_t entryReadUInt16(M3gObjectEntry& entry);
int16_t entryReadInt16(M3gObjectEntry& entry);
uint32_t entryReadUInt32(M3gObjectEntry& entry);
int32_t entryReadInt32(M3gObjectEntry& entry);
float entryReadFloat(M3gObjectEntry& entry);

}  // namespace brisquel
