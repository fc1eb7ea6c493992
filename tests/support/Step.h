#pragma once

#include "core/Error.h"

#include <QTest>

// Runs a step that must succeed; a raised error fails the test with its message.
#define STEP(expr)                                                                                                     \
    do {                                                                                                               \
        try {                                                                                                          \
            expr;                                                                                                      \
        } catch (const yorsabat::Error &e) {                                                                           \
            QFAIL(qPrintable(QStringLiteral(#expr ": ") + e.message()));                                               \
        }                                                                                                              \
    } while (false)
