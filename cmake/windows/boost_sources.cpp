// Boost.JSON and Boost.URL compiled from their own sources, once, for a
// build without the compiled Boost libraries.
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>
