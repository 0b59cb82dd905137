#pragma once

#include <cstdint>
#include <string>

#include "api/AbstractSettings.h"

/// One tunable of the engine: its id, key, type, default and inclusive limits.
///
/// The library carries a static table of every descriptor; `init` registers them in table order.
/// The registry is filled once on the host's thread (at library start-up) and only read
/// afterwards, so lookups take no lock. `init`, `_add` and `reset` must not run while other
/// threads look descriptors up.
class RARAZO_API PropertyDescriptor {
public:
    /// Type code of the property (PropertyType).
    std::uint32_t type;
    std::int32_t id;
    /// The dotted key, in static storage.
    const char* name;
    PropertyValue defaultValue;
    /// Inclusive limits, of the property's type, or of type PROPERTY_NONE where there is none.
    PropertyValue minValue;
    PropertyValue maxValue;
    /// Set by `init` for the descriptors of the static table.
    bool registered = false;
    /// Nothing in this build reads the property: a value other than the default changes nothing,
    /// and a session says so once ("<key> has no effect in this build").
    bool inert = false;

    PropertyDescriptor(std::uint32_t type, std::int32_t id, const char* name,
                       PropertyValue defaultValue, PropertyValue minValue = PropertyValue(),
                       PropertyValue maxValue = PropertyValue());

    /// Registers every descriptor of the static table in table order and computes the key
    /// fingerprint. Calling it again while registered changes nothing.
    static void init();
    /// Empties the registry (library clean-up), so that a later `init` starts afresh.
    static void reset();
    /// Appends one more descriptor; the fingerprint is not updated. `descriptor` must outlive
    /// its registration.
    static void _add(const PropertyDescriptor* descriptor);
    /// The first registered descriptor with this id, or null.
    static const PropertyDescriptor* get(int id);
    /// The first registered descriptor whose key equals `key` exactly (case-sensitive), or null.
    static const PropertyDescriptor* get(const std::string& key);
    /// The n-th registered descriptor in registration order, or null when n >= count.
    static const PropertyDescriptor* getNth(unsigned n);
    static unsigned descriptorsCount();
    /// 16-bit fingerprint of the registered keys in registration order, as computed by the last
    /// `init` (or of no keys after `reset`).
    static std::uint16_t descriptorsHash();
};
