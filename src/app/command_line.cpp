/*
 * Turns a command's arguments into option values, or into a message on stderr and an exit status.
 * parseCommandLine first loosens the parser's own checks, then parses, then refuses leftover
 * arguments and repeated options itself so that its messages can name them. An empty result means
 * the command may go on; otherwise the value is the status to exit with, which is EXIT_OK after
 * help. The value parsers at the end write their results only once the whole text has passed.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/command.h"

namespace brisquel {
namespace {

// Counts the single-letter insertions, removals and replacements that turn a into b: "--jsn" and
// "--json" are 1 apart. One row is enough: after pass i, row[j] is the distance between the first
// i letters of a and the first j of b.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // The three choices are dropping a letter of a, adding one of b, and replacing, which
            // costs nothing when the letters match. The old row[j] was saved above because the
            // next column needs it as its diagonal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string helpHint(const CLI::App& app) {
    return " (see '" + app.get_name() + " --help')";
}

// "--json: 1 required TEXT missing" is the parser's way of saying an option's value is absent.
std::string readableParseError(const CLI::App& app, const CLI::ParseError& error) {
    const std::string what = error.what();
    const size_t colon = what.find(':');
    // This depends on the parser's wording. A message that does not fit passes through unchanged,
    // with only the hint added.
    if (what.find("required") != std::string::npos && what.find("missing") != std::string::npos &&
        colon != std::string::npos && what.rfind("--", 0) == 0) {
        return what.substr(0, colon) + " needs a value" + helpHint(app);
    }
    return what + helpHint(app);
}

}  // namespace

void refuseArgument(const CLI::App& app, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), text.c_str());
}

std::string nearestOption(const CLI::App& app, const std::string& given) {
    std::string best;
    size_t bestDistance = 0;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            const std::string known = "--" + name;
            const size_t distance = editDistance(given, known);
            // The first name is taken whatever its distance; after that only a strictly smaller
            // one wins, so a tie keeps the earlier option.
            if (best.empty() || distance < bestDistance) {
                best = known;
                bestDistance = distance;
            }
        }
    }
    // Close enough to be a slip: a letter or two, or a third of a long name.
    const size_t allowed = std::max<size_t>(2, given.size() / 3);
    // The dashes count towards the length: 6 characters allow 2 edits, 12 allow 4. Without any
    // long option, best is still empty here.
    return bestDistance <= allowed ? best : std::string();
}

std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv) {
    // Unknown arguments are left over rather than refused, so they can be named with a
    // suggestion; a repeated option of one value (or a flag) is kept so it can be refused by
    // name. Options that take a list (NEW..., --screenshots once per report) keep theirs.
    app.allow_extras();
    // An option a command made TakeAll is one that may be given again and again (--scene).
    for (CLI::Option* option : app.get_options()) {
        // Has to happen before parsing, and the test must match the one in the repeat check below,
        // or a repeat would be dropped silently.
        if (option->get_items_expected_max() <= 1 &&
            option->get_multi_option_policy() != CLI::MultiOptionPolicy::TakeAll) {
            option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        // CallForHelp is itself a kind of ParseError, so it has to be caught first or a request
        // for help would be reported as a bad argument.
        app.exit(help);
        return EXIT_OK;
    } catch (const CLI::ParseError& error) {
        refuseArgument(app, readableParseError(app, error));
        return EXIT_BAD_ARGUMENTS;
    }
    const std::vector<std::string> extras = app.remaining();
    if (!extras.empty()) {
        const std::string& first = extras.front();
        // A lone "-" counts as an argument, not an option. For "--jsn=out.json" only "--jsn" is
        // compared and named.
        if (first.size() > 1 && first[0] == '-') {
            const std::string name = first.substr(0, first.find('='));
            const std::string nearest = nearestOption(app, name);
            refuseArgument(app, "unknown option " + name +
                                    (nearest.empty() ? "" : "; did you mean " + nearest + "?") +
                                    helpHint(app));
        } else {
            refuseArgument(app, "unexpected argument '" + first + "'" + helpHint(app));
        }
        return EXIT_BAD_ARGUMENTS;
    }
    for (const CLI::Option* option : app.get_options()) {
        // Only the last value was kept, but count() still tells how often the option was given.
        if (option->get_items_expected_max() <= 1 && option->count() > 1 &&
            option->get_multi_option_policy() != CLI::MultiOptionPolicy::TakeAll) {
            refuseArgument(app, option->get_name() + " is given " +
                                    std::to_string(option->count()) + " times; give it once" +
                                    (option->get_name() == "--tests"
                                         ? " with the ids separated by commas (--tests 100,900)"
                                         : ""));
            return EXIT_BAD_ARGUMENTS;
        }
    }
    return std::nullopt;
}

bool parseSwapInterval(const std::string& text, int32_t& interval, std::string& error) {
    size_t used = 0;
    long value = -1;
    try {
        // stol stops at the first character that does not fit and throws when there is no number
        // or it is too large. Comparing used with the length refuses "60hz", where only 2 of 4
        // characters were read.
        value = std::stol(text, &used, 10);
    } catch (...) {
        used = 0;
    }
    if (used != text.size() || text.empty() || value < 0 || value > 1000) {
        error =
            "--swap-interval wants a whole number from 0 to 1000 (0: no waiting for the "
            "display), not '" +
            text + "'";
        return false;
    }
    interval = static_cast<int32_t>(value);
    return true;
}

bool parseScreenSize(const std::string& text, int32_t& width, int32_t& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) {
        return false;
    }
    int32_t sides[2] = {0, 0};
    const std::string parts[2] = {text.substr(0, x), text.substr(x + 1)};
    for (int i = 0; i < 2; ++i) {
        // Digits only, so signs, spaces and a second 'x' are refused: "1x2x3" leaves "2x3" as its
        // second part. At most 5 digits keeps stol from overflowing; the range check then turns
        // away 0 and 99999.
        if (parts[i].empty() || parts[i].size() > 5 ||
            parts[i].find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        sides[i] = static_cast<int32_t>(std::stol(parts[i]));
        if (sides[i] < 1 || sides[i] > 16384) {
            return false;
        }
    }
    width = sides[0];
    height = sides[1];
    return true;
}

}  // namespace brisquel
