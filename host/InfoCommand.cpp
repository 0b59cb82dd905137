#include "host/InfoCommand.h"

#include "api/PropertyDescriptor.h"
#include "misc/platform/Processor.h"
#include "utils/Version.h"

void printInfo(std::ostream& out) {
    out << "Rarazo " << rarazoVersion() << "\n"
        << "Processor: " << Platform::processorName() << "\n"
        << "Threads: " << Platform::processorCount() << "\n"
        << "Libraries: " << dependencyVersions() << "\n"
        << "Properties: " << PropertyDescriptor::descriptorsCount() << " (fingerprint "
        << PropertyDescriptor::descriptorsHash() << ")\n";
}
