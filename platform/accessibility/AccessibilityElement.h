#pragma once

#include <QString>

#include <memory>

namespace corvane {

// One element of another application's interface, as the accessibility bus
// names it: the owning connection and the object's path. Two handles of the
// same object compare equal whoever made them. A null element stands for
// "none". Copies share the underlying handle; any thread.
class AccessibilityElement {
public:
    // What a backend keeps for the element; backends derive to hold their
    // native object.
    struct Handle {
        Handle(QString busName, QString path)
            : busName(std::move(busName))
            , path(std::move(path))
        {
        }
        virtual ~Handle() = default;
        const QString busName;
        const QString path;
    };

    AccessibilityElement() = default;
    explicit AccessibilityElement(std::shared_ptr<const Handle> handle)
        : m_handle(std::move(handle))
    {
    }

    bool isNull() const { return !m_handle; }
    const Handle* handle() const { return m_handle.get(); }
    QString busName() const { return m_handle ? m_handle->busName : QString(); }
    QString path() const { return m_handle ? m_handle->path : QString(); }

    friend bool operator==(const AccessibilityElement& a, const AccessibilityElement& b)
    {
        if (!a.m_handle || !b.m_handle)
            return !a.m_handle && !b.m_handle;
        return a.m_handle->busName == b.m_handle->busName && a.m_handle->path == b.m_handle->path;
    }

private:
    std::shared_ptr<const Handle> m_handle;
};

} // namespace corvane
