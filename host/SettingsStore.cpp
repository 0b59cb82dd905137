#include "host/SettingsStore.h"

#include <locale>
#include <mutex>
#include <sstream>

#include "api/PropertyDescriptor.h"

namespace {

const PropertyDescriptor& registered(int id) {
    const PropertyDescriptor* descriptor = PropertyDescriptor::get(id);
    if (!descriptor) {
        throw Exception::IllegalSettings("No property has the id " + std::to_string(id));
    }
    return *descriptor;
}

std::string scalarText(const PropertyValue& value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    if (value.type == PROPERTY_INT) {
        text << value.scalar.i;
    } else {
        text << value.scalar.f;
    }
    return text.str();
}

// Written as "not below" / "not above" so that a NaN float fails both.
bool belowMinimum(const PropertyValue& value, const PropertyValue& minimum) {
    if (minimum.type == PROPERTY_NONE) return false;
    if (value.type == PROPERTY_INT) return !(value.scalar.i >= minimum.scalar.i);
    return !(value.scalar.f >= minimum.scalar.f);
}

bool aboveMaximum(const PropertyValue& value, const PropertyValue& maximum) {
    if (maximum.type == PROPERTY_NONE) return false;
    if (value.type == PROPERTY_INT) return !(value.scalar.i <= maximum.scalar.i);
    return !(value.scalar.f <= maximum.scalar.f);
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

std::string SettingsStore::checkValue(const PropertyDescriptor& descriptor,
                                      const PropertyValue& value) {
    const std::string key = std::string("Property ") + descriptor.name;
    if (value.type != descriptor.type) {
        return key + " is " + propertyTypeName(descriptor.type) + ", not " +
               propertyTypeName(value.type) + ".";
    }
    if (value.type != PROPERTY_INT && value.type != PROPERTY_FLOAT) return {};
    const PropertyValue& lo = descriptor.minValue;
    const PropertyValue& hi = descriptor.maxValue;
    if (!belowMinimum(value, lo) && !aboveMaximum(value, hi)) return {};
    std::string accepts;
    if (lo.type != PROPERTY_NONE && hi.type != PROPERTY_NONE) {
        accepts = "between " + scalarText(lo) + " and " + scalarText(hi);
    } else if (lo.type != PROPERTY_NONE) {
        accepts = "at least " + scalarText(lo);
    } else {
        accepts = "at most " + scalarText(hi);
    }
    return key + " must be " + accepts + ", not " + scalarText(value) + ".";
}
