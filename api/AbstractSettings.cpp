#include "api/AbstractSettings.h"

#include <cstring>

const char* propertyTypeName(std::uint32_t type) {
    switch (type) {
        case PROPERTY_INT: return "int";
        case PROPERTY_FLOAT: return "float";
        case PROPERTY_BOOL: return "bool";
        case PROPERTY_VEC3: return "Vec3";
        case PROPERTY_STRING: return "string";
        default: Exception::todoAt("api/AbstractSettings", 35);
    }
}

PropertyValue PropertyValue::ofInt(std::int32_t v) {
    PropertyValue r;
    r.type = PROPERTY_INT;
    r.scalar.i = v;
    return r;
}

PropertyValue PropertyValue::ofFloat(float v) {
    PropertyValue r;
    r.type = PROPERTY_FLOAT;
    r.scalar.f = v;
    return r;
}

PropertyValue PropertyValue::ofBool(bool v) {
    PropertyValue r;
    r.type = PROPERTY_BOOL;
    r.scalar.b = v;
    return r;
}

PropertyValue PropertyValue::ofVec3(float x, float y, float z) {
    PropertyValue r;
    r.type = PROPERTY_VEC3;
    r.vec[0] = x;
    r.vec[1] = y;
    r.vec[2] = z;
    return r;
}

PropertyValue PropertyValue::ofString(std::string v) {
    PropertyValue r;
    r.type = PROPERTY_STRING;
    r.text = std::move(v);
    return r;
}

bool PropertyValue::operator==(const PropertyValue& o) const {
    if (type != o.type) return false;
    switch (type) {
        case PROPERTY_INT: return scalar.i == o.scalar.i;
        case PROPERTY_FLOAT: return scalar.f == o.scalar.f;
        case PROPERTY_BOOL: return scalar.b == o.scalar.b;
        case PROPERTY_VEC3: return std::memcmp(vec, o.vec, 3 * sizeof(float)) == 0;
        case PROPERTY_STRING: return text == o.text;
        default: return true;
    }
}

void checkPropertyType(const PropertyValue& value, std::uint32_t expected) {
    if (value.type != expected) {
        throw Exception::PropertyTypeMismatch("TODO", propertyTypeName(value.type),
                                              propertyTypeName(expected));
    }
}

namespace Abstract {

std::int32_t Settings::getInt(int id) const {
    const PropertyValue v = get(id);
    checkPropertyType(v, PROPERTY_INT);
    return v.scalar.i;
}

float Settings::getFloat(int id) const {
    const PropertyValue v = get(id);
    checkPropertyType(v, PROPERTY_FLOAT);
    return v.scalar.f;
}

bool Settings::getBool(int id) const {
    const PropertyValue v = get(id);
    checkPropertyType(v, PROPERTY_BOOL);
    return v.scalar.b;
}

void Settings::getVec3(int id, float out[3]) const {
    const PropertyValue v = get(id);
    checkPropertyType(v, PROPERTY_VEC3);
    out[0] = v.vec[0];
    out[1] = v.vec[1];
    out[2] = v.vec[2];
}

std::string Settings::getString(int id) const {
    PropertyValue v = get(id);
    checkPropertyType(v, PROPERTY_STRING);
    return std::move(v.text);
}

}  // namespace Abstract
