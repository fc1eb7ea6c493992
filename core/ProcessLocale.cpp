/*
 * Switches the C library's numbers to "C" and, off Windows, its character classes to C.UTF-8, or
 * to "C" where that is missing.
 */
#include "core/ProcessLocale.h"

#include <clocale>

namespace yorsabat {

void useNeutralCLibraryLocale()
{
    std::setlocale(LC_NUMERIC, "C");
#ifndef _WIN32
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "C");
#endif
}

} // namespace yorsabat
