// Path rules for texture references, and a bounded file read.
#include "texture_source.h"

#include <fstream>
#include <system_error>

namespace brisquel::importer {
namespace fs = std::filesystem;

namespace {

std::string slashes(std::string text) {
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    const std::string scheme = "file://";
    if (text.compare(0, scheme.size(), scheme) == 0) {
        text.erase(0, scheme.size());
    }
    return text;
}

bool absoluteReference(const std::string& text) {
    // "/x", and "C:/x" as other systems write absolute paths.
    return (!text.empty() && text[0] == '/') ||
           (text.size() >= 2 && text[1] == ':' &&
            ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')));
}

// Symbolic links are followed as far as the path exists and the rest is tidied as text, so a
// missing file can still be placed. If that fails, only the text is normalised.
fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? p.lexically_normal() : r;
}

TextureFile readFile(const fs::path& path) {
    TextureFile out;
    out.path = path;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        out.error = "no such file";
        return out;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    // Checked before the buffer is allocated; a file of exactly the limit is still read.
    if (ec || size > TEXTURE_FILE_MAX_BYTES) {
        out.error = ec ? ec.message()
                       : "larger than " + std::to_string(TEXTURE_FILE_MAX_BYTES >> 20) + " MB";
        return out;
    }
    std::ifstream in(path, std::ios::binary);
    out.bytes.resize(static_cast<std::size_t>(size));
    // A failed open also ends here, since reading an unopened stream fails. Clearing the bytes
    // keeps a partly filled buffer from going out with an error.
    if (!in.read(reinterpret_cast<char*>(out.bytes.data()), static_cast<std::streamsize>(size))) {
        out.bytes.clear();
        out.error = "cannot be read";
    }
    return out;
}

}  // namespace

bool insideFolder(const fs::path& path, const fs::path& root) {
    const fs::path p = resolved(path);
    const fs::path r = resolved(root);
    auto pi = p.begin();
    // Whole path elements are compared, so /a/bc is not inside /a/b. A path equal to the root
    // counts as inside.
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
        if (ri->empty()) {
            continue;  // the empty last element of a root that ends in a slash
        }
        if (pi == p.end() || *pi != *ri) {
            return false;
        }
    }
    return true;
}

TextureFile readTextureFile(const std::string& reference, const TextureLookup& lookup) {
    const std::string text = slashes(reference);
    if (text.empty()) {
        return {{}, {}, "empty texture path"};
    }
    const fs::path named(text);
    // An absolute reference is not opened where it points, even within the root: "C:\art\wood.png"
    // is only tried as wood.png beside the model.
    if (!absoluteReference(text)) {
        const fs::path candidate = lookup.modelFolder / named;
        if (insideFolder(candidate, lookup.root)) {
            TextureFile file = readFile(candidate);
            if (file.error.empty()) {
                return file;
            }
        }
    }
    // Outside the root, absolute, or missing: the same name beside the model, if it is there.
    const fs::path beside = lookup.modelFolder / named.filename();
    // A reference ending in a slash has no file name, and ".." would name the parent folder. The
    // root is checked again because the model's folder need not lie inside it.
    if (!named.filename().empty() && named.filename() != ".." &&
        insideFolder(beside, lookup.root)) {
        TextureFile file = readFile(beside);
        if (file.error.empty()) {
            return file;
        }
    }
    TextureFile none;
    const fs::path candidate = lookup.modelFolder / named;
    none.error =
        absoluteReference(text) || !insideFolder(candidate, lookup.root)
            ? "outside the texture folder " + lookup.root.string() + " (see --texture-root)"
            : "no such file";
    return none;
}

}  // namespace brisquel::importer
