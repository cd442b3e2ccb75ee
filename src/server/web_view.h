// Pages from templates: the embedded files of src/server/web (Mustache templates and the style
// sheet), rendered with a JSON view. Every {{name}} of a template is HTML-escaped; the only
// unescaped insertions ({{{name}}}) are charts our own chart code drew, which escapes its texts.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace brisquel::server {

// An embedded file by name ("home.mustache", "style.css"); null when there is none.
const std::string_view* webAsset(std::string_view name);

// Renders `name` + ".mustache" with the partials "head" and "foot". Throws std::runtime_error
// for a template that does not parse (a fault of the program, answered with 500).
std::string renderPage(std::string_view name, const nlohmann::json& view);

}  // namespace brisquel::server
