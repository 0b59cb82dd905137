#pragma once

#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/AbstractSettings.h"

class PropertyDescriptor;

/// The host's settings object: one value per registered property, starting from the defaults.
///
/// Rendering threads read it concurrently while the host's thread may still assign values, so
/// reads share a lock and writes take it exclusively. Like the configuration reader, `set`
/// stores a value of any type; the engine's typed read of the property reports a wrong one.
class SettingsStore : public Abstract::Settings {
public:
    /// Holds the default of every property registered at this point.
    SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    /// Throws Exception::IllegalSettings for an id no registered property has.
    PropertyValue get(int id) const override;
    /// Throws Exception::IllegalSettings for an id no registered property has.
    void set(int id, const PropertyValue& value) override;

    /// The registered properties whose value differs from their default, in registration order.
    std::vector<const PropertyDescriptor*> changedFromDefault() const;

    /// Empty when `value` has the property's type and lies within its limits; otherwise a
    /// one-line message naming the key and what it accepts, for example "Property image.width
    /// must be between 1 and 10000000, not 0."
    static std::string checkValue(const PropertyDescriptor& descriptor, const PropertyValue& value);

private:
    /// The value of a registered property that has none stored yet (one added after this store
    /// was built) is its default.
    PropertyValue valueOf(const PropertyDescriptor& descriptor) const;

    mutable std::shared_mutex mutex;
    std::unordered_map<int, PropertyValue> values;
};
