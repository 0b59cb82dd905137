#pragma once

#include <cstdint>
#include <string>

#include "core/Exception.h"

/// Type codes of property values, as stored in every value record and descriptor.
enum PropertyType : std::uint32_t {
    PROPERTY_INT = 107,
    PROPERTY_FLOAT = 207,
    PROPERTY_BOOL = 307,
    PROPERTY_VEC3 = 407,
    PROPERTY_STRING = 507,
    PROPERTY_NONE = 666,  ///< no value: marks an absent limit
};

/// The name of a type code as used in messages and configuration files ("int", "float", ...).
/// Throws Exception::TODO for any other code, PROPERTY_NONE included.
RARAZO_API const char* propertyTypeName(std::uint32_t type);

/// A property value passed by value between the engine, the host's settings object and the
/// configuration parser. Only the member matching `type` is meaningful.
struct RARAZO_API PropertyValue {
    union Scalar {
        std::int32_t i;
        float f;
        bool b;
    } scalar{0};
    std::string text;
    alignas(16) float vec[4] = {0.f, 0.f, 0.f, 0.f};  ///< the fourth lane is not part of the value
    std::uint32_t type = PROPERTY_NONE;

    PropertyValue() = default;
    static PropertyValue ofInt(std::int32_t v);
    static PropertyValue ofFloat(float v);
    static PropertyValue ofBool(bool v);
    static PropertyValue ofVec3(float x, float y, float z);
    static PropertyValue ofString(std::string v);

    /// Equal type and equal value (for Vec3 the three components only).
    bool operator==(const PropertyValue& other) const;
};

namespace Abstract {

/// The host's store of property values, read by the engine by property id. `get` is called
/// concurrently by rendering threads and must be safe for that.
class RARAZO_API Settings : public Polymorphic {
public:
    /// The current value record of property `id`.
    virtual PropertyValue get(int id) const = 0;
    /// Replaces the value of property `id` (the configuration reader calls this).
    virtual void set(int id, const PropertyValue& value) = 0;

    // Typed reads: check the record's type code, throw Exception::PropertyTypeMismatch on a
    // different one (the check does not know the key, so the name reads "TODO").
    std::int32_t getInt(int id) const;
    float getFloat(int id) const;
    bool getBool(int id) const;
    /// The three components of a Vec3 property, written to out[0..2].
    void getVec3(int id, float out[3]) const;
    std::string getString(int id) const;
};

}  // namespace Abstract

/// Throws Exception::PropertyTypeMismatch unless `value` has type `expected`.
RARAZO_API void checkPropertyType(const PropertyValue& value, std::uint32_t expected);
