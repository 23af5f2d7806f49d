#pragma once

#include "platform/bundle/Bundle.h"

#include <QString>

#include <stdexcept>

namespace corvane {

// Where corvane-mcp finds the store it serves: only ever the store of the
// application bundle it is shipped in. Nothing else can name the store, so an
// assistant cannot point the helper at an arbitrary file.
class MCPStore {
public:
    MCPStore() = delete;

    class LocationError : public std::runtime_error {
    public:
        enum class Case { missingHostApplication };

        static constexpr const char* domain = "corvane_mcp.MCPStore.LocationError";

        explicit LocationError(Case c = Case::missingHostApplication);

        Case errorCase() const { return m_case; }
        int code() const { return int(m_case); }
        // The case name, as the start-up failure line prints it.
        QString text() const;
        // What a person is told.
        QString localizedDescription() const;

    private:
        Case m_case;
    };

    // The application bundle that holds the executable at `executablePath`:
    // symbolic links resolved, then "MacOS" inside "Contents" inside a folder
    // ending in ".app" (exact letter case), whose Info.plist names a non-empty
    // identifier. Throws LocationError otherwise; nothing else is searched.
    static Bundle hostApplicationURL(const QString& executablePath);
};

} // namespace corvane
