#pragma once

#include <QString>

// The product's version ("2.0"), set once in the top-level CMakeLists.txt; the About window,
// the start screen and both programs' --version show it.
QString lumasiftVersion();
