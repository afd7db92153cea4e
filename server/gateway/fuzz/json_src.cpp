// Boost.JSON compiled into the fuzz target itself, so the parser is
// instrumented for coverage like our own code.
#include <boost/json/src.hpp>
