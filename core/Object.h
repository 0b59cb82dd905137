#pragma once

#include "core/Export.h"

namespace Rarazo {

/// Empty root of the engine's class tree.
class Object {};

}  // namespace Rarazo

/// Base of every class with virtual operations: the virtual destructor sits in the first slot.
class Polymorphic : public Rarazo::Object {
public:
    virtual ~Polymorphic() = default;
};

/// Components that own resources or are shared by pointer must not be copied.
class Noncopyable : public Rarazo::Object {
public:
    Noncopyable() = default;
    Noncopyable(const Noncopyable&) = delete;
    Noncopyable& operator=(const Noncopyable&) = delete;
};
