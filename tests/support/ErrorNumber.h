// Which run-time error an action raised: the native and the Wine tests alike.
#pragma once
#include <functional>

#include "base/KeldoError.h"

namespace keldo::test {

// The number of the KeldoError the action threw; 0 when it threw none.
inline int ErrorNumberOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const KeldoError& e) {
        return e.Number();
    }
    return 0;
}

}  // namespace keldo::test
