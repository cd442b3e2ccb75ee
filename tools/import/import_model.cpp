// Matrix helpers, the drop list and the world matrices of a model's nodes.
#include "import_model.h"

#include <cstdio>

namespace brisquel::importer {

// Points are column vectors, so a * b applies b first and then a.
Mat4d operator*(const Mat4d& a, const Mat4d& b) {
    Mat4d r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                sum += a.at(row, k) * b.at(k, c);
            }
            r.at(row, c) = sum;
        }
    }
    return r;
}

// The fourth column is added as translation. The bottom row is ignored and there is no division by
// w, so only affine matrices give correct points.
V3 transformPoint(const Mat4d& m, V3 p) {
    return {m.at(0, 0) * p.x + m.at(0, 1) * p.y + m.at(0, 2) * p.z + m.at(0, 3),
            m.at(1, 0) * p.x + m.at(1, 1) * p.y + m.at(1, 2) * p.z + m.at(1, 3),
            m.at(2, 0) * p.x + m.at(2, 1) * p.y + m.at(2, 2) * p.z + m.at(2, 3)};
}

// Leaves out the translation, as suits directions and offsets. The result is not normalised.
V3 transformVector(const Mat4d& m, V3 v) {
    return {m.at(0, 0) * v.x + m.at(0, 1) * v.y + m.at(0, 2) * v.z,
            m.at(1, 0) * v.x + m.at(1, 1) * v.y + m.at(1, 2) * v.z,
            m.at(2, 0) * v.x + m.at(2, 1) * v.y + m.at(2, 2) * v.z};
}

// The message is both the key that sums counts and the printf format lines() fills with the total:
// "%d lights" added with 2 and then 3 yields "5 lights".
void DropList::add(const std::string& message, int count) {
    if (count > 0) {
        counts_[message] += count;
    }
}

// Repeats are dropped and first-seen order is kept.
void DropList::note(const std::string& line) {
    for (const std::string& known : notes_) {
        if (known == line) {
            return;
        }
    }
    notes_.push_back(line);
}

std::vector<std::string> DropList::lines() const {
    std::vector<std::string> out;
    for (const auto& [message, count] : counts_) {
        char text[512];
        // Counted lines are cut at 511 characters; notes are copied unformatted.
        std::snprintf(text, sizeof text, message.c_str(), count);
        out.emplace_back(text);
    }
    out.insert(out.end(), notes_.begin(), notes_.end());
    return out;
}

std::vector<Mat4d> worldMatrices(const ImportModel& model) {
    // Parents come before their children in a checked model, so one pass in order suffices.
    std::vector<Mat4d> world(model.nodes.size());
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const int parent = model.nodes[i].parent;
        // The local transform applies first, then the parent's finished world matrix. A negative
        // parent marks a root.
        world[i] = parent < 0 ? model.nodes[i].local
                              : world[static_cast<std::size_t>(parent)] * model.nodes[i].local;
    }
    return world;
}

}  // namespace brisquel::importer
