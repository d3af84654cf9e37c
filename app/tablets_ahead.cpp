#include "app/tablets_ahead.h"

#include <iostream>
#include <sstream>

std::vector<report::inventory_tablet> ListTabletsHeld(std::string& said)
{
    std::ostringstream held;
    std::streambuf* const error = std::cerr.rdbuf(held.rdbuf());
    try {
        std::vector<report::inventory_tablet> tablets = report::ListTablets();
        std::cerr.rdbuf(error);
        said = held.str();
        return tablets;
    } catch (...) {
        std::cerr.rdbuf(error);
        std::cerr << held.str();
        throw;
    }
}
