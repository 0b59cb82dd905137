#pragma once

#include <memory>

#include "utils/adt/Stack.h"

namespace Rarazo {

/// Appends the object `owned` holds to `list`, whose holder deletes its elements, and returns
/// it. Ownership passes only once the pointer is in the list: should the push fail to grow the
/// list, `owned` still frees the object, so there is no moment at which it can leak.
template <class T, class IndexT, class U>
U* pushOwned(Stack<T*, IndexT>& list, std::unique_ptr<U> owned) {
    U* object = owned.get();
    list.push(object);
    owned.release();
    return object;
}

}  // namespace Rarazo
