/*
 * Derives the id that row equality and hashing rest on; a row carrying neither object gets the
 * null id.
 */
#include "app/ui/search/SearchResultType.h"

#include "core/model/Note.h"

namespace corvane {

QUuid SearchResultType::identity() const
{
    if (m_command)
        return m_command->id;
    return m_note ? m_note->id() : QUuid();
}

} // namespace corvane
