/*
 * Turns a JSON view into an HTML page with an embedded Mustache template. renderPage loads the
 * template text through webAsset, converts the view with toData and adds the shared head and foot
 * as partials before rendering. A missing or broken template ends in an exception, never in a
 * partly rendered page.
 */
#include "server/web_view.h"

#include <kainjow/mustache.hpp>

#include <stdexcept>

#include "server/web_assets.h"

namespace brisquel::server {
namespace {

namespace mustache = kainjow::mustache;

// Recurses through objects and lists, so the result mirrors the nesting of the view.
mustache::data toData(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::object: {
            mustache::data object{mustache::data::type::object};
            for (const auto& [key, item] : value.items()) {
                object.set(key, toData(item));
            }
            return object;
        }
        case nlohmann::json::value_t::array: {
            mustache::data list{mustache::data::type::list};
            for (const auto& item : value) {
                list.push_back(toData(item));
            }
            return list;
        }
        case nlohmann::json::value_t::string:
            return mustache::data(value.get<std::string>());
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? mustache::data(mustache::data::type::bool_true)
                                     : mustache::data(mustache::data::type::bool_false);
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            // Absent, so that {{#name}} sections are skipped.
            return mustache::data(mustache::data::type::bool_false);
        default:
            // Numbers become their JSON text: 12 gives "12", and 0 gives "0", which does not count
            // as false in a section.
            return mustache::data(value.dump());
    }
}

std::string templateText(std::string_view name) {
    const std::string_view* text = webAsset(std::string(name) + ".mustache");
    if (text == nullptr) {
        throw std::runtime_error("no page template " + std::string(name));
    }
    return std::string(*text);
}

}  // namespace

const std::string_view* webAsset(std::string_view name) {
    for (size_t i = 0; i < WebAssetCount; ++i) {
        if (WebAssets[i].name == name) {
            // Points into the embedded table, so the caller must not free it.
            return &WebAssets[i].text;
        }
    }
    return nullptr;
}

std::string renderPage(std::string_view name, const nlohmann::json& view) {
    mustache::mustache page{templateText(name)};
    if (!page.is_valid()) {
        throw std::runtime_error("page template " + std::string(name) + ": " +
                                 page.error_message());
    }
    mustache::data data = toData(view);
    // The view must be a JSON object, since only an object can hold these named partials. Each
    // lambda runs when the template asks for its partial.
    data.set("head", mustache::partial([] { return templateText("head"); }));
    data.set("foot", mustache::partial([] { return templateText("foot"); }));
    std::string html = page.render(data);
    // Checked again because the partials are parsed only during rendering, so an error in head or
    // foot shows up here and not in the first check.
    if (!page.is_valid()) {
        throw std::runtime_error("page " + std::string(name) + ": " + page.error_message());
    }
    return html;
}

}  // namespace brisquel::server
