// Rows that register themselves: each extension point of the program (test families, window
// systems, report formats) is a registry of constant rows, one per source file that adds one, so
// adding a row touches no other source.
//
// A row's file says BRISQUEL_REGISTER(anchor, Row, {...}); its build line is
// brisquel_keep_linked(<library> anchor) (cmake/Brisquel.cmake), which makes every program that
// links the library keep the file, although nothing calls into it.
#pragma once

#include <algorithm>
#include <span>
#include <vector>

namespace brisquel {

// Rows in the order registryBefore(a, b) gives (a function beside each row type, found by
// argument-dependent lookup), whatever order the files' initialisers ran in.
template <typename Row>
class Registry {
  public:
    static void add(const Row& row) {
        std::vector<const Row*>& rows = storage();
        const auto at =
            std::upper_bound(rows.begin(), rows.end(), &row,
                             [](const Row* a, const Row* b) { return registryBefore(*a, *b); });
        rows.insert(at, &row);
    }
    static std::span<const Row* const> rows() { return storage(); }

  private:
    // Made on first use, so a registration may run before any other initialiser.
    static std::vector<const Row*>& storage() {
        static std::vector<const Row*> rows;
        return rows;
    }
};

template <typename Row>
struct Registration {
    explicit Registration(const Row& row) { Registry<Row>::add(row); }
};

}  // namespace brisquel

// The anchor is a C name the build line asks the linker for, which pulls in the file and with
// it the registration.
#define BRISQUEL_REGISTER(anchor, Row, ...)                                  \
    extern "C" {                                                             \
    extern const int anchor;                                                 \
    const int anchor = 0;                                                    \
    }                                                                        \
    namespace {                                                              \
    const Row anchor##_row __VA_ARGS__;                                      \
    const ::brisquel::Registration<Row> anchor##_registration{anchor##_row}; \
    }
