#pragma once

#include <string>

#include "core/Object.h"

/// The engine's error family. Everything the engine throws derives from Exception::Abstract; the
/// host turns the message into its own report.
namespace Exception {

class RARAZO_API Abstract : public Polymorphic {
public:
    /// The complete, human-readable text of the error.
    virtual std::string getMessage() const = 0;
};

/// A case the code has no branch for. The text is "STOP@" followed by the throw site.
class RARAZO_API TODO : public Abstract {
public:
    explicit TODO(std::string text) : text(std::move(text)) {}
    std::string getMessage() const override { return text; }

    std::string text;
};

/// Throws TODO for a throw site given as its source location, for example
/// `todoAt("core/ComponentsFactory", 155)` gives "STOP@core/ComponentsFactory(155)". The location
/// is part of the error contract hosts rely on, so call sites pass it explicitly instead of
/// __FILE__/__LINE__, which change with every edit.
[[noreturn]] RARAZO_API void todoAt(const char* location, int line);

class RARAZO_API FileAccess : public Abstract {
public:
    explicit FileAccess(std::string filename) : filename(std::move(filename)) {}
    std::string getMessage() const override;

    std::string filename;
};

class RARAZO_API IllegalSettings : public Abstract {
public:
    explicit IllegalSettings(std::string text) : text(std::move(text)) {}
    std::string getMessage() const override;

    std::string text;
};

class RARAZO_API InputFormat : public Abstract {
public:
    InputFormat(std::string filename, std::string lineText, std::string reason, unsigned lineNumber,
                std::string kind)
        : filename(std::move(filename)),
          lineText(std::move(lineText)),
          reason(std::move(reason)),
          lineNumber(lineNumber),
          kind(std::move(kind)) {}
    std::string getMessage() const override;

    std::string filename;
    std::string lineText;
    std::string reason;
    unsigned lineNumber;
    std::string kind;
};

class RARAZO_API ConfFile : public Abstract {};

class RARAZO_API PropertyTypeMismatch : public ConfFile {
public:
    PropertyTypeMismatch(std::string name, std::string actual, std::string requested)
        : name(std::move(name)), actual(std::move(actual)), requested(std::move(requested)) {}
    std::string getMessage() const override;

    std::string name;
    std::string actual;
    std::string requested;
};

}  // namespace Exception
