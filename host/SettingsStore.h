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
/// reads share a lock and writes take it exclusively. `set` stores a value of any type: values
/// from outside are checked before they get here (PropertyValueParser), and the engine's typed
/// read of the property reports a wrong one.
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

private:
    /// The value of a registered property that has none stored yet (one added after this store
    /// was built) is its default.
    PropertyValue valueOf(const PropertyDescriptor& descriptor) const;

    mutable std::shared_mutex mutex;
    std::unordered_map<int, PropertyValue> values;
};
