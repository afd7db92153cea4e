// Boost.JSON compiled once for the fuzz targets (see server/fuzz.cmake).
#include <boost/json/src.hpp>
