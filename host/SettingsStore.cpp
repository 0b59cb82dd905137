#include "host/SettingsStore.h"

#include <mutex>

#include "api/PropertyDescriptor.h"

namespace {

const PropertyDescriptor& registered(int id) {
    const PropertyDescriptor* descriptor = PropertyDescriptor::get(id);
    if (!descriptor) {
        throw Exception::IllegalSettings("No property has the id " + std::to_string(id));
    }
    return *descriptor;
}

}  // namespace

SettingsStore::SettingsStore() {
    for (unsigned i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor* d = PropertyDescriptor::getNth(i);
        values.emplace(d->id, d->defaultValue);
    }
}

PropertyValue SettingsStore::get(int id) const { return valueOf(registered(id)); }

void SettingsStore::set(int id, const PropertyValue& value) {
    registered(id);
    std::unique_lock lock(mutex);
    values.insert_or_assign(id, value);
}

PropertyValue SettingsStore::valueOf(const PropertyDescriptor& descriptor) const {
    std::shared_lock lock(mutex);
    const auto it = values.find(descriptor.id);
    return it == values.end() ? descriptor.defaultValue : it->second;
}

std::vector<const PropertyDescriptor*> SettingsStore::changedFromDefault() const {
    std::vector<const PropertyDescriptor*> changed;
    for (unsigned i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor* d = PropertyDescriptor::getNth(i);
        if (!(valueOf(*d) == d->defaultValue)) changed.push_back(d);
    }
    return changed;
}
