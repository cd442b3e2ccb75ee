// Boost.URL's sources, compiled once here: Debian ships the library as headers only.
#include <boost/url/src.hpp>
